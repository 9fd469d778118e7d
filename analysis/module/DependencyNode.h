#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

/// One node of the dependency tree: an upper-cased module name (empty for the
/// root) and its children in the order they were added. A child name occurs
/// once among the children of one node.
struct DependencyNode {
    std::string m_strName;
    std::vector<std::unique_ptr<DependencyNode>> m_apChildren;

    explicit DependencyNode(std::string name) : m_strName(std::move(name)) {}

    /// The child with exactly this name, or null.
    DependencyNode* FindChild(const std::string& name) const;
    /// Appends a new child with this name and returns it.
    DependencyNode* AddChild(std::string name);

private:
    // Name -> position in m_apChildren, so a node with many children is still
    // matched in constant time.
    std::unordered_map<std::string, size_t> m_mapChildIndex;
};
