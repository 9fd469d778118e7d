#pragma once

#include <string>
#include <string_view>

/// The undecorated form of a decorated C++ name, MSVC (?Foo@@YAXH@Z) or
/// Itanium (_Z3fooi, also with the extra leading underscore of 32-bit
/// symbols), by LLVM's demanglers. The decorated name stays the key of every
/// check; this is for showing only.
class CDemangler {
public:
    /// Names longer than this are left alone: the demanglers recurse on the
    /// name's structure, and a name comes from a stranger's file.
    static constexpr size_t kMaxLength = 2048;

    /// The undecorated name, or empty when name is not a decorated name that
    /// the demanglers understand.
    static std::string Undecorate(std::string_view name);
};
