#include "JsonOut.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <string>

#include "NameText.h"

namespace {

rapidjson::SizeType Length(std::string_view s) {
    return static_cast<rapidjson::SizeType>(s.size());
}

// Written out whenever this much has gathered.
constexpr size_t kFlushSize = 1 << 16;

}  // namespace

// The writer writes into rapidjson's own string buffer, which it fills
// without a call per character; the buffer goes to the stream in large writes.
struct CJsonOut::Impl {
    explicit Impl(std::ostream& out) : m_out(out), m_writer(m_buffer) {
        m_writer.SetIndent(' ', 2);
    }
    std::ostream& m_out;
    rapidjson::StringBuffer m_buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> m_writer;
    bool m_bFlushed = false;

    void String(std::string_view s) { m_writer.String(s.data(), Length(s)); }
    void WriteOut() {
        m_out.write(m_buffer.GetString(), static_cast<std::streamsize>(m_buffer.GetSize()));
        m_buffer.Clear();
    }
    void MaybeWriteOut() {
        if (m_buffer.GetSize() >= kFlushSize) WriteOut();
    }
};

CJsonOut::CJsonOut(std::ostream& out) : m_pImpl(std::make_unique<Impl>(out)) {}

CJsonOut::~CJsonOut() { Flush(); }

void CJsonOut::StartObject() { m_pImpl->m_writer.StartObject(); }
void CJsonOut::EndObject() {
    m_pImpl->m_writer.EndObject();
    m_pImpl->MaybeWriteOut();
}
void CJsonOut::StartArray() { m_pImpl->m_writer.StartArray(); }
void CJsonOut::EndArray() { m_pImpl->m_writer.EndArray(); }
void CJsonOut::Key(std::string_view key) { m_pImpl->m_writer.Key(key.data(), Length(key)); }

bool CJsonOut::NameKey(std::string_view name) {
    if (CNameText::IsValidUtf8(name)) {
        Key(name);
        return true;
    }
    const std::string shown = CNameText::ToValidUtf8(name);
    Key(shown);
    return false;
}

void CJsonOut::Text(std::string_view key, std::string_view value) {
    Key(key);
    if (CNameText::IsValidUtf8(value)) {
        m_pImpl->String(value);
        return;
    }
    m_pImpl->String(CNameText::ToValidUtf8(value));
    Key(std::string(key) + "_hex");
    m_pImpl->String(CNameText::HexBytes(value));
}

void CJsonOut::Int(std::string_view key, int value) {
    Key(key);
    m_pImpl->m_writer.Int(value);
}

void CJsonOut::Uint64(std::string_view key, uint64_t value) {
    Key(key);
    m_pImpl->m_writer.Uint64(value);
}

void CJsonOut::Bool(std::string_view key, bool value) {
    Key(key);
    m_pImpl->m_writer.Bool(value);
}

void CJsonOut::Flush() {
    if (!m_pImpl->m_bFlushed && m_pImpl->m_writer.IsComplete()) {
        m_pImpl->m_buffer.Put('\n');
        m_pImpl->m_bFlushed = true;
    }
    m_pImpl->WriteOut();
}
