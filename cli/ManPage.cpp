#include "cli/ManPage.h"

#include <algorithm>
#include <regex>
#include <sstream>

#include "analysis/text/RoffText.h"

namespace {

bool TakesValues(const CLI::Option& option) { return option.get_items_expected_max() > 0; }

// The other options of needs or excludes by name, in the order they were
// declared (a set of pointers has no order a reader could rely on).
std::string NamesOf(const CLI::App& app, const std::set<CLI::Option*>& others) {
    std::string names;
    for (const CLI::Option* option : app.get_options({}))
        if (others.count(const_cast<CLI::Option*>(option)))
            names += (names.empty() ? "" : ", ") + option->get_name();
    return names;
}

// The name an option is given in bold, and what it takes in italics.
std::string Heading(const CManPage::Entry& entry) {
    std::string line;
    if (!entry.m_strJoined.empty()) {
        const size_t open = entry.m_strJoined.find("[=");
        return "\\fB" + CManPage::Escape(entry.m_strJoined.substr(0, open)) + "\\fR[=\\fI" +
               CManPage::Escape(
                   entry.m_strJoined.substr(open + 2, entry.m_strJoined.size() - open - 3)) +
               "\\fR]";
    }
    for (const std::string& name : entry.m_vecNames)
        line += (line.empty() ? "\\fB" : ", \\fB") + CManPage::Escape(name) + "\\fR";
    if (!entry.m_strValue.empty()) line += " \\fI" + CManPage::Escape(entry.m_strValue) + "\\fR";
    return line;
}

}  // namespace

std::string CManPage::Escape(const std::string& text) { return CRoffText::Escape(text); }

CManPage::Entry CManPage::EntryOf(const CLI::Option& option) {
    Entry entry;
    for (const std::string& name : option.get_snames()) entry.m_vecNames.push_back("-" + name);
    for (const std::string& name : option.get_lnames()) entry.m_vecNames.push_back("--" + name);
    if (entry.m_vecNames.empty()) entry.m_vecNames.push_back(option.get_name());
    entry.m_strDescription = option.get_description();
    // "--audit[=LIST]: ..." and "DB: ...": the form or the value named first.
    static const std::regex joined(R"(^(--[a-z0-9-]+\[=[^\]]+\]): )");
    static const std::regex named(R"(^([A-Z][A-Za-z0-9_.]*( [A-Z][A-Za-z0-9_.]*)*): )");
    std::smatch lead;
    if (std::regex_search(entry.m_strDescription, lead, joined)) {
        entry.m_strJoined = lead[1];
        entry.m_strDescription = lead.suffix();
    } else if (TakesValues(option) && option.nonpositional() &&
               std::regex_search(entry.m_strDescription, lead, named)) {
        entry.m_strValue = lead[1];
        entry.m_strDescription = lead.suffix();
    }
    if (!TakesValues(option) || !entry.m_strValue.empty() || !option.nonpositional()) return entry;
    const std::string type = option.get_type_name();
    const size_t open = type.find('{');
    const size_t close = type.find('}', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && close != std::string::npos) {
        std::istringstream choices(type.substr(open + 1, close - open - 1));
        for (std::string choice; std::getline(choices, choice, ',');) {
            entry.m_vecChoices.push_back(choice);
            entry.m_strValue += (entry.m_strValue.empty() ? "" : "|") + choice;
        }
    } else {
        entry.m_strValue = type.rfind("UINT", 0) == 0 ? "N" : "VALUE";
    }
    return entry;
}

std::string CManPage::Write(const CLI::App& app,
                            const std::vector<CHelpFormatter::Section>& sections,
                            const std::string& version) {
    const std::string name = app.get_name();
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    std::ostringstream page;
    page << ".TH " << Escape(upper) << " 1 \"\" \"" << Escape(name) << " " << Escape(version)
         << "\" \"User Commands\"\n"
         << ".SH NAME\n"
         << Escape(name) << " \\- list the DLLs a Windows module needs and whether each is found\n"
         << ".SH SYNOPSIS\n"
         << ".B " << Escape(name) << "\n"
         << "[\\fIOPTIONS\\fR] [\\fIFILE\\fR...]\n"
         << ".SH DESCRIPTION\n";
    std::istringstream paragraphs(app.get_description());
    bool first = true;
    for (std::string line; std::getline(paragraphs, line);) {
        if (line.empty()) continue;
        if (!first) page << ".PP\n";
        first = false;
        page << Escape(line) << "\n";
    }
    page << ".SH OPTIONS\n";
    for (const CLI::Option* option : app.get_options({}))
        if (!option->nonpositional())
            page << ".TP\n\\fI" << Escape(option->get_name()) << "\\fR\n"
                 << Escape(option->get_description()) << "\n";
    for (const CHelpFormatter::Section& section : sections) {
        page << ".SS " << Escape(section.m_strName) << "\n";
        for (const std::string& optionName : section.m_vecOptions) {
            const CLI::Option* option = app.get_option_no_throw(optionName);
            if (!option) continue;
            const Entry entry = EntryOf(*option);
            page << ".TP\n" << Heading(entry) << "\n" << Escape(entry.m_strDescription) << "\n";
            const std::string needs = NamesOf(app, option->get_needs());
            const std::string excludes = NamesOf(app, option->get_excludes());
            if (!needs.empty() || !excludes.empty()) page << ".br\n";
            if (!needs.empty()) page << "Needs " << Escape(needs) << ". ";
            if (!excludes.empty()) page << "Not with " << Escape(excludes) << ".";
            if (!needs.empty() || !excludes.empty()) page << "\n";
        }
    }
    // An option in a group no section names is still on the page, as in --help.
    std::string others;
    for (const CLI::Option* option : app.get_options({})) {
        const bool named = std::any_of(sections.begin(), sections.end(), [&](const auto& s) {
            return s.m_strName == option->get_group();
        });
        if (named || !option->nonpositional() || option->get_group().empty()) continue;
        const Entry entry = EntryOf(*option);
        others += ".TP\n" + Heading(entry) + "\n" + Escape(entry.m_strDescription) + "\n";
    }
    if (!others.empty()) page << ".SS Other options\n" << others;
    page << ".SH ENVIRONMENT\n"
         << ".TP\n\\fBPath\\fR\n"
         << "The folders searched after the module's own and the current directory, separated "
            "by ';' as on Windows.\n"
         << ".TP\n\\fBWINEPREFIX\\fR\n"
         << "The Wine prefix " << Escape("--wine") << " searches when it names none.\n"
         << ".TP\n\\fBNO_COLOR\\fR\n"
         << "When set and not empty, the report is not coloured on a terminal, as with "
         << Escape("--color never") << "; " << Escape("--color always") << " still colours it.\n";
    std::istringstream footer(app.get_footer());
    std::string examples;
    for (std::string line; std::getline(footer, line);)
        if (line.rfind("  ", 0) == 0) examples += Escape(line.substr(2)) + "\n";
    if (!examples.empty()) page << ".SH EXAMPLES\n.nf\n.RS\n" << examples << ".RE\n.fi\n";
    page << ".SH SEE ALSO\n.BR ornavue (1)\n";
    return page.str();
}
