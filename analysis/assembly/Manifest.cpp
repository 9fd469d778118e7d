/*
 * Parses side-by-side manifest XML into a ManifestInfo and obtains that XML from a kept text or
 * from a module on disk. Of and ReadFile only decide whether there is a manifest and where it came
 * from; both hand the text to Parse. Parse reads the assembly's own identity and files from the
 * root's direct children, and searches the whole tree for the other settings, matching element
 * names without their namespace prefix.
 */
#include "analysis/assembly/Manifest.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <pugixml.hpp>

#include "analysis/pe/ResourceTable.h"

namespace {

// An element's name without its namespace prefix ("asmv3:application").
std::string LocalName(const pugi::xml_node& node) {
    const std::string name = node.name();
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Every element below node called local (any prefix), in document order, at
// most 256 of them.
void Find(const pugi::xml_node& node, const std::string& local, std::vector<pugi::xml_node>& out,
          int depth = 0) {
    // The limit bounds the recursion on deeply nested input: children are examined at depths 0 to
    // 32 and anything deeper is ignored.
    if (depth > 32) return;
    for (pugi::xml_node child : node.children()) {
        // All levels of the recursion share out, so once it is full the outer loops stop here as
        // well.
        if (out.size() >= 256) return;
        if (child.type() != pugi::node_element) continue;
        if (LocalName(child) == local) out.push_back(child);
        // Descending after the push puts a parent before its children, which gives document order.
        Find(child, local, out, depth + 1);
    }
}

// A missing attribute gives an empty string, so callers can't tell it from an empty one.
std::string Attribute(const pugi::xml_node& node, const char* name) {
    return node.attribute(name).as_string();
}

std::string Text(const pugi::xml_node& node) {
    std::string text = node.text().as_string();
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    // The reverse search stops at the last non-blank character and base() points just past it, so
    // "  true \n" ends up as "true". A text of blanks alone is already empty by now.
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    return text;
}

}  // namespace

std::string CManifest::OsName(const std::string& guid) {
    std::string lower = guid;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Known {
        const char* m_szGuid;
        const char* m_szName;
    };
    static constexpr Known kKnown[] = {
        {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "Windows 10/11"},
        {"{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "Windows 8.1"},
        {"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "Windows 8"},
        {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "Windows 7"},
        {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "Windows Vista"},
    };
    for (const Known& k : kKnown)
        if (lower == k.m_szGuid) return k.m_szName;
    // An unknown GUID goes back in its original letter case, not in the lowered copy.
    return guid;
}

ManifestInfo CManifest::Parse(const std::string& xml, std::string source) {
    ManifestInfo info;
    info.m_strSource = std::move(source);
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
    // The source is already set, so a failed parse still says which manifest it was.
    if (!parsed) {
        info.m_strError = std::string("not well-formed XML: ") + parsed.description();
        return info;
    }
    const auto identityOf = [](const pugi::xml_node& id) {
        return ManifestInfo::Assembly{Attribute(id, "name"),
                                      Attribute(id, "version"),
                                      Attribute(id, "processorArchitecture"),
                                      Attribute(id, "publicKeyToken"),
                                      Attribute(id, "type"),
                                      Attribute(id, "language")};
    };
    const pugi::xml_node root = doc.document_element();
    size_t files = 0;
    for (pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element) continue;
        // Only direct children of the root count here; an identity inside a dependentAssembly must
        // not pass for the assembly's own. The first one wins.
        if (LocalName(child) == "assemblyIdentity" && !info.m_optIdentity)
            info.m_optIdentity = identityOf(child);
        else if (LocalName(child) == "file" && files++ < 256)
            info.m_vecFiles.push_back(Attribute(child, "name"));
    }
    std::vector<pugi::xml_node> found;
    Find(doc, "dependentAssembly", found);
    for (const pugi::xml_node& dependent : found) {
        std::vector<pugi::xml_node> identities;
        Find(dependent, "assemblyIdentity", identities);
        // A dependency without an identity names nothing to look for, so it is dropped.
        if (identities.empty()) continue;
        info.m_vecDependencies.push_back(identityOf(identities.front()));
    }
    // Find appends and counts what is already in out towards its limit, so without this clear
    // front() below would still be a dependentAssembly.
    found.clear();
    Find(doc, "requestedExecutionLevel", found);
    if (!found.empty()) {
        info.m_strExecutionLevel = Attribute(found.front(), "level");
        info.m_strUiAccess = Attribute(found.front(), "uiAccess");
    }
    found.clear();
    Find(doc, "dpiAware", found);
    if (!found.empty()) info.m_strDpiAware = Text(found.front());
    found.clear();
    Find(doc, "dpiAwareness", found);
    if (!found.empty()) info.m_strDpiAwareness = Text(found.front());
    found.clear();
    Find(doc, "supportedOS", found);
    for (const pugi::xml_node& os : found)
        info.m_vecSupportedOs.push_back(OsName(Attribute(os, "Id")));
    return info;
}

std::optional<ManifestInfo> CManifest::Of(const std::string& text, const std::string& source) {
    if (source.empty()) return std::nullopt;
    return Parse(text, source);
}

std::optional<ManifestInfo> CManifest::ReadFile(const std::string& path) {
    const std::optional<CImageView> image = CImageView::Open(path);
    if (!image) return std::nullopt;
    std::string source;
    // The embedded manifest goes before the file beside the module, and source is passed to
    // whichever lookup runs so that Parse can record the origin.
    std::optional<std::string> text =
        CResourceTable::Manifest(*image, CResourceTable::kMaxManifestBytes, source);
    if (!text)
        text = CResourceTable::ManifestBeside(path, CResourceTable::kMaxManifestBytes, source);
    if (!text) return std::nullopt;
    return Parse(*text, source);
}
