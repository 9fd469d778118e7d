#include "index/SqlStatement.h"

#include <sqlite3.h>

CSqlStatement::CSqlStatement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &m_pStmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_pStmt);
        m_pStmt = nullptr;
        m_bFailed = true;
    }
}

CSqlStatement::~CSqlStatement() { sqlite3_finalize(m_pStmt); }

CSqlStatement& CSqlStatement::Bind(int i, std::string_view text) {
    if (m_pStmt)
        sqlite3_bind_text64(m_pStmt, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

CSqlStatement& CSqlStatement::Bind(int i, int64_t value) {
    if (m_pStmt) sqlite3_bind_int64(m_pStmt, i, value);
    return *this;
}

CSqlStatement& CSqlStatement::BindNull(int i) {
    if (m_pStmt) sqlite3_bind_null(m_pStmt, i);
    return *this;
}

bool CSqlStatement::Step() {
    if (!m_pStmt) return false;
    const int rc = sqlite3_step(m_pStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) m_bFailed = true;
    return false;
}

bool CSqlStatement::Run() {
    while (Step()) {
    }
    const bool ok = m_pStmt && !m_bFailed;
    if (m_pStmt) {
        sqlite3_reset(m_pStmt);
        sqlite3_clear_bindings(m_pStmt);
    }
    return ok;
}

void CSqlStatement::Reset() {
    if (!m_pStmt) return;
    m_bFailed = false;
    sqlite3_reset(m_pStmt);
    sqlite3_clear_bindings(m_pStmt);
}

std::string CSqlStatement::Text(int column) const {
    // Texts are kept as the bytes they were given (a name need not be UTF-8).
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_pStmt, column));
    const int n = sqlite3_column_bytes(m_pStmt, column);
    return bytes ? std::string(bytes, static_cast<size_t>(n)) : std::string();
}

int64_t CSqlStatement::Int(int column) const { return sqlite3_column_int64(m_pStmt, column); }

std::vector<uint8_t> CSqlStatement::Blob(int column) const {
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(m_pStmt, column));
    const int n = sqlite3_column_bytes(m_pStmt, column);
    return bytes ? std::vector<uint8_t>(bytes, bytes + n) : std::vector<uint8_t>();
}

CSqlStatement& CSqlStatement::BindBlob(int i, const std::vector<uint8_t>& bytes) {
    // An empty blob is a blob of no bytes, not NULL (which its data() would give).
    static const uint8_t kNone = 0;
    if (m_pStmt)
        sqlite3_bind_blob64(m_pStmt, i, bytes.empty() ? &kNone : bytes.data(), bytes.size(),
                            SQLITE_TRANSIENT);
    return *this;
}

bool CSqlStatement::IsNull(int column) const {
    return sqlite3_column_type(m_pStmt, column) == SQLITE_NULL;
}
