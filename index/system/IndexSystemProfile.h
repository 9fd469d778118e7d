#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/search/SystemProfile.h"
#include "index/ArchiveIndex.h"
#include "index/system/SystemSource.h"

/// The Windows system an index records (made with --system), searched in
/// place of a real one: each module found is read as the image its record
/// makes (CProfileImage). The index is opened read-only and never changed.
class CIndexSystemProfile : public CSystemProfile {
public:
    /// The profile at path; null, with error saying why, when it cannot be
    /// read as an index or records no system.
    static std::shared_ptr<CIndexSystemProfile> Open(const std::string& path, std::string& error);

    const std::string& Name() const override { return m_strName; }
    std::string FolderFor(const CImageView::Kind& kind) override;
    std::optional<std::string> Find(const CImageView::Kind& kind, const std::string& name) override;
    bool Holds(const std::string& path) const override;
    std::optional<CImageView> Open(const std::string& path,
                                   CImageView::OpenResult* why = nullptr) override;
    bool IsKnownDll(const std::string& name) override;
    const CApiSetSchema* Schema(const CImageView::Kind& kind) override;
    std::string Describe() const override;
    std::vector<std::string> StoreManifests() override;
    std::optional<std::string> StoreManifest(const std::string& name) override;
    std::string Source() const override;

    /// The system as recorded.
    const CArchiveIndex::System& System() const { return m_system; }
    /// The install image the system was read out of; none for a folder.
    const std::optional<CSystemSource::Source>& ImageSource() const { return m_optSource; }

private:
    CIndexSystemProfile() = default;
    const CArchiveIndex::System::Folder* FolderOf(const CImageView::Kind& kind) const;

    std::string m_strName;
    std::unique_ptr<CArchiveIndex> m_pIndex;  // under m_mutex
    CArchiveIndex::System m_system;
    std::optional<CSystemSource::Source> m_optSource;
    std::unordered_set<std::string> m_setKnown;         // upper case
    std::map<std::string, CApiSetSchema> m_mapSchemas;  // by system folder, under m_mutex
    mutable std::mutex m_mutex;
    // Shown path -> the file the record is of; names looked up, by folder and upper case.
    mutable std::unordered_map<std::string, std::string> m_mapFiles;
    std::unordered_map<std::string, std::optional<std::string>> m_mapFound;
    // Images made, by shown path (a module is read more than once by an analysis).
    std::unordered_map<std::string, std::shared_ptr<const std::vector<uint8_t>>> m_mapImages;
};
