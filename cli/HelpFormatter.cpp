#include "cli/HelpFormatter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

CHelpFormatter::CHelpFormatter(size_t width, std::vector<Section> sections)
    : m_nWidth(std::max<size_t>(width, 2)), m_vecSections(std::move(sections)) {
    // The descriptions' column, narrower on a narrow terminal.
    column_width(std::min<size_t>(30, m_nWidth * 3 / 8));
}

size_t CHelpFormatter::TerminalWidth() {
    struct winsize size {};
    if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0)
        return size.ws_col;
    return 80;
}

std::string CHelpFormatter::Wrap(const std::string& text, size_t width, size_t first,
                                 size_t indent) {
    // An indent of more than half the line would leave too little for words.
    indent = std::min(indent, width / 2);
    std::string out;
    size_t at = first;  // the column the next character goes in
    std::istringstream paragraphs(text);
    for (std::string paragraph; std::getline(paragraphs, paragraph);) {
        const size_t lead = paragraph.find_first_not_of(' ');
        if (lead == std::string::npos) {
            out += "\n";
            at = 0;
            continue;
        }
        // The paragraph's own leading spaces are kept; past its first line
        // it is indented 2 more, so that a line that goes on shows as such.
        const size_t start = std::max(at, std::min(indent + lead, width / 2));
        out.append(start - at, ' ');
        at = start;
        const size_t hanging = std::min(indent + lead + (lead ? 2 : 0), width / 2);
        bool lineStarted = false;  // whether the line has a word yet
        std::istringstream words(paragraph.substr(lead));
        for (std::string word; words >> word;) {
            if (lineStarted && at + 1 + word.size() > width) {
                out += "\n";
                out.append(hanging, ' ');
                at = hanging;
                lineStarted = false;
            }
            if (lineStarted) {
                out += ' ';
                ++at;
            }
            // A word longer than a whole line is cut where the line ends.
            while (at + word.size() > width) {
                const size_t cut = width - at;
                out += word.substr(0, cut);
                word.erase(0, cut);
                out += "\n";
                out.append(hanging, ' ');
                at = hanging;
            }
            out += word;
            at += word.size();
            lineStarted = true;
        }
        out += "\n";
        at = 0;
    }
    return out;
}

std::string CHelpFormatter::make_description(const CLI::App* app) const {
    const std::string description = CLI::Formatter::make_description(app);
    // A blank line between it and the usage.
    return description.empty() ? description : Wrap(description, m_nWidth, 0, 0) + "\n";
}

std::string CHelpFormatter::make_usage(const CLI::App* app, std::string name) const {
    return Wrap(CLI::Formatter::make_usage(app, std::move(name)), m_nWidth, 0, 0);
}

std::string CHelpFormatter::MakeSections(const CLI::App* app, CLI::AppFormatMode mode) const {
    // The sections in their order, then any group no section names.
    std::vector<std::pair<std::string, std::vector<const CLI::Option*>>> groups;
    for (const Section& section : m_vecSections) {
        std::vector<const CLI::Option*> options;
        for (const std::string& name : section.m_vecOptions) {
            const CLI::Option* option = app->get_option_no_throw(name);
            if (option && option->get_group() == section.m_strName) options.push_back(option);
        }
        groups.emplace_back(section.m_strName, std::move(options));
    }
    for (const std::string& group : app->get_groups()) {
        const bool named = std::any_of(m_vecSections.begin(), m_vecSections.end(),
                                       [&](const Section& s) { return s.m_strName == group; });
        if (named || group.empty()) continue;
        groups.emplace_back(group, app->get_options([&](const CLI::Option* option) {
            return option->get_group() == group && option->nonpositional() &&
                   (mode != CLI::AppFormatMode::Sub ||
                    (app->get_help_ptr() != option && app->get_help_all_ptr() != option));
        }));
    }
    std::string out;
    for (const auto& [name, options] : groups) {
        if (options.empty()) continue;
        out += make_group(name, false, options);
    }
    return out;
}

std::string CHelpFormatter::make_help(const CLI::App* app, std::string name,
                                      CLI::AppFormatMode mode) const {
    return make_description(app) + make_usage(app, std::move(name)) + make_positionals(app) +
           MakeSections(app, mode) + make_subcommands(app, mode) + "\n" + make_footer(app);
}

std::string CHelpFormatter::make_option(const CLI::Option* option, bool positional) const {
    const size_t column = column_width_;
    // The name and what it takes (its value, what it needs and excludes),
    // then the description in its column: on the same line when the name
    // leaves room for it.
    const std::string name = Wrap(
        "  " + make_option_name(option, positional) + make_option_opts(option), m_nWidth, 0, 0);
    const size_t lastLine = name.rfind('\n', name.size() - 2);
    const size_t nameEnd = name.size() - 1 - (lastLine == std::string::npos ? 0 : lastLine + 1);
    const std::string description = make_option_desc(option);
    if (description.empty()) return name;
    if (nameEnd + 2 <= column)
        return name.substr(0, name.size() - 1) + Wrap(description, m_nWidth, nameEnd, column);
    return name + Wrap(description, m_nWidth, 0, column);
}

std::string CHelpFormatter::make_footer(const CLI::App* app) const {
    const std::string footer = CLI::Formatter::make_footer(app);
    if (footer.empty()) return footer;
    // An example (an indented command) too long for a line goes on with a
    // shell's continuation, so that it can still be pasted as it is.
    std::string out;
    std::istringstream lines(footer);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  ", 0) != 0 || line.size() <= m_nWidth) {
            out += Wrap(line, m_nWidth, 0, 0);
            continue;
        }
        std::string rest = line;
        size_t indent = 2;
        while (rest.size() > m_nWidth) {
            const size_t room = m_nWidth > 2 ? m_nWidth - 2 : 1;  // for " \"
            size_t cut = rest.rfind(' ', room);
            if (cut == std::string::npos || cut <= indent) cut = rest.find(' ', room);
            if (cut == std::string::npos) break;
            out += rest.substr(0, cut) + " \\\n";
            indent = 6;
            rest = std::string(indent, ' ') + rest.substr(cut + 1);
        }
        out += rest + "\n";
    }
    return out;
}
