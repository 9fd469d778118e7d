#pragma once
// How far long work has gone, on one line of standard error rewritten in
// place: only when standard error is a terminal, never into a pipe or a
// file, where it would be text that a reader has to take out again.

#include <chrono>
#include <string>

class CProgressLine {
public:
    /// Shown when shown (usually isatty(STDERR_FILENO) and not --quiet).
    explicit CProgressLine(bool shown) : m_bShown(shown) {}
    ~CProgressLine() { Clear(); }
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    /// Whether standard error is a terminal.
    static bool StderrIsTerminal();

    /// Shows "ornavue-cli: TEXT" in place of the line before: the first at
    /// once, then at most ten a second (a terminal that is written for each
    /// file would slow the run down).
    void Show(const std::string& text);

    /// Takes the line away, so that what comes next starts on a clean line.
    void Clear();

private:
    bool m_bShown;
    bool m_bOnScreen = false;
    std::chrono::steady_clock::time_point m_last{};
};
