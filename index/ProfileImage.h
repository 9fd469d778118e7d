#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "index/IndexRecord.h"

/// The image of a system module made from its profile record: headers of
/// its kind and machine, and one section of tables only, no code: the
/// export directory (each ordinal, name and forwarder recorded), the
/// import and delay-load directories (each module and function recorded,
/// by name or ordinal) and a version resource with the recorded file
/// version. Read by the same view and readers as a file, it tells an
/// analysis what the module's file told the profile.
class CProfileImage {
public:
    /// The most bytes an image is made of; a record that needs more (a
    /// hostile profile's) gives none.
    static constexpr size_t kMaxBytes = size_t{64} << 20;
    /// The image's bytes; null when the record is no module or too large.
    static std::shared_ptr<const std::vector<uint8_t>> Build(const IndexRecord& record);
};
