#include "analysis/module/DependencyNode.h"

DependencyNode* DependencyNode::FindChild(const std::string& name) const {
    auto it = m_mapChildIndex.find(name);
    return it == m_mapChildIndex.end() ? nullptr : m_apChildren[it->second].get();
}

DependencyNode* DependencyNode::AddChild(std::string name) {
    m_mapChildIndex.emplace(name, m_apChildren.size());
    m_apChildren.push_back(std::make_unique<DependencyNode>(std::move(name)));
    return m_apChildren.back().get();
}
