#include "AnalysisReport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace {

nlohmann::ordered_json RowsToJson(const FunctionInfoArray& rows) {
    auto out = nlohmann::ordered_json::array();
    for (const FunctionInfo& r : rows)
        out.push_back({{"count", r.m_strCount},
                       {"ordinal", r.m_strOrdinal},
                       {"hint", r.m_strHint},
                       {"name", r.m_strFunctionName},
                       {"entry_point", r.m_strEntryPoint},
                       {"missing", r.m_bMissing}});
    return out;
}

// Rows as a table in the panes' column order, each column as wide as its widest text.
void WriteRows(std::ostream& out, const char* title, const char* ordinalTitle,
               const char* nameTitle, const FunctionInfoArray& rows, bool markMissing, bool color) {
    out << "  " << title << ": " << rows.size() << (rows.size() == 1 ? " row" : " rows") << "\n";
    if (rows.empty()) return;
    const std::string headers[5] = {"Count", ordinalTitle, "Hint", nameTitle, "Entry Point"};
    size_t width[5];
    for (int c = 0; c < 5; ++c) width[c] = headers[c].size();
    auto cells = [](const FunctionInfo& r) {
        return std::array<const std::string*, 5>{&r.m_strCount, &r.m_strOrdinal, &r.m_strHint,
                                                 &r.m_strFunctionName, &r.m_strEntryPoint};
    };
    for (const FunctionInfo& r : rows) {
        auto c = cells(r);
        for (int i = 0; i < 5; ++i)
            width[i] = std::max(width[i], c[static_cast<size_t>(i)]->size());
    }
    auto line = [&](const std::array<const std::string*, 5>& c, bool missing) {
        std::ostringstream text;
        for (size_t i = 0; i < 5; ++i)
            text << std::left << std::setw(static_cast<int>(width[i])) << *c[i]
                 << (i < 4 ? "  " : "");
        std::string joined = text.str();
        if (!missing) joined.erase(joined.find_last_not_of(' ') + 1);
        out << "    " << (missing && color ? "\033[31m" : "") << joined
            << (missing ? "  MISSING" : "") << (missing && color ? "\033[0m" : "") << "\n";
    };
    line({&headers[0], &headers[1], &headers[2], &headers[3], &headers[4]}, false);
    for (const FunctionInfo& r : rows) line(cells(r), markMissing && r.m_bMissing);
}

}  // namespace

CAnalysisReport::CAnalysisReport(std::string path, DependencyTree tree, ModuleInfoMap modules)
    : m_strPath(std::move(path)), m_tree(std::move(tree)), m_mapModules(std::move(modules)) {}

const char* CAnalysisReport::StatusText(int status) {
    switch (status) {
        case 1:
            return "found";
        case 2:
            return "function missing";
        default:
            return "file not found";
    }
}

const DependencyNode* CAnalysisReport::Opened() const {
    const DependencyNode* root = m_tree.GetRoot();
    return root && !root->m_apChildren.empty() ? root->m_apChildren.front().get() : nullptr;
}

std::vector<const DependencyNode*> CAnalysisReport::Suppliers() const {
    std::vector<const DependencyNode*> out;
    if (const DependencyNode* opened = Opened())
        for (const auto& child : opened->m_apChildren) out.push_back(child.get());
    return out;
}

const ModuleInfo* CAnalysisReport::Find(const std::string& name) const {
    auto it = m_mapModules.find(name);
    return it == m_mapModules.end() ? nullptr : &it->second;
}

int CAnalysisReport::StatusOf(const std::string& name) const {
    const ModuleInfo* info = Find(name);
    return info ? GetModuleStatus(*info) : 3;
}

int CAnalysisReport::ExitCode() const {
    for (const DependencyNode* node : Suppliers())
        if (StatusOf(node->m_strName) != 1) return 1;
    return 0;
}

nlohmann::ordered_json CAnalysisReport::ToJson() const {
    nlohmann::ordered_json doc;
    doc["file"] = m_strPath;
    const DependencyNode* opened = Opened();
    nlohmann::ordered_json tree;
    tree["name"] = opened ? opened->m_strName : "";
    tree["children"] = nlohmann::ordered_json::array();
    auto modules = nlohmann::ordered_json::object();
    auto addModule = [&](const std::string& name, bool withStatus) {
        const ModuleInfo* info = Find(name);
        if (!info) return;
        nlohmann::ordered_json m;
        m["path"] = info->m_strPath;
        if (withStatus) m["status"] = GetModuleStatus(*info);
        m["exports"] = RowsToJson(info->m_arrExports);
        m["imports"] = RowsToJson(info->m_arrImports);
        modules[name] = std::move(m);
    };
    if (opened) addModule(opened->m_strName, false);
    for (const DependencyNode* node : Suppliers()) {
        tree["children"].push_back({{"name", node->m_strName},
                                    {"status", StatusOf(node->m_strName)},
                                    {"children", nlohmann::ordered_json::array()}});
        addModule(node->m_strName, true);
    }
    doc["tree"] = std::move(tree);
    doc["modules"] = std::move(modules);
    return doc;
}

void CAnalysisReport::WriteText(std::ostream& out, bool color) const {
    const DependencyNode* opened = Opened();
    if (!opened) return;
    const std::vector<const DependencyNode*> suppliers = Suppliers();
    auto pathOf = [&](const std::string& name) {
        const ModuleInfo* info = Find(name);
        return info ? info->m_strPath : std::string();
    };

    out << "Dependency tree\n" << opened->m_strName << "  " << pathOf(opened->m_strName) << "\n";
    size_t nameWidth = 0, statusWidth = 0;
    for (const DependencyNode* node : suppliers) {
        nameWidth = std::max(nameWidth, node->m_strName.size());
        statusWidth = std::max(statusWidth, std::strlen(StatusText(StatusOf(node->m_strName))));
    }
    for (size_t i = 0; i < suppliers.size(); ++i) {
        const DependencyNode* node = suppliers[i];
        const int status = StatusOf(node->m_strName);
        out << (i + 1 == suppliers.size() ? "`-- " : "|-- ") << std::left
            << std::setw(static_cast<int>(nameWidth)) << node->m_strName << "  [" << status << "] "
            << std::setw(0);
        const std::string path = pathOf(node->m_strName);
        if (path.empty())
            out << StatusText(status);
        else
            out << std::setw(static_cast<int>(statusWidth)) << StatusText(status) << "  " << path;
        out << "\n";
    }

    std::vector<std::string> order{opened->m_strName};
    for (const DependencyNode* node : suppliers) order.push_back(node->m_strName);
    for (const std::string& name : order) {
        const ModuleInfo* found = Find(name);
        if (!found) continue;
        const ModuleInfo& info = *found;
        out << "\nModule " << name
            << "\n  Path: " << (info.m_strPath.empty() ? "(not found)" : info.m_strPath) << "\n";
        if (&name != &order.front())
            out << "  Status: " << GetModuleStatus(info) << " ("
                << StatusText(GetModuleStatus(info)) << ")\n";
        WriteRows(out, "Imports", "Import-Ordinal", "Imported-Function Names", info.m_arrImports,
                  true, color);
        WriteRows(out, "Exports", "Export-Ordinal", "Exported-Function Names", info.m_arrExports,
                  false, color);
    }
}
