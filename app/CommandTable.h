#pragma once

#include <QString>

/// The texts that go with a command: the status-bar prompt while its menu
/// item is highlighted or the mouse rests on its button, and the tooltip.
class CCommandTable {
public:
    static QString Prompt(int id);
    static QString Tooltip(int id);
};
