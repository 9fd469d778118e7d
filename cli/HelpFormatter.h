#pragma once
// --help laid out for a terminal: sections in a fixed order, every text
// wrapped at word boundaries to the width, descriptions with a hanging
// indent.

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>
#include <vector>

class CHelpFormatter : public CLI::Formatter {
public:
    /// A section of --help: its heading and its options, in order.
    struct Section {
        std::string m_strName;
        std::vector<std::string> m_vecOptions;
    };

    /// Lays out for width columns (at least 2), the sections in their order.
    CHelpFormatter(size_t width, std::vector<Section> sections);

    /// The width of standard output when it is a terminal; 80 when it is
    /// not, or says no width.
    static size_t TerminalWidth();

    /// The lines of text (whose paragraphs are separated by '\n') wrapped to
    /// width, each ending in '\n': the first line starts at column first
    /// (what comes before it is the caller's), the others are indented by
    /// indent (and by a paragraph's own leading spaces, and 2 more past its
    /// first line). A word longer than a line is cut.
    static std::string Wrap(const std::string& text, size_t width, size_t first, size_t indent);

    std::string make_description(const CLI::App* app) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
    std::string make_option(const CLI::Option* option, bool positional) const override;
    std::string make_footer(const CLI::App* app) const override;

private:
    /// The option groups, a section each, in the sections' order.
    std::string MakeSections(const CLI::App* app, CLI::AppFormatMode mode) const;

    size_t m_nWidth;
    std::vector<Section> m_vecSections;
};
