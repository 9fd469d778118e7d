#include "app/CommandRouter.h"

bool CCommandRouter::IsEnabled(int id) const {
    for (CCmdTarget* target : m_fnRoute())
        if (target && target->OnCmdMsg(id, false)) return true;
    return false;
}

bool CCommandRouter::Execute(int id) const {
    for (CCmdTarget* target : m_fnRoute())
        if (target && target->OnCmdMsg(id, false)) return target->OnCmdMsg(id, true);
    return false;
}
