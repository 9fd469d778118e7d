#pragma once

/// Whether Caps Lock, Num Lock and Scroll Lock are on. Read from the X server
/// where the application runs on X11 (platform xcb); elsewhere all are off.
class CLockIndicator {
public:
    struct State {
        bool m_bCaps = false;
        bool m_bNum = false;
        bool m_bScroll = false;
    };
    /// True when the platform can tell the lock states.
    static bool IsAvailable();
    static State Read();
};
