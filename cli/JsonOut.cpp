#include "JsonOut.h"

#include <rapidjson/prettywriter.h>

#include <string>

#include "NameText.h"

namespace {

// The writer's output: bytes gathered in a buffer and handed to the stream in
// large writes.
class BufferedSink {
public:
    using Ch = char;
    explicit BufferedSink(std::ostream& out) : m_out(out) { m_buffer.reserve(kSize); }
    void Put(char c) {
        m_buffer.push_back(c);
        if (m_buffer.size() >= kSize) Flush();
    }
    void Flush() {
        m_out.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
        m_buffer.clear();
    }

private:
    static constexpr size_t kSize = 1 << 16;
    std::ostream& m_out;
    std::string m_buffer;
};

rapidjson::SizeType Length(std::string_view s) { return static_cast<rapidjson::SizeType>(s.size()); }

}  // namespace

struct CJsonOut::Impl {
    explicit Impl(std::ostream& out) : m_sink(out), m_writer(m_sink) {
        m_writer.SetIndent(' ', 2);
    }
    BufferedSink m_sink;
    rapidjson::PrettyWriter<BufferedSink> m_writer;
    bool m_bFlushed = false;

    void String(std::string_view s) { m_writer.String(s.data(), Length(s)); }
};

CJsonOut::CJsonOut(std::ostream& out) : m_pImpl(std::make_unique<Impl>(out)) {}

CJsonOut::~CJsonOut() { Flush(); }

void CJsonOut::StartObject() { m_pImpl->m_writer.StartObject(); }
void CJsonOut::EndObject() { m_pImpl->m_writer.EndObject(); }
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
        m_pImpl->m_sink.Put('\n');
        m_pImpl->m_bFlushed = true;
    }
    m_pImpl->m_sink.Flush();
}
