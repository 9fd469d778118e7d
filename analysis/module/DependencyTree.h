#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analysis/module/DependencyNode.h"

/// A handle on the dependency tree. Copies share the same nodes; the nodes are
/// freed when the last handle lets go of them (or on Free).
class DependencyTree {
public:
    /// The root node (empty name), or null while the tree is empty.
    DependencyNode* GetRoot() const { return m_pRoot.get(); }

    /// Adds a backslash-separated path of names, such as "\APP.EXE\KERNEL32.DLL".
    /// The first part stands for the root. Returns true.
    bool InsertPath(const std::string& text);
    /// Adds a path given as its parts; a part may hold any character.
    bool InsertParts(const std::vector<std::string>& parts);
    /// Splits at every backslash; empty parts are kept. Returns true.
    static bool SplitPath(const std::string& text, std::vector<std::string>& parts);

    /// Lets go of the nodes; other handles keep them.
    void Free() { m_pRoot.reset(); }

private:
    std::shared_ptr<DependencyNode> m_pRoot;
};
