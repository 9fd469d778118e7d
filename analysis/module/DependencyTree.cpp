#include "analysis/module/DependencyTree.h"

bool DependencyTree::SplitPath(const std::string& text, std::vector<std::string>& parts) {
    size_t start = 0;
    for (size_t p = text.find('\\'); p != std::string::npos; p = text.find('\\', start)) {
        parts.push_back(text.substr(start, p - start));
        start = p + 1;
    }
    parts.push_back(text.substr(start));
    return true;
}

bool DependencyTree::InsertPath(const std::string& text) {
    std::vector<std::string> parts;
    SplitPath(text, parts);
    return InsertParts(parts);
}

bool DependencyTree::InsertParts(const std::vector<std::string>& parts) {
    DependencyNode* current = m_pRoot.get();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!m_pRoot) {
            m_pRoot = std::make_shared<DependencyNode>(parts[i]);
            current = m_pRoot.get();
        } else if (i > 0) {
            DependencyNode* child = current->FindChild(parts[i]);
            current = child ? child : current->AddChild(parts[i]);
        }
    }
    return true;
}
