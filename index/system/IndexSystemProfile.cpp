/*
 * Answers module lookups out of an index and hands the modules over as images. Find turns a kind
 * and a name into a shown path that starts with the profile's name and ':', and notes in
 * m_mapFiles which recorded file it stands for; Holds does the same for files of the assembly
 * store. Open(path, why) makes images only for paths noted there, so one of the two must have
 * accepted a path first. The name, the system and the known DLLs are set while the profile is
 * opened and only read later, so they need no lock. The index and the caches are used under
 * m_mutex.
 */
#include "index/system/IndexSystemProfile.h"

#include "analysis/search/FileProbe.h"
#include "index/ProfileImage.h"

std::shared_ptr<CIndexSystemProfile> CIndexSystemProfile::Open(const std::string& path,
                                                               std::string& error) {
    // The constructor is private, so make_shared cannot reach it and the object is made with new
    // here.
    std::shared_ptr<CIndexSystemProfile> profile(new CIndexSystemProfile);
    profile->m_pIndex = CArchiveIndex::Open(path, error, true);
    if (!profile->m_pIndex) return nullptr;
    std::optional<CArchiveIndex::System> system = profile->m_pIndex->GetSystem(false);
    if (!system) {
        error =
            "records no system: make a profile with --index " + path + " --system WINDOWS_FOLDER";
        return nullptr;
    }
    profile->m_system = std::move(*system);
    profile->m_optSource = CSystemSource::Get(*profile->m_pIndex);
    // The part after the last slash becomes the prefix of the shown paths: "/data/win11.idx" gives
    // "win11.idx".
    const size_t slash = path.find_last_of('/');
    profile->m_strName = slash == std::string::npos ? path : path.substr(slash + 1);
    // Stored in upper case because IsKnownDll looks names up that way.
    for (const std::string& name : profile->m_system.m_vecKnownDlls)
        profile->m_setKnown.insert(CFileProbe::ToUpper(name));
    return profile;
}

// Both the width and the machine must match, and the first such folder wins; null means the system
// has none for this kind. The pointer leads into m_system, which does not change after opening, so
// it is good as long as the profile lives.
const CArchiveIndex::System::Folder* CIndexSystemProfile::FolderOf(
    const CImageView::Kind& kind) const {
    const std::string width = IndexRecord::KindName(kind.m_nMagic);
    const std::string machine = CImageView::MachineName(kind.m_nMachine);
    for (const CArchiveIndex::System::Folder& f : m_system.m_vecFolders)
        if (f.m_strKind == width && f.m_strMachine == machine) return &f;
    return nullptr;
}

std::string CIndexSystemProfile::FolderFor(const CImageView::Kind& kind) {
    const CArchiveIndex::System::Folder* f = FolderOf(kind);
    return f ? f->m_strRole : std::string();
}

// Looks a name up in the one folder that fits the kind. Hits and misses both go into m_mapFound,
// so a name asked for again does not reach the index.
std::optional<std::string> CIndexSystemProfile::Find(const CImageView::Kind& kind,
                                                     const std::string& name) {
    const CArchiveIndex::System::Folder* f = FolderOf(kind);
    if (!f) return std::nullopt;
    const std::string key = CFileProbe::ToUpper(name);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The zero byte keeps the two parts apart: without it folder "a" with name "BC" and folder
    // "aB" with name "C" would share a key.
    const std::string lookup = f->m_strFolder + '\0' + key;
    if (auto it = m_mapFound.find(lookup); it != m_mapFound.end()) return it->second;
    std::optional<std::string> shown;
    if (std::optional<std::string> file = m_pIndex->ModuleIn(f->m_strFolder, key)) {
        // A row whose path lies outside the folder it names (a profile is
        // input too) is no module of that folder.
        const std::string& folder = f->m_strFolder;
        // The file must be longer than the folder, so that something is left for a name after the
        // folder is cut off.
        if (file->size() > folder.size() && file->compare(0, folder.size(), folder) == 0) {
            shown = PathOf(m_strName, f->m_strRole, file->substr(folder.size()));
            // Open(path, why) finds the recorded file through this entry. The file is moved last,
            // after its tail has gone into the shown path.
            m_mapFiles.emplace(*shown, std::move(*file));
        }
    }
    m_mapFound.emplace(lookup, shown);
    return shown;
}

// Though const, it may add to m_mapFiles: a store file it accepts is noted there, so that a later
// Open of the same path succeeds.
bool CIndexSystemProfile::Holds(const std::string& path) const {
    // Every path the profile gives starts with its name and ':'; any other
    // (each file an analysis opens) is answered without the lock.
    if (path.size() <= m_strName.size() || path.compare(0, m_strName.size(), m_strName) != 0 ||
        path[m_strName.size()] != ':')
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_mapFiles.count(path) != 0) return true;
    // A file of a store assembly: "NAME:WinSxS/DIR/FILE", one folder deep.
    const std::string store = m_strName + ":WinSxS/";
    // A system recorded without a store has no such files, and other paths with the profile's
    // prefix had to be in the map already.
    if (m_system.m_strWinSxs.empty() || path.rfind(store, 0) != 0) return false;
    const std::string rest = path.substr(store.size());
    const size_t slash = rest.find('/');
    // Exactly one slash, with a real folder name before it: "x86_a/b.dll" passes, while "b.dll",
    // "/b.dll", "x86_a/sub/b.dll" and "../b.dll" do not.
    if (slash == std::string::npos || slash == 0 ||
        rest.find('/', slash + 1) != std::string::npos || rest.substr(0, slash) == ".." ||
        rest.substr(0, slash) == ".")
        return false;
    // The slash is kept at the end, as the folder is the start of a recorded path.
    const std::string folder = m_system.m_strWinSxs + rest.substr(0, slash + 1);
    std::optional<std::string> file =
        m_pIndex->ModuleIn(folder, CFileProbe::ToUpper(rest.substr(slash + 1)));
    if (!file) return false;
    m_mapFiles.emplace(path, std::move(*file));
    return true;
}

// Nothing is cached here; the lock is taken because the index is shared with the other calls.
std::vector<std::string> CIndexSystemProfile::StoreManifests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pIndex->AssemblyManifests();
}

std::optional<std::string> CIndexSystemProfile::StoreManifest(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pIndex->AssemblyManifest(name);
}

std::optional<CImageView> CIndexSystemProfile::Open(const std::string& path,
                                                    CImageView::OpenResult* why) {
    // Stays null both for a path that neither Find nor Holds has noted and for a record that makes
    // no image; the two are reported alike below.
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (auto it = m_mapImages.find(path); it != m_mapImages.end()) {
            bytes = it->second;
        } else if (auto file = m_mapFiles.find(path); file != m_mapFiles.end()) {
            // The image made when the profile was, else one made of the record now.
            if (auto kept = m_pIndex->SystemImage(file->second))
                bytes = std::make_shared<const std::vector<uint8_t>>(std::move(*kept));
            else if (std::optional<IndexRecord> record = m_pIndex->Get(file->second))
                bytes = CProfileImage::Build(*record);
            // A null result is kept too, so a record that makes no image is not built again. A
            // path not in m_mapFiles is not kept, so it can still be opened once it has been
            // noted.
            m_mapImages.emplace(path, bytes);
        }
    }
    if (!bytes) {
        if (why) {
            *why = {};
            why->m_eError = CImageView::Error::NotPe;
            why->m_strDetail = "its record in " + m_strName + " makes no image";
        }
        return std::nullopt;
    }
    // Done after the lock is released, so other threads need not wait while an image is read. The
    // cache holds its own reference to the bytes.
    return CImageView::FromBytes(std::move(bytes), why);
}

bool CIndexSystemProfile::IsKnownDll(const std::string& name) {
    return m_setKnown.count(CFileProbe::ToUpper(name)) != 0;
}

const CApiSetSchema* CIndexSystemProfile::Schema(const CImageView::Kind& kind) {
    const CArchiveIndex::System::Folder* f = FolderOf(kind);
    if (!f || f->m_nApiSetVersion == 0) return nullptr;
    // Read when first asked for: a program that names no API set needs none.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Kept by folder, so kinds that share a folder share a schema. A std::map does not move its
    // entries when others are added and none is removed, so the pointer returned stays good while
    // the profile lives.
    auto it = m_mapSchemas.find(f->m_strFolder);
    if (it == m_mapSchemas.end()) {
        // The section as the system's loader reads it; else the rows.
        std::string error;
        std::optional<CApiSetSchema> schema =
            CApiSetSchema::Parse(m_pIndex->ApiSetSection(f->m_strFolder), error);
        // The text in error is dropped: a section that does not parse just leads to the rows.
        if (!schema)
            schema =
                CApiSetSchema::FromRows(f->m_nApiSetVersion, m_pIndex->ApiSets(f->m_strFolder));
        it = m_mapSchemas.emplace(f->m_strFolder, std::move(*schema)).first;
    }
    return &it->second;
}

std::string CIndexSystemProfile::Describe() const {
    if (m_optSource)
        return "the system profile " + m_strName + " (Windows of " +
               CSystemSource::Text(*m_optSource) + ")";
    return "the system profile " + m_strName + " (Windows folder " + m_system.m_strRoot + ")";
}

std::string CIndexSystemProfile::Source() const {
    return m_optSource ? CSystemSource::Text(*m_optSource) : std::string();
}
