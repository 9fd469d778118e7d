#include "cli/forms/ProgressLine.h"

#include <unistd.h>

#include <iostream>

bool CProgressLine::StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void CProgressLine::Show(const std::string& text) {
    if (!m_bShown) return;
    const auto now = std::chrono::steady_clock::now();
    if (m_bOnScreen && now - m_last < std::chrono::milliseconds(100)) return;
    m_last = now;
    // Back to the line's start, the text, and the rest of the old line wiped.
    std::cerr << "\rornavue-cli: " << text << "\033[K" << std::flush;
    m_bOnScreen = true;
}

void CProgressLine::Clear() {
    if (!m_bOnScreen) return;
    std::cerr << "\r\033[K" << std::flush;
    m_bOnScreen = false;
}
