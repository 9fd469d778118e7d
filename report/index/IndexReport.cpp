/*
 * Turns the answers of index queries into output on a stream, either as one JSON object or as
 * lines of text. The JSON branches hand names to CJsonOut as they are, while the text branches
 * escape them through CNameText first. The text for imports that do not resolve has two routes,
 * one from finished vectors and one fed by callbacks while the query runs; both use the same line
 * helpers, so a change to a line's form reaches both. The text of WriteAbi is likewise its two
 * part writers called in order. Nothing is kept between calls.
 */
#include "report/index/IndexReport.h"

#include "analysis/text/NameText.h"
#include "report/JsonOut.h"

namespace {

// The ordinal wins over the name: with ordinal 12 the result is "#12", and the name is not looked
// at.
std::string FunctionText(const std::string& name, const std::optional<uint32_t>& ordinal) {
    return ordinal ? "#" + std::to_string(*ordinal) : CNameText::Escaped(name);
}

// Shared by WriteMissing and WriteMissingText, which keeps their lines alike. An import by ordinal
// 12 of b.dll in a.exe reads "a.exe: b.dll!#12 (KIND): missing".
void WriteMissingLine(std::ostream& out, const CIndexQuestions::MissingImport& m) {
    out << CNameText::Escaped(m.m_strPath) << ": " << CNameText::Escaped(m.m_strDll);
    // Status 3 puts the reason where the function would stand, so such a line speaks of the DLL as
    // a whole; other statuses name one function or ordinal.
    if (m.m_nStatus == 3)
        out << " (" << m.m_strKind << "): " << CNameText::Escaped(m.m_strReason) << "\n";
    else
        out << "!" << FunctionText(m.m_strFunction, m.m_optOrdinal) << " (" << m.m_strKind
            << "): missing\n";
}

void WriteNotModules(std::ostream& out,
                     const std::vector<std::pair<std::string, std::string>>& notModules) {
    // Without such files not even the heading is written, unlike the imports, whose count line
    // appears for 0 as well.
    if (notModules.empty()) return;
    out << "Files that are no module: " << notModules.size() << "\n";
    for (const auto& [path, error] : notModules)
        out << CNameText::Escaped(path) << ": " << CNameText::Escaped(error) << "\n";
}

}  // namespace

void CIndexReport::WriteWhoExports(std::ostream& out, bool json, const std::string& source,
                                   const std::string& function,
                                   const std::vector<CIndexQuestions::Exporter>& rows) {
    if (json) {
        CJsonOut j(out);
        j.StartObject();
        j.Text("function", function);
        j.Key("rows");
        j.StartArray();
        for (const CIndexQuestions::Exporter& r : rows) {
            j.StartObject();
            j.Text("file", r.m_strPath);
            j.Uint64("ordinal", r.m_nOrdinal);
            // Left out when empty, so a reader has to take an absent "forwarder" as not forwarded.
            if (!r.m_strForwarder.empty()) j.Text("forwarder", r.m_strForwarder);
            j.EndObject();
        }
        j.EndArray();
        j.EndObject();
        return;
    }
    out << "Files of " << CNameText::Escaped(source) << " that export "
        << CNameText::Escaped(function) << ": " << rows.size() << "\n";
    // The column heading is dropped for an empty answer, where the count line has already said 0.
    if (!rows.empty()) out << "Ordinal  File\n";
    for (const CIndexQuestions::Exporter& r : rows) {
        std::string line = std::to_string(r.m_nOrdinal);
        // Pads to the 9 characters of "Ordinal  ", so that paths line up under "File": ordinal 12
        // gets 7 spaces. A number of 9 or more digits gets one space, which also keeps the
        // unsigned subtraction from wrapping around.
        line.append(line.size() < 9 ? 9 - line.size() : 1, ' ');
        CNameText::AppendEscaped(line, r.m_strPath);
        if (!r.m_strForwarder.empty())
            line += " (forwarded to " + CNameText::Escaped(r.m_strForwarder) + ")";
        out << line << "\n";
    }
}

void CIndexReport::WriteMissing(
    std::ostream& out, bool json, const std::string& source,
    const std::vector<CIndexQuestions::MissingImport>& missing,
    const std::vector<std::pair<std::string, std::string>>& notModules) {
    if (json) {
        CJsonOut j(out);
        j.StartObject();
        j.Key("missing");
        j.StartArray();
        for (const CIndexQuestions::MissingImport& m : missing) {
            j.StartObject();
            j.Text("file", m.m_strPath);
            j.Text("dll", m.m_strDll);
            j.Text("kind", m.m_strKind);
            j.Int("status", m.m_nStatus);
            if (!m.m_strReason.empty()) j.Text("reason", m.m_strReason);
            // At most one of the two members is written, the ordinal first. A row with neither
            // concerns the DLL and no single function.
            if (m.m_optOrdinal)
                j.Uint64("ordinal", *m.m_optOrdinal);
            else if (!m.m_strFunction.empty())
                j.Text("function", m.m_strFunction);
            j.EndObject();
        }
        j.EndArray();
        j.Key("not_modules");
        j.StartArray();
        for (const auto& [path, error] : notModules) {
            j.StartObject();
            j.Text("file", path);
            j.Text("error", error);
            j.EndObject();
        }
        j.EndArray();
        j.EndObject();
        return;
    }
    out << "Imports in " << CNameText::Escaped(source) << " that do not resolve: " << missing.size()
        << "\n";
    for (const CIndexQuestions::MissingImport& m : missing) WriteMissingLine(out, m);
    WriteNotModules(out, notModules);
}

bool CIndexReport::WriteMissingText(std::ostream& out, const std::string& source,
                                    CIndexQuestions& questions) {
    // Set by the count callback below, so the return value follows the number that the query
    // announces, not the number of lines written. It stays 0 if that callback is not called.
    size_t rows = 0;
    questions.Missing(
        [&](size_t count) {
            rows = count;
            // The flush brings the count out while the query still reads the rows.
            out << "Imports in " << CNameText::Escaped(source) << " that do not resolve: " << count
                << "\n"
                << std::flush;
        },
        [&](const CIndexQuestions::MissingImport& m) { WriteMissingLine(out, m); });
    // Asked for after the imports are written, because these files come last in the text.
    const auto notModules = questions.NotModules();
    WriteNotModules(out, notModules);
    // Either list is enough: 0 imports and one file that is no module still give true.
    return rows != 0 || !notModules.empty();
}

void CIndexReport::WriteAbi(std::ostream& out, bool json, const AbiAnswer& a) {
    if (json) {
        CJsonOut j(out);
        j.StartObject();
        j.Text("old", a.m_strOld);
        j.Text("new", a.m_strNew);
        j.Text("dll", a.m_strDll);
        j.Key("changes");
        j.StartArray();
        for (const CAbiCheck::Change& c : a.m_vecChanges) {
            j.StartObject();
            j.Text("change", CAbiCheck::KindText(c.m_eKind));
            if (!c.m_strName.empty()) j.Text("name", c.m_strName);
            j.Uint64("ordinal", c.m_nOldOrdinal);
            // "ordinal" is the old one. The new one is added when it is known and differs: a move
            // from 5 to 7 writes both, 5 to 5 writes the old one alone.
            if (c.m_optNewOrdinal && *c.m_optNewOrdinal != c.m_nOldOrdinal)
                j.Uint64("new_ordinal", *c.m_optNewOrdinal);
            // Both sides are passed on for this kind, even an empty one, which stands for "not
            // forwarded" as the text form spells it.
            if (c.m_eKind == CAbiCheck::Change::Kind::ForwarderChanged) {
                j.Text("old_forwarder", c.m_strOldForwarder);
                j.Text("new_forwarder", c.m_strNewForwarder);
            }
            j.EndObject();
        }
        j.EndArray();
        j.Key("importers");
        j.StartArray();
        // change is an index into m_vecChanges, so the two vectors must come from the same answer,
        // and the changes must not be reordered or filtered after the importers were matched.
        for (const auto& [imp, change] : a.m_vecImporters) {
            j.StartObject();
            j.Text("file", imp.m_strPath);
            j.Text("dll", imp.m_strDll);
            j.Text("kind", imp.m_strKind);
            if (imp.m_optOrdinal)
                j.Uint64("ordinal", *imp.m_optOrdinal);
            else
                j.Text("function", imp.m_strFunction);
            j.Text("change", CAbiCheck::KindText(a.m_vecChanges[change].m_eKind));
            j.EndObject();
        }
        j.EndArray();
        j.EndObject();
        return;
    }
    // A caller that writes the two parts itself has to keep this order to get the same text.
    WriteAbiChanges(out, a);
    WriteAbiImporters(out, a);
}

void CIndexReport::WriteAbiChanges(std::ostream& out, const AbiAnswer& a) {
    out << CNameText::Escaped(a.m_strNew) << " against " << CNameText::Escaped(a.m_strOld) << ": "
        << a.m_vecChanges.size() << (a.m_vecChanges.size() == 1 ? " change\n" : " changes\n");
    for (const CAbiCheck::Change& c : a.m_vecChanges) {
        // A change without a name is shown by its old ordinal as "#5", a named one as "Name
        // (ordinal 5)". The parentheses around the choice are needed because << binds tighter than
        // ?:.
        out << "  " << CAbiCheck::KindText(c.m_eKind) << ": "
            << (c.m_strName.empty() ? "#" + std::to_string(c.m_nOldOrdinal)
                                    : CNameText::Escaped(c.m_strName) + " (ordinal " +
                                          std::to_string(c.m_nOldOrdinal) + ")");
        // The kind alone decides that the new ordinal is read, so whoever builds an OrdinalMoved
        // change must set m_optNewOrdinal.
        if (c.m_eKind == CAbiCheck::Change::Kind::OrdinalMoved)
            out << " -> ordinal " << *c.m_optNewOrdinal;
        if (c.m_eKind == CAbiCheck::Change::Kind::ForwarderChanged)
            out << ": "
                << (c.m_strOldForwarder.empty() ? "not forwarded"
                                                : CNameText::Escaped(c.m_strOldForwarder))
                << " -> "
                << (c.m_strNewForwarder.empty() ? "not forwarded"
                                                : CNameText::Escaped(c.m_strNewForwarder));
        out << "\n";
    }
    // Brings the changes out before a caller goes on to gather the importers, which may take a
    // while.
    out << std::flush;
}

// Writes its count line for 0 as well. The change that an import runs into is found through the
// index stored beside it, so the changes must still be in the answer.
void CIndexReport::WriteAbiImporters(std::ostream& out, const AbiAnswer& a) {
    out << "Imports of them: " << a.m_vecImporters.size() << "\n";
    for (const auto& [imp, change] : a.m_vecImporters)
        out << "  " << CNameText::Escaped(imp.m_strPath) << ": " << CNameText::Escaped(imp.m_strDll)
            << "!" << FunctionText(imp.m_strFunction, imp.m_optOrdinal) << " (" << imp.m_strKind
            << "): " << CAbiCheck::KindText(a.m_vecChanges[change].m_eKind) << "\n";
}
