#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "index/IndexRecord.h"

/// The index's record of a file as one JSON Lines record (--batch
/// --index-lines), and read back (--index DB --load FILE): the shards of an
/// archive made where the index is not. Texts that are not UTF-8 travel as
/// their bytes in a KEY_hex member beside them.
///
/// {"index_record": 1, "file", "size", "mtime", "mtime_ns", "inode",
///  "sha256", "kind", "machine", "version", "signature", "error", "security",
///  "exports": [{"ordinal", "name", "forwarder"}],
///  "edges": [{"dll", "kind", "status", "supplier", "reason",
///             "imports": [{"function" or "ordinal", "missing"}]}]}
class CRecordJson {
public:
    /// The record's line, with its newline.
    static void Write(std::ostream& out, const IndexRecord& record);
    /// The record a line holds; none, with error saying why, when the line
    /// is not such a record.
    static std::optional<IndexRecord> Read(std::string_view line, std::string& error);
};
