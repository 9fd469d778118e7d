#include "analysis/module/ModuleCache.h"

#include <unordered_set>

#include "analysis/search/FileProbe.h"

namespace {

// The upper-cased name and the kind's two numbers: one key per module a name
// stands for (a name means another module to a 64-bit program).
std::string KindKey(std::string upperName, const CImageView::Kind& kind) {
    const char tail[5] = {'\0', static_cast<char>(kind.m_nMagic >> 8),
                          static_cast<char>(kind.m_nMagic), static_cast<char>(kind.m_nMachine >> 8),
                          static_cast<char>(kind.m_nMachine)};
    upperName.append(tail, sizeof tail);
    return upperName;
}

}  // namespace

CModuleCache::CModuleCache(std::string programFolder, CSearchPath searchPath, bool keepImports)
    : m_locator(std::move(programFolder), std::move(searchPath)), m_bKeepImports(keepImports) {}

size_t CModuleCache::Add(Entry entry) {
    m_vecEntries.push_back(std::move(entry));
    return m_vecEntries.size() - 1;
}

size_t CModuleCache::AddFile(std::string path, FoundIn step, const CImageView& image,
                             const Reader& read) {
    Entry entry;
    ReadBudget budget = ReadBudget::ForFile(image.FileSize());
    std::vector<CImportTable::Descriptor> descriptors =
        FillFrom(image, step, m_bKeepImports, budget, entry);
    if (read) read(image, budget, descriptors);
    entry.m_info.m_strPath = path;
    ++m_nFilesRead;
    const size_t e = Add(std::move(entry));
    m_mapByPath.emplace(std::move(path), e);
    return e;
}

std::vector<CImportTable::Descriptor> CModuleCache::FillFrom(const CImageView& image, FoundIn step,
                                                             bool keepImports, ReadBudget& budget,
                                                             Entry& entry) {
    entry.m_kind = image.GetKind();
    entry.m_info.m_nMachine = image.Machine();
    entry.m_info.m_optFoundIn = step;
    entry.m_info.m_bWineBuiltin = image.IsWineBuiltin();
    // A system profile's image is made of its records, not read from the
    // system's file: it says nothing of the file's mitigations.
    if (step != FoundIn::System) entry.m_info.m_optSecurity = CSecurityReader::Read(image);
    CImportTable::DescriptorList list = CImportTable::ReadDescriptors(image, budget);
    entry.m_info.m_vecDiagnostics = std::move(list.m_vecDiagnostics);
    if (keepImports) {
        entry.m_vecImports.reserve(list.m_vecItems.size());
        for (const CImportTable::Descriptor& d : list.m_vecItems)
            entry.m_vecImports.push_back(Import{d.m_strName, CFileProbe::ToUpper(d.m_strName)});
    }
    return std::move(list.m_vecItems);
}

CModuleCache::PreRead CModuleCache::Read(std::string path, bool keepImports) {
    PreRead out;
    CImageView::OpenResult why;
    std::optional<CImageView> image = CImageView::Open(path, &why);
    Entry& entry = out.m_entry;
    if (image) {
        ReadBudget budget = ReadBudget::ForFile(image->FileSize());
        FillFrom(*image, FoundIn::GivenPath, keepImports, budget, entry);
        entry.m_info.m_strPath = path;
        out.m_bKeyed = out.m_bRead = true;
    } else if (why.m_eError != CImageView::Error::NotPe) {
        entry.m_info.m_strReason = kReasonNotFound;
    } else {
        entry.m_info.m_strReason = CModuleLocator::NotPeReason(path, why.m_strDetail);
        out.m_bKeyed = true;
    }
    out.m_strPath = std::move(path);
    return out;
}

size_t CModuleCache::Adopt(PreRead read) {
    if (auto known = m_mapByPath.find(read.m_strPath); known != m_mapByPath.end())
        return known->second;
    if (read.m_bRead) ++m_nFilesRead;
    const size_t e = Add(std::move(read.m_entry));
    if (read.m_bKeyed) m_mapByPath.emplace(std::move(read.m_strPath), e);
    return e;
}

size_t CModuleCache::File(const std::string& path, const Reader& read, const CImageView* opened) {
    if (auto known = m_mapByPath.find(path); known != m_mapByPath.end()) {
        if (read && m_vecEntries[known->second].m_kind) ReadAgain(path, read);
        return known->second;
    }
    // A file of the system profile searched (a WinSxS assembly's) is read
    // from its image, as OpenImage gives it.
    CSearchFolders* extra = m_locator.Extra();
    const bool inSystem = extra && extra->System() && extra->System()->Holds(path);
    // A bare file name is looked for as a module is (the current directory,
    // then "Path"); a path is the file itself, exactly as named.
    if (opened && !inSystem) return AddFile(path, FoundIn::GivenPath, *opened, read);
    if (!inSystem && path.find('/') == std::string::npos) return Resolve(path, nullptr, read);
    if (!inSystem && !read) return Adopt(Read(path, m_bKeepImports));
    CImageView::OpenResult why;
    std::optional<CImageView> image = OpenImage(path, &why);
    if (image) {
        const size_t e = AddFile(path, FoundIn::GivenPath, *image, read);
        if (inSystem) m_vecEntries[e].m_info.m_optSecurity.reset();  // a profile's image
        return e;
    }
    Entry entry;
    if (why.m_eError != CImageView::Error::NotPe) {
        entry.m_info.m_strReason = kReasonNotFound;
        return Add(std::move(entry));
    }
    entry.m_info.m_strReason = CModuleLocator::NotPeReason(path, why.m_strDetail);
    const size_t e = Add(std::move(entry));
    m_mapByPath.emplace(path, e);
    return e;
}

std::optional<CImageView> CModuleCache::OpenImage(const std::string& path,
                                                  CImageView::OpenResult* why) {
    // A module of a system profile is read from the image its record makes.
    if (CSearchFolders* extra = m_locator.Extra())
        if (CSystemProfile* system = extra->System(); system && system->Holds(path))
            return system->Open(path, why);
    return CImageView::Open(path, why);
}

void CModuleCache::ReadAgain(const std::string& path, const Reader& read) {
    if (std::optional<CImageView> image = OpenImage(path)) {
        ReadBudget budget = ReadBudget::ForFile(image->FileSize());
        CImportTable::DescriptorList descriptors = CImportTable::ReadDescriptors(*image, budget);
        read(*image, budget, descriptors.m_vecItems);
    }
}

size_t CModuleCache::Supplier(const std::string& name, const CImageView::Kind& kind,
                              const Reader& read, const std::string& importer) {
    std::string key = KindKey(CFileProbe::ToUpper(name), kind);
    // The loader asks the API-set schema before it searches any file.
    const CApiSetSchema* schema = nullptr;
    std::string schemaPath;
    CApiSetSchema::Result api;
    CSearchFolders* extra = m_locator.Extra();
    if (extra && CApiSetSchema::MayHold(name)) {
        schema = extra->Schema(kind, &schemaPath);
        if (schema) api = schema->Resolve(name, importer);
        if (api.m_bInSchema) key += "|" + api.m_strHost;
    }
    if (auto known = m_mapByKey.find(key); known != m_mapByKey.end()) return known->second;
    size_t e;
    if (api.m_bInSchema) {
        e = ApiSet(api.m_strHost, schemaPath, kind, read);
    } else if (CModuleLocator::IsPlainFileName(name)) {
        e = Resolve(name, &kind, read);
        ModuleInfo& info = m_vecEntries[e].m_info;
        if (schema && info.m_bApiSet) {
            // Checked against the schema: a name it lacks is no API set.
            info.m_bApiSet = false;
            info.m_strReason = "no API set of that name in " + schemaPath + ", and no file";
        }
    } else {
        // A name from an image is a file name, never a path to follow.
        Entry entry;
        entry.m_info.m_strReason = "not searched: the name is not a plain file name";
        e = Add(std::move(entry));
    }
    m_mapByKey.emplace(std::move(key), e);
    return e;
}

size_t CModuleCache::ApiSet(const std::string& host, const std::string& schemaPath,
                            const CImageView::Kind& kind, const Reader& read) {
    if (host.empty()) {
        Entry entry;
        entry.m_info.m_strReason = "an API set without a host in " + schemaPath;
        return Add(std::move(entry));
    }
    // Read as its host (what the caller reads, it reads of the host), and
    // with the host's status.
    Entry entry = m_vecEntries[Resolve(host, &kind, read)];
    entry.m_info.m_strHost = host;
    if (!entry.m_kind) {
        const std::string why =
            entry.m_info.m_strReason.empty() ? kReasonNotFound : entry.m_info.m_strReason;
        entry.m_info.m_strReason = "its host " + host + ": " + why;
    }
    return Add(std::move(entry));
}

size_t CModuleCache::Resolve(const std::string& nameOrPath, const CImageView::Kind* want,
                             const Reader& read) {
    // Each candidate is opened once, and one read before (as a tested file,
    // say) not at all. A PE image of another kind is passed over, as the
    // loader passes over a DLL of the wrong width or machine and searches on;
    // the first other file that opens as a regular, readable file ends the
    // search, whether or not it then loads (a file that is no PE image ends
    // the loader's search too).
    std::optional<CImageView> image;
    CImageView::OpenResult why;
    std::optional<size_t> known;
    struct PassedOver {
        std::string m_strPath;
        CImageView::Kind m_kind;
    };
    std::vector<PassedOver> passed;
    const auto test = [&](const std::string& path) {
        image.reset();
        known.reset();
        if (auto it = m_mapByPath.find(path); it != m_mapByPath.end()) {
            const Entry& file = m_vecEntries[it->second];
            if (want && file.m_kind && *file.m_kind != *want) {
                passed.push_back(PassedOver{path, *file.m_kind});
                return false;
            }
            known = it->second;
            return true;
        }
        image = OpenImage(path, &why);
        // A file that is there but cannot be opened ends the search as the
        // loader's does: it reports the error rather than look further.
        if (!image)
            return why.m_eError == CImageView::Error::NotPe ||
                   (why.m_eError == CImageView::Error::CannotOpen && why.m_bRegularFileThere);
        if (want && image->GetKind() != *want) {
            passed.push_back(PassedOver{path, image->GetKind()});
            image.reset();
            return false;
        }
        return true;
    };
    std::string note;
    std::optional<CModuleLocator::Hit> hit = m_locator.LocateWith(nameOrPath, test, want, &note);
    Entry entry;
    if (!hit) {
        if (!passed.empty()) {
            // Only files of another kind were found: the loader finds none.
            entry.m_info.m_nMachine = passed.front().m_kind.m_nMachine;
            std::string reason;
            for (const PassedOver& p : passed) {
                if (!reason.empty()) reason += "; ";
                reason += CModuleLocator::WrongKindReason(p.m_strPath, p.m_kind, *want);
            }
            entry.m_info.m_strReason = std::move(reason);
            return Add(std::move(entry));
        }
        entry.m_info.m_bApiSet = CModuleLocator::IsApiSetName(nameOrPath);
        if (!note.empty()) {
            entry.m_info.m_bApiSet = false;
            entry.m_info.m_strReason = std::move(note);
        } else {
            entry.m_info.m_strReason = entry.m_info.m_bApiSet ? kReasonApiSet : kReasonNotFound;
        }
        return Add(std::move(entry));
    }
    for (const PassedOver& p : passed) {
        if (!note.empty()) note += "; ";
        note += "passed over " + p.m_strPath + ": " + p.m_kind.Text();
    }
    const auto withNote = [&](size_t e) {
        if (m_vecEntries[e].m_info.m_strNote == note &&
            m_vecEntries[e].m_info.m_optFoundIn == hit->m_eStep)
            return e;
        // The same file, found with something else to say: an entry of its own.
        Entry copy = m_vecEntries[e];
        copy.m_info.m_strNote = note;
        copy.m_info.m_optFoundIn = hit->m_eStep;
        copy.m_info.m_strFoundInDetail = hit->m_strVariant;
        return Add(std::move(copy));
    };
    entry.m_info.m_optFoundIn = hit->m_eStep;
    entry.m_info.m_strFoundInDetail = hit->m_strVariant;
    if (known) {
        const Entry& file = m_vecEntries[*known];
        // A file found before that is no image: the same reason again.
        if (!file.m_kind) return *known;
        // Read before under another name: what the caller reads, it reads again.
        if (read) ReadAgain(hit->m_strPath, read);
        return withNote(*known);
    }
    if (!image) {
        entry.m_info.m_strReason =
            why.m_eError == CImageView::Error::CannotOpen
                ? "found " + hit->m_strPath + " but cannot read it: " + why.Describe()
                : CModuleLocator::NotPeReason(hit->m_strPath, why.m_strDetail);
        const size_t e = Add(std::move(entry));
        m_mapByPath.emplace(hit->m_strPath, e);
        return e;
    }
    const size_t e = AddFile(std::move(hit->m_strPath), hit->m_eStep, *image, read);
    m_vecEntries[e].m_info.m_strNote = std::move(note);
    m_vecEntries[e].m_info.m_strFoundInDetail = hit->m_strVariant;
    return e;
}

bool CModuleCache::Reaches(size_t root, const std::string& target,
                           const std::atomic<bool>* cancel) {
    if (target != m_strReachTarget) {
        m_strReachTarget = target;
        m_vecReach.clear();
    }
    const auto known = [&](size_t e) { return e < m_vecReach.size() ? m_vecReach[e] : int8_t{0}; };
    const auto learn = [&](size_t e, int8_t answer) {
        if (m_vecReach.size() <= e) m_vecReach.resize(m_vecEntries.size(), 0);
        m_vecReach[e] = answer;
    };
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    const auto importsTarget = [&](size_t e) {
        for (const Import& imp : m_vecEntries[e].m_vecImports)
            if (imp.m_strKey == target) return true;
        return false;
    };
    if (!m_vecEntries[root].m_kind) return false;

    // Depth first over the imports, each module once per question. A module
    // whose own walk ends without the target, and without meeting a module
    // whose answer was still open (one on the chain, in a cycle), never
    // reaches it. The walk keeps its own stack: the files decide how deep it
    // goes, and that must not decide the depth of the thread's stack.
    struct Frame {
        size_t m_nEntry;
        size_t m_nNext = 0;
        bool m_bTouched = false;  // met a module whose answer was open
    };
    std::vector<size_t> chain;  // the entries of every frame but the first
    const auto reached = [&] {
        for (size_t e : chain) learn(e, 1);
        return true;
    };
    if (importsTarget(root)) return reached();
    std::unordered_set<size_t> visited{root};
    std::vector<Frame> stack{Frame{root}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const Entry& entry = m_vecEntries[frame.m_nEntry];
        if (frame.m_nNext == entry.m_vecImports.size()) {
            const bool touched = frame.m_bTouched;
            const size_t e = frame.m_nEntry;
            stack.pop_back();
            if (stack.empty()) break;
            chain.pop_back();
            if (cancelled()) return false;
            if (touched)
                stack.back().m_bTouched = true;
            else
                learn(e, -1);
            continue;
        }
        const Import& imp = entry.m_vecImports[frame.m_nNext++];
        if (cancelled()) return false;
        const size_t s = Supplier(imp.m_strName, *entry.m_kind);
        const int8_t answer = known(s);
        if (answer < 0) continue;
        if (answer > 0) return reached();
        if (!visited.insert(s).second) {
            frame.m_bTouched = true;
            continue;
        }
        if (!m_vecEntries[s].m_kind) {
            learn(s, -1);
            continue;
        }
        chain.push_back(s);
        if (importsTarget(s)) return reached();
        stack.push_back(Frame{s});  // frame is not used after this
    }
    // The whole reach of root was walked without the target: none of it reaches it.
    if (cancelled()) return false;
    for (size_t e : visited) learn(e, -1);
    return false;
}
