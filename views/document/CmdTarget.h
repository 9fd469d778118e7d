#pragma once

/// Something a command can be routed to. A target that handles a command
/// makes its menu item and button enabled; one that does not passes it on.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    /// True when this target handles command id; with execute, also carries it out.
    virtual bool OnCmdMsg(int id, bool execute) = 0;
};
