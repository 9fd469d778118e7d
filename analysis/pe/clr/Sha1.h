#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/// The SHA-1 digest of bytes held in memory, in plain C++: what a .NET
/// assembly's public key token is made from (the core links no crypto
/// library; the signature checks that need one have their own).
class CSha1 {
public:
    using Digest = std::array<uint8_t, 20>;
    static Digest Of(const uint8_t* bytes, size_t size);
};
