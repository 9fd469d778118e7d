/*
 * Works out which files have to travel with a program, can copy them into a folder, and reports
 * the result as text or JSON. The constructor does the whole analysis and fills the lists; the
 * other methods read them. CopyTo hands the files to CopyOne, which returns what happened to each
 * instead of stopping at a failure, and WriteCopies or WriteJson print those results. The lists
 * hold module indexes and pointers into the graph, so the graph must outlive this object and stay
 * unchanged.
 */
#include "report/ship/ShipList.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_set>

#include "analysis/search/FileProbe.h"
#include "analysis/search/ModuleLocator.h"
#include "analysis/text/Demangler.h"
#include "analysis/text/NameText.h"
#include "report/AnalysisReport.h"
#include "report/JsonOut.h"
#include "report/ship/Redistributables.h"

namespace {

std::string Shown(const std::string& text) { return CNameText::Escaped(text); }

// A path that ends in a slash gives an empty name, so a folder's closing slash has to be cut off
// first.
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Closes its descriptor at the end of the scope, which covers the early returns. A copy of it
// would close the same number twice, so it must not be copied, and after a close by hand m_n has
// to be set to -1.
struct Fd {
    int m_n = -1;
    ~Fd() {
        if (m_n >= 0) ::close(m_n);
    }
};

// True when the two open files hold the same bytes.
bool SameBytes(int a, int b) {
    char bufA[65536], bufB[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(a, bufA, sizeof bufA, at);
        const ssize_t m = ::pread(b, bufB, sizeof bufB, at);
        // A read error or a difference in the bytes returned counts as different. In doubt the
        // result is therefore a refusal or a new copy, not a wrong "unchanged".
        if (n < 0 || m < 0 || n != m) return false;
        if (n == 0) return true;
        if (std::memcmp(bufA, bufB, static_cast<size_t>(n)) != 0) return false;
        at += n;
    }
}

// Writes the size bytes of in to out; empty on success, else why not. A
// file that is not size bytes long while it is read (it shrank or grew
// meanwhile) is not copied.
std::string CopyBytes(int in, int out, off_t size) {
    char buffer[65536];
    off_t at = 0;
    for (;;) {
        // Becomes 0 once size bytes are read. For a size of 70000 the rounds want 65536, then
        // 4464, then 0.
        const size_t want =
            static_cast<size_t>(std::min<off_t>(static_cast<off_t>(sizeof buffer), size - at));
        // One byte more is asked for at the end: there should be none.
        const ssize_t n = ::pread(in, buffer, want == 0 ? 1 : want, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        if (want == 0 && n == 0) return {};
        // Either the file ended early (n is 0) or there is a byte past the end (want is 0). A file
        // of 100 bytes that grew is reported as 101 of 100 bytes read.
        if (n == 0 || want == 0)
            return "the file changed while it was copied (" + std::to_string(at + n) + " of " +
                   std::to_string(size) + " bytes read)";
        // write may take fewer bytes than offered, so the rest is offered again until the buffer
        // is out.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return std::strerror(errno);
            done += w;
        }
        at += n;
    }
}

// The temporary files of copies are named so (short: a name of the longest
// length still fits beside it), and locked while they are written.
constexpr char kTempPrefix[] = ".ornavue-copy.";

// Removes what a run that was killed left in folder: temporary files that no
// run holds locked.
void RemoveLeftTemporaries(const std::string& folder) {
    std::error_code ec;
    // The error_code forms do not throw on a folder that cannot be listed; the loop just ends. An
    // empty folder name means the current one, which the iterator needs as ".".
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // sizeof counts the closing NUL, so the length is 15 - 1 + 6 = 20, the 6 being the
        // characters that mkstemp fills in. Names of another length are left alone.
        if (name.rfind(kTempPrefix, 0) != 0 || name.size() != sizeof kTempPrefix - 1 + 6) continue;
        Fd left;
        // O_NOFOLLOW refuses a link and O_NONBLOCK keeps a FIFO from holding up the run; fstat
        // then tells whether the opened file is a regular one.
        left.m_n = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (left.m_n < 0 || ::fstat(left.m_n, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A flock ends with the process that held it, so getting the lock at once means that no
        // run holds this file. A busy file fails without waiting and stays.
        if (::flock(left.m_n, LOCK_EX | LOCK_NB) == 0) ::unlink(it->path().c_str());
    }
}

}  // namespace

// These words serve both the text and the "action" member of the JSON, so a change shows in both.
// The switch has no default, which lets a compiler warn about an action without a word.
const char* CShipList::ActionText(Action action) {
    switch (action) {
        case Action::Copied:
            return "copied";
        case Action::Unchanged:
            return "unchanged";
        case Action::Replaced:
            return "replaced";
        case Action::Refused:
            return "refused";
        case Action::Failed:
            return "failed";
    }
    return "";
}

// Works in passes over the graph: what the program reaches, then the modules, the assemblies and
// the lacking functions. The first must stay in front, as the next two use its result. delay says
// whether delay-loaded modules count; without searchPath no other copy is looked for in place of a
// Wine builtin.
CShipList::CShipList(const CModuleGraph& graph, bool delay, const CSearchPath* searchPath)
    : m_graph(graph) {
    // A copy that may travel: of the program's kind, and no Wine builtin.
    const std::optional<CImageView::Kind> kind =
        graph.Modules().empty() ? std::nullopt : graph.Modules()[0].m_kind;
    // Tries the extra folders in their order, passing over those whose step is not shipped, and
    // takes the first fitting file. The item comes back with module 0, so the caller has to put in
    // the right index.
    const auto shippable = [&](const std::string& name) -> std::optional<Item> {
        if (!searchPath || !searchPath->m_pExtra || !kind) return std::nullopt;
        CFileProbe probe;
        for (const CSearchFolders::Folder& f : searchPath->m_pExtra->For(*kind)) {
            if (!IsShippedStep(f.m_eStep)) continue;
            const std::optional<std::string> path = probe.Find(f.m_strDir, name);
            if (!path) continue;
            std::optional<CImageView> copy = CImageView::Open(*path);
            // A file that cannot be opened as an image, has another kind or is a builtin does not
            // end the search; a later folder may hold a fitting copy.
            if (copy && copy->GetKind() == *kind && !copy->IsWineBuiltin())
                return Item{0, *path, f.m_eStep};
        }
        return std::nullopt;
    };
    const auto& modules = graph.Modules();
    // What the program itself brings: the modules it reaches through modules
    // outside the Windows system. A system module's own imports are the
    // system's (Wine's user32 imports a zlib1.dll that Windows' does not),
    // whatever they are.
    std::vector<bool> reached(modules.size(), false);
    if (!modules.empty()) reached[0] = true;
    std::vector<size_t> todo{0};
    while (!modules.empty() && !todo.empty()) {
        const size_t m = todo.back();
        todo.pop_back();
        // A system module stays marked as reached, but the walk does not go on through it. Module
        // 0, the program, is exempt, or a program that counts as a system module would bring
        // nothing along.
        if (m != 0 && IsSystemModule(modules[m].m_info)) continue;
        for (size_t e : modules[m].m_vecEdges) {
            const CModuleGraph::Edge& edge = graph.Edges()[e];
            // Skipped before the mark is set, so that the same module can still be reached over
            // another edge.
            if (!delay && edge.m_eKind == CModuleGraph::EdgeKind::DelayLoad) continue;
            if (reached[edge.m_nSupplier]) continue;
            reached[edge.m_nSupplier] = true;
            todo.push_back(edge.m_nSupplier);
        }
    }
    // Starts at 1 because module 0 is the program, which is not listed as its own companion.
    for (size_t m = 1; m < modules.size(); ++m) {
        if (!delay && !graph.IsLoadTime(m)) continue;
        const ModuleInfo& info = modules[m].m_info;
        if (info.m_bApiSet || info.m_bFramework) continue;  // Windows (or .NET) provides it
        if (info.m_strPath.empty()) {
            m_vecMissing.push_back(m);
            continue;
        }
        if (!info.m_optFoundIn || !reached[m]) continue;
        const std::string name = BaseName(info.m_strPath);
        // Looked up by the name of the file found, not by the name in the import.
        const char* install = CRedistributables::InstalledBy(name);
        if (info.m_bWineBuiltin) {
            // Runs only under Wine: never shipped. Windows provides it
            // unless it is a redistributable, which ships from elsewhere
            // if it can.
            if (!install) continue;
            // The builtin's own path is of no use here, so a copy is sought by the module's name.
            // If there is one, the item has a path and step that differ from its module's;
            // WriteText and WriteJson compare the steps to notice this.
            if (std::optional<Item> other = shippable(modules[m].m_strName)) {
                other->m_nModule = m;
                m_vecItems.push_back(std::move(*other));
            } else {
                m_vecRedistributables.push_back(Redistributable{m, info.m_strPath, install});
            }
            continue;
        }
        // A file from a shipped step travels as it is. One found elsewhere travels only when the
        // table lists it, since Windows would not bring it.
        if (IsShippedStep(*info.m_optFoundIn) || install)
            m_vecItems.push_back(Item{m, info.m_strPath, *info.m_optFoundIn});
    }
    // The side-by-side assemblies of what travels: a private one found beside
    // the program goes with it, as its folder; one not found is missing.
    const std::string& programFolder = graph.ProgramFolder();
    // Several modules can name the same assembly. Found ones are told apart by the path of their
    // manifest, missing ones by their identity in upper case, so that a difference in case does
    // not list one twice.
    std::unordered_set<std::string> assemblyFolders, missingAssemblies;
    for (size_t m = 0; m < modules.size(); ++m) {
        // The same cut as in the walk above: a reached system module does not bring its assemblies
        // along, while the program's own count.
        if (!reached[m] || (m != 0 && IsSystemModule(modules[m].m_info))) continue;
        if (!delay && !graph.IsLoadTime(m)) continue;
        for (const SxsAssembly& a : modules[m].m_info.m_vecAssemblies) {
            if (a.Missing()) {
                if (missingAssemblies.insert(CFileProbe::ToUpper(a.Identity())).second)
                    m_vecMissingAssemblies.push_back(&a);
                continue;
            }
            // The insert comes last, so a manifest is recorded only for an assembly that is really
            // taken.
            if (!a.Found() || a.m_bShared || !assemblyFolders.insert(a.m_strManifest).second)
                continue;
            Assembly item{&a, {}, {}};
            // The closing slash is cut off before BaseName: "/app/Foo/" becomes "/app/Foo" and
            // then "Foo/". An assembly in the program's own folder keeps an empty subfolder, and
            // its files go beside the program.
            if (a.m_strFolder != programFolder && a.m_strFolder.size() > 1) {
                const std::string folder = a.m_strFolder.substr(0, a.m_strFolder.size() - 1);
                item.m_strSubfolder = BaseName(folder) + "/";
            }
            // The manifest goes first. The search by path below then keeps it, or a file named
            // twice, from being added again.
            item.m_vecFiles.push_back(a.m_strManifest);
            CFileProbe probe;
            for (const std::string& file : a.m_vecFiles) {
                // Other names are left out, so the search stays in the assembly's own folder.
                if (!CModuleLocator::IsPlainFileName(file)) continue;
                const std::optional<std::string> path = probe.Find(a.m_strFolder, file);
                if (path && std::find(item.m_vecFiles.begin(), item.m_vecFiles.end(), *path) ==
                                item.m_vecFiles.end())
                    item.m_vecFiles.push_back(*path);
            }
            m_vecAssemblies.push_back(std::move(item));
        }
    }

    // The functions the shipped program still lacks, on the edges that count.
    FunctionInfo row;
    for (const CModuleGraph::Edge& edge : graph.Edges()) {
        // Without delay an edge is dropped for its own kind, and also when its importer is not a
        // load-time module: what such a module lacks does not matter then.
        if (!delay && (edge.m_eKind == CModuleGraph::EdgeKind::DelayLoad ||
                       !graph.IsLoadTime(edge.m_nImporter)))
            continue;
        // A supplier that was not found is reported as a missing module; listing its functions too
        // would repeat that.
        if (modules[edge.m_nSupplier].m_info.m_strPath.empty()) continue;
        for (size_t i = 0; i < edge.m_arrRows.size(); ++i) {
            if (!edge.m_arrRows.IsMissing(i)) continue;
            // An import without a name has "N/A" in its row and is shown as "ordinal 12" instead.
            edge.m_arrRows.Get(i, row);
            m_vecMissingFunctions.push_back(MissingFunction{edge.m_nImporter, edge.m_nSupplier,
                                                            row.m_strFunctionName != "N/A"
                                                                ? row.m_strFunctionName
                                                                : "ordinal " + row.m_strOrdinal});
        }
    }
}

// folder must be empty or end in a slash, since names are appended to it directly. The action
// begins as Copied and is changed on the way, so reaching the end without an error leaves Copied
// or Replaced. Errors are returned in the Copy, not thrown.
CShipList::Copy CShipList::CopyOne(const std::string& path, const std::string& folder, bool force) {
    Copy copy{BaseName(path), path, {}, Action::Copied, {}};
    copy.m_strTo = folder + copy.m_strName;
    const auto fail = [&](const std::string& why) {
        copy.m_eAction = Action::Failed;
        copy.m_strError = why;
    };
    Fd in;
    // O_NONBLOCK keeps the open from waiting at a FIFO. fstat then judges the opened file itself,
    // which is the one read below, whatever the path names by then.
    in.m_n = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat from {};
    if (in.m_n < 0 || ::fstat(in.m_n, &from) != 0 || !S_ISREG(from.st_mode)) {
        fail(in.m_n < 0 ? std::strerror(errno) : "not a regular file");
        return copy;
    }
    struct stat to {};
    // lstat looks at the name itself: a link counts as being there even when its target is gone,
    // and it is judged as a link, not as its target.
    const bool exists = ::lstat(copy.m_strTo.c_str(), &to) == 0;
    if (exists) {
        // Not even force replaces a folder.
        if (S_ISDIR(to.st_mode)) {
            fail("a folder of that name is there");
            return copy;
        }
        bool same = false;
        if (S_ISREG(to.st_mode)) {
            // Only a regular file is opened: never a link, FIFO or device.
            Fd there;
            there.m_n = ::open(copy.m_strTo.c_str(),
                               O_RDONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            // Equal device and inode mean one file, as when the target folder is the source's own;
            // it needs no reading and must not be replaced by itself. Otherwise the contents are
            // read only when the sizes agree.
            same = (to.st_dev == from.st_dev && to.st_ino == from.st_ino) ||
                   (there.m_n >= 0 && to.st_size == from.st_size && SameBytes(in.m_n, there.m_n));
        }
        if (same) {
            copy.m_eAction = Action::Unchanged;
            return copy;
        }
        if (!force) {
            copy.m_eAction = Action::Refused;
            copy.m_strError = S_ISREG(to.st_mode) ? "a different file of that name is there"
                                                  : "something that is not a regular file is there";
            return copy;
        }
        copy.m_eAction = Action::Replaced;
    }
    // Written to a new file beside it, then renamed into place: a link
    // there is replaced, never written through, and nothing is left half
    // written.
    std::string temp = folder + kTempPrefix + "XXXXXX";
    Fd out;
    // mkstemp creates a new file and writes its name into temp, which the rename and the unlink
    // below rely on. It lies in the target folder because rename works within one file system
    // only.
    out.m_n = ::mkstemp(temp.data());
    if (out.m_n < 0) {
        fail(std::strerror(errno));
        return copy;
    }
    // Locked while it is written: another run leaves it alone.
    ::flock(out.m_n, LOCK_EX | LOCK_NB);
    std::string why = CopyBytes(in.m_n, out.m_n, from.st_size);
    struct stat after {};
    // CopyBytes has checked the length; the modification time also catches a file that was
    // rewritten at the same length during the copy.
    if (why.empty() && (::fstat(in.m_n, &after) != 0 || after.st_size != from.st_size ||
                        after.st_mtim.tv_sec != from.st_mtim.tv_sec ||
                        after.st_mtim.tv_nsec != from.st_mtim.tv_nsec))
        why = "the file changed while it was copied";
    // mkstemp makes a file for its owner alone, so the source's permission bits are put on,
    // without set-user-ID and the like. The owner can read and write in any case: 0444 becomes
    // 0644.
    if (why.empty() && ::fchmod(out.m_n, (from.st_mode & 0777) | 0600) != 0)
        why = std::strerror(errno);
    // Done before the rename: in the other order, a power loss could leave the final name on a
    // file whose data had not reached the disk.
    if (why.empty() && ::fsync(out.m_n) != 0) why = std::strerror(errno);
    if (why.empty()) {
        // Without force, a file that appeared meanwhile is not replaced.
        const int renamed = exists ? ::rename(temp.c_str(), copy.m_strTo.c_str())
                                   : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD,
                                                 copy.m_strTo.c_str(), RENAME_NOREPLACE);
        // A name taken since the lstat makes renameat2 fail with EEXIST, so such a copy ends as
        // Failed and not as Refused.
        if (renamed != 0) why = std::strerror(errno);
    }
    // The steps above run only while why is empty, so it holds the first error. Failed then
    // overwrites Replaced, and the file that was to be replaced is still in its place.
    if (!why.empty()) {
        ::unlink(temp.c_str());
        fail(why);
    }
    // Closed last: the lock is held until the file has its place.
    ::close(out.m_n);
    // Otherwise the destructor would close this number a second time, when it may already belong
    // to another file.
    out.m_n = -1;
    return copy;
}

// Returns one Copy for each file, the items first and then the assemblies' files, even when the
// folder could not be made.
std::vector<CShipList::Copy> CShipList::CopyTo(const std::string& dir, bool force) const {
    std::vector<Copy> copies;
    std::error_code ec;
    // A folder that cannot be made fails every copy, with the reason.
    std::filesystem::create_directories(dir, ec);
    const std::string made = ec ? ec.message() : std::string();
    // CopyOne appends names directly, so "out" has to become "out/".
    const std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    // Done before the first copy, while this call has no temporary files of its own there.
    if (made.empty()) RemoveLeftTemporaries(folder);
    const auto copy = [&](const std::string& path, const std::string& into,
                          const std::string& why) {
        // A reason known beforehand is recorded without touching the file, so the caller still
        // gets a result for it.
        if (why.empty())
            copies.push_back(CopyOne(path, into, force));
        else
            copies.push_back(
                Copy{BaseName(path), path, into + BaseName(path), Action::Failed, why});
    };
    for (const Item& item : m_vecItems) copy(item.m_strPath, folder, made);
    // A private assembly keeps its place: beside the program, or its folder.
    for (const Assembly& a : m_vecAssemblies) {
        // Starts from the main folder's error. A subfolder that cannot be made fails the files of
        // its own assembly, and the others go on.
        std::string why = made;
        if (why.empty() && !a.m_strSubfolder.empty()) {
            std::filesystem::create_directories(folder + a.m_strSubfolder, ec);
            if (ec) why = ec.message();
        }
        for (const std::string& path : a.m_vecFiles) copy(path, folder + a.m_strSubfolder, why);
    }
    return copies;
}

void CShipList::WriteText(std::ostream& out) const {
    const auto& modules = m_graph.Modules();
    // The module's full label is right only if the item comes from the step where the module was
    // found. A copy that takes a builtin's place shows the text of its own step.
    for (const Item& item : m_vecItems)
        out << Shown(modules[item.m_nModule].m_strName) << " => " << Shown(item.m_strPath) << "  ("
            << (modules[item.m_nModule].m_info.m_optFoundIn == item.m_eFoundIn
                    ? FoundInLabel(modules[item.m_nModule].m_info)
                    : std::string(FoundInText(item.m_eFoundIn)))
            << ")\n";
    for (const Assembly& a : m_vecAssemblies) {
        out << CAnalysisReport::AssemblyLabel(*a.m_pAssembly) << " => "
            << Shown(a.m_pAssembly->m_strFolder) << "  (private assembly:";
        for (size_t i = 0; i < a.m_vecFiles.size(); ++i)
            out << (i ? ", " : " ") << Shown(BaseName(a.m_vecFiles[i]));
        out << ")\n";
    }
    for (size_t m : m_vecMissing) {
        const ModuleInfo& info = modules[m].m_info;
        out << Shown(modules[m].m_strName) << " => not found" << CAnalysisReport::ReasonNote(info)
            << "\n";
    }
    WriteProblems(out);
}

// The common end of WriteText and WriteCopies. Modules not found are left to those two, which word
// them differently: "x.dll => not found" and "missing x.dll".
void CShipList::WriteProblems(std::ostream& out) const {
    const auto& modules = m_graph.Modules();
    for (const SxsAssembly* a : m_vecMissingAssemblies)
        out << CAnalysisReport::AssemblyLabel(*a) << " => " << Shown(a->m_strError) << "\n";
    // The runtime is noted on module 0 alone, and the test for an empty graph has to come before
    // that index.
    if (!modules.empty() && !modules[0].m_info.m_strRuntimeMissing.empty())
        out << CAnalysisReport::kRuntimeName << " => not found ("
            << Shown(modules[0].m_info.m_strRuntimeMissing) << ")\n";
    for (const Redistributable& r : m_vecRedistributables) {
        out << Shown(modules[r.m_nModule].m_strName) << " => redistributable: install "
            << r.m_strInstall << " (only Wine's builtin was found: " << Shown(r.m_strPath);
        // Null for a row without a verb, such as zlib1.dll; the hint is then left out, as a null
        // pointer must not be streamed.
        if (const char* verb = CRedistributables::WinetricksVerb(BaseName(r.m_strPath)))
            out << "; into a Wine prefix: winetricks " << verb;
        out << ")\n";
    }
    for (const MissingFunction& f : m_vecMissingFunctions) {
        out << "missing function " << Shown(f.m_strFunction);
        const std::string undecorated =
            m_bDemangle ? CDemangler::Undecorate(f.m_strFunction) : std::string();
        // Empty when demangling is off or gives no result; the name then stands without brackets.
        if (!undecorated.empty()) out << " (" << Shown(undecorated) << ")";
        out << " in " << Shown(modules[f.m_nSupplier].m_strName) << " (imported by "
            << Shown(modules[f.m_nImporter].m_strName) << ")\n";
    }
}

void CShipList::WriteCopies(std::ostream& out, const std::vector<Copy>& copies) const {
    for (const Copy& c : copies) {
        out << ActionText(c.m_eAction) << " " << Shown(c.m_strTo);
        if (c.m_eAction == Action::Copied || c.m_eAction == Action::Replaced)
            out << " (from " << Shown(c.m_strFrom) << ")";
        if (c.m_eAction == Action::Unchanged) out << " (already the same file)";
        // Written without Shown, since CopyOne and CopyTo fill it with system messages or fixed
        // words, not with names.
        if (!c.m_strError.empty()) out << ": " << c.m_strError;
        if (c.m_eAction == Action::Refused) out << " (--force replaces it)";
        out << "\n";
    }
    for (size_t m : m_vecMissing)
        out << "missing " << Shown(m_graph.Modules()[m].m_strName)
            << CAnalysisReport::ReasonNote(m_graph.Modules()[m].m_info) << "\n";
    WriteProblems(out);
}

void CShipList::WriteJson(std::ostream& out, const std::string& file, const std::string& copyTo,
                          const std::vector<Copy>* copies) const {
    const auto& modules = m_graph.Modules();
    CJsonOut json(out);
    json.StartObject();
    json.Text("file", file);
    json.Key("ship");
    json.StartArray();
    for (const Item& item : m_vecItems) {
        json.StartObject();
        json.Text("name", modules[item.m_nModule].m_strName);
        json.Text("path", item.m_strPath);
        json.Text("found_in", FoundInKey(item.m_eFoundIn));
        const ModuleInfo& info = modules[item.m_nModule].m_info;
        // The detail describes where the module was found, so it would be wrong for a copy taken
        // from another step.
        if (info.m_optFoundIn == item.m_eFoundIn && !info.m_strFoundInDetail.empty())
            json.Text(FoundInDetailKey(info), info.m_strFoundInDetail);
        json.EndObject();
    }
    json.EndArray();
    json.Key("missing");
    json.StartArray();
    for (size_t m : m_vecMissing) {
        json.StartObject();
        json.Text("name", modules[m].m_strName);
        json.Text("reason", modules[m].m_info.m_strReason);
        json.EndObject();
    }
    // Assemblies and the runtime share the "missing" array with the modules. They carry a "kind"
    // member and modules do not, which is how a reader tells them apart.
    for (const SxsAssembly* a : m_vecMissingAssemblies) {
        json.StartObject();
        json.Text("name", a->Identity());
        json.Text("reason", a->m_strError);
        json.Text("kind", "assembly");
        json.EndObject();
    }
    if (!modules.empty() && !modules[0].m_info.m_strRuntimeMissing.empty()) {
        json.StartObject();
        json.Text("name", CAnalysisReport::kRuntimeName);
        json.Text("reason", modules[0].m_info.m_strRuntimeMissing);
        json.Text("kind", "runtime");
        json.EndObject();
    }
    json.EndArray();
    json.Key("assemblies");
    json.StartArray();
    for (const Assembly& a : m_vecAssemblies) {
        json.StartObject();
        json.Text("name", a.m_pAssembly->m_strName);
        json.Text("version", a.m_pAssembly->m_strVersion);
        json.Text("folder", a.m_pAssembly->m_strFolder);
        // Relative to the target folder, and empty for an assembly that goes beside the program.
        // "files" holds the source paths, the manifest first.
        json.Text("to", a.m_strSubfolder);
        json.TextArray("files", a.m_vecFiles);
        json.EndObject();
    }
    json.EndArray();
    json.Key("missing_functions");
    json.StartArray();
    for (const MissingFunction& f : m_vecMissingFunctions) {
        json.StartObject();
        json.Text("dll", modules[f.m_nSupplier].m_strName);
        json.Text("function", f.m_strFunction);
        if (m_bDemangle) {
            const std::string undecorated = CDemangler::Undecorate(f.m_strFunction);
            if (!undecorated.empty()) json.Text("undecorated", undecorated);
        }
        json.Text("importer", modules[f.m_nImporter].m_strName);
        json.EndObject();
    }
    json.EndArray();
    json.Key("redistributables");
    json.StartArray();
    for (const Redistributable& r : m_vecRedistributables) {
        json.StartObject();
        json.Text("name", modules[r.m_nModule].m_strName);
        json.Text("path", r.m_strPath);
        json.Text("install", r.m_strInstall);
        if (const char* verb = CRedistributables::WinetricksVerb(BaseName(r.m_strPath)))
            json.Text("winetricks", verb);
        json.EndObject();
    }
    json.EndArray();
    // Null means that no copying was asked for, and both members are left out; an empty vector
    // still gives "copy_to" and an empty array.
    if (copies) {
        json.Text("copy_to", copyTo);
        json.Key("copies");
        json.StartArray();
        for (const Copy& c : *copies) {
            json.StartObject();
            json.Text("name", c.m_strName);
            json.Text("from", c.m_strFrom);
            json.Text("to", c.m_strTo);
            json.Text("action", ActionText(c.m_eAction));
            if (!c.m_strError.empty()) json.Text("error", c.m_strError);
            json.EndObject();
        }
        json.EndArray();
    }
    json.EndObject();
}
