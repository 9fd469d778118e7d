#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

/// One prepared SQLite statement: bound by position (from 1), stepped, reset
/// for the next use, finalised when it goes.
class CSqlStatement {
public:
    CSqlStatement(sqlite3* db, const char* sql);
    ~CSqlStatement();
    CSqlStatement(const CSqlStatement&) = delete;
    CSqlStatement& operator=(const CSqlStatement&) = delete;

    /// False when the statement could not be prepared.
    bool Ok() const { return m_pStmt != nullptr; }
    CSqlStatement& Bind(int i, std::string_view text);
    CSqlStatement& Bind(int i, int64_t value);
    CSqlStatement& BindNull(int i);
    CSqlStatement& BindBlob(int i, const std::vector<uint8_t>& bytes);
    /// True while a row is there; false at the end or on an error (see Failed).
    bool Step();
    /// Runs a statement that gives no rows: true when it succeeded.
    bool Run();
    bool Failed() const { return m_bFailed; }
    void Reset();

    std::string Text(int column) const;
    int64_t Int(int column) const;
    std::vector<uint8_t> Blob(int column) const;
    bool IsNull(int column) const;

private:
    sqlite3_stmt* m_pStmt = nullptr;
    bool m_bFailed = false;
};
