/*
 * Writes one analysis as a single-line JSON record: the opened module with its exports, then each
 * direct supplier with its imports and the functions it lacks. Names come from the dependency tree
 * and details from the module map, both only read. The verdict is the caller's and is passed
 * through unchanged.
 */
#include "report/CompactRecord.h"

#include <unordered_set>

#include "analysis/module/DependencyNode.h"
#include "analysis/text/Demangler.h"
#include "report/ReportJson.h"

CCompactRecord::CCompactRecord(std::string path, const DependencyTree& tree,
                               const ModuleInfoMap& modules)
    : m_strPath(std::move(path)), m_tree(tree), m_mapModules(modules) {}

const ModuleInfo* CCompactRecord::Find(const std::string& name) const {
    const auto it = m_mapModules.find(name);
    return it == m_mapModules.end() ? nullptr : &it->second;
}

void CCompactRecord::Write(std::ostream& out, int verdict) const {
    CJsonOut json(out, true);
    json.StartObject();
    json.Text("file", m_strPath);
    if (m_fnJsonRecord) m_fnJsonRecord(json);
    const DependencyNode* root = m_tree.GetRoot();
    // The opened module is the root's first child; an empty tree leaves this null, and the record
    // then has an empty name and no suppliers.
    const DependencyNode* opened =
        root && !root->m_apChildren.empty() ? root->m_apChildren.front().get() : nullptr;
    json.Text("name", opened ? std::string_view(opened->m_strName) : std::string_view());
    json.Int("verdict", verdict);
    const ModuleInfo* own = opened ? Find(opened->m_strName) : nullptr;
    if (own) {
        CReportJson::WriteAssemblies(json, own->m_vecAssemblies);
        CReportJson::WriteRuntime(json, *own);
        CReportJson::WriteRows(json, "exports", own->m_arrExports, m_bDemangle);
    } else {
        // Without a record "exports" is still written, as an empty array, so readers always find
        // that member.
        json.Key("exports");
        json.StartArray();
        json.EndArray();
    }

    json.Key("suppliers");
    json.StartArray();
    FunctionInfo row;
    std::unordered_set<std::string> listed;
    if (opened)
        for (const auto& child : opened->m_apChildren) {
            const ModuleInfo* info = Find(child->m_strName);
            const int status = FirstLevelStatus(info);
            json.StartObject();
            json.Text("name", child->m_strName);
            json.Text("path", info ? std::string_view(info->m_strPath) : std::string_view());
            json.Int("status", status);
            if (info && status == kStatusNotLoadable) json.Text("reason", info->m_strReason);
            // Gives the reference below something to bind to when the supplier has no record; its
            // imports then come out as an empty list.
            const FunctionInfoArray empty;
            const FunctionInfoArray& imports = info ? info->m_arrImports : empty;
            CReportJson::WriteRows(json, "imports", imports, m_bDemangle);
            // A supplier that was not found lacks every function: its status
            // says so, and the list stays for those a found one lacks.
            json.Key("missing");
            json.StartArray();
            // Cleared for each supplier, so a function that two suppliers lack is named under
            // both.
            listed.clear();
            // The status is part of the loop condition: with any other status the loop never runs
            // and "missing" stays an empty array.
            for (size_t i = 0; status == kStatusFunctionMissing && i < imports.size(); ++i) {
                if (!imports.IsMissing(i)) continue;
                imports.Get(i, row);
                // A function imported twice (two descriptors) is named once.
                const std::string key =
                    row.m_strFunctionName != "N/A" ? row.m_strFunctionName : "#" + row.m_strOrdinal;
                // Functions imported by ordinal all have the name "N/A", so they are told apart by
                // number: ordinal 17 becomes "#17". The second insert of a key fails and the row
                // is skipped.
                if (!listed.insert(key).second) continue;
                json.StartObject();
                json.Text("name", row.m_strFunctionName);
                json.Text("ordinal", row.m_strOrdinal);
                if (m_bDemangle) {
                    const std::string undecorated = CDemangler::Undecorate(row.m_strFunctionName);
                    // The member is left out when the demangler returns nothing for the name.
                    if (!undecorated.empty()) json.Text("undecorated", undecorated);
                }
                json.EndObject();
            }
            json.EndArray();
            json.EndObject();
        }
    json.EndArray();
    json.EndObject();
}
