#pragma once

#include <functional>
#include <vector>

#include "views/document/CmdTarget.h"

/// Offers a command to the targets of the current route in order: the first
/// that handles it carries it out. A command is enabled exactly when some
/// target on the route handles it.
class CCommandRouter {
public:
    /// route gives the targets for the current state (active window and so on).
    explicit CCommandRouter(std::function<std::vector<CCmdTarget*>()> route)
        : m_fnRoute(std::move(route)) {}

    bool IsEnabled(int id) const;
    /// Carries out id; false when nothing on the route handles it.
    bool Execute(int id) const;

private:
    std::function<std::vector<CCmdTarget*>()> m_fnRoute;
};
