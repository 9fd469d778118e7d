// ornavue-cli: the module analysis for scripts and terminals.

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "analysis/assembly/SideBySide.h"
#include "analysis/graph/DependencyAnalyzer.h"
#include "analysis/graph/MingwChoice.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "analysis/pe/ImageView.h"
#include "analysis/search/SearchFolders.h"
#include "analysis/text/NameText.h"
#include "analysis/text/TextList.h"
#include "batch/BatchRunner.h"
#include "cli/BuildCommit.h"
#include "folder/FolderIndex.h"
#include "folder/FolderScanner.h"
#include "host/ProcessEnvironment.h"
#include "index/AbiCheck.h"
#include "index/ArchiveIndex.h"
#include "index/IndexQuestions.h"
#include "index/IndexRecordMaker.h"
#include "index/system/IndexSystemProfile.h"
#include "index/system/SystemMaker.h"
#include "report/AnalysisReport.h"
#include "report/DotReport.h"
#include "report/GraphReport.h"
#include "report/JsonOut.h"
#include "report/ReportWriter.h"
#include "report/SystemsReport.h"
#include "report/index/DependentsReport.h"
#include "report/index/IndexReport.h"
#include "report/index/RecordJson.h"
#include "report/ship/ShipList.h"

namespace {

constexpr int kExitAllFound = 0;
constexpr int kExitSomethingMissing = 1;
constexpr int kExitUsage = 2;

// Writes what a report put in standard output out, and says so when it
// could not (a full disk, a closed pipe): a report cut short is no report.
int Finished(int rc) {
    // errno still tells why the first write that failed did.
    std::cout.flush();
    const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
    if (!failed) return rc;
    const int error = errno;
    std::cerr << "ornavue-cli: the report could not be written"
              << (error ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    return kExitUsage;
}

// --depends-on: the files of a folder that depend on a DLL (DLL!FUNCTION: on
// a function of it); with an index, the question is asked of the index.
int FindDependents(const std::string& target, const std::string& folder, bool folderGiven,
                   const std::string& pattern, const CSearchPath& searchPath, bool json,
                   CArchiveIndex* index, const std::string& indexPath) {
    const size_t bang = target.find('!');
    CFolderScanner::Request request{target.substr(0, bang), folder, pattern, searchPath};
    if (bang != std::string::npos) request.m_strFunction = target.substr(bang + 1);
    if (bang != std::string::npos && request.m_strFunction.empty()) {
        std::cerr << "ornavue-cli: --depends-on " << CNameText::Escaped(target)
                  << ": no function after '!'\n";
        return kExitUsage;
    }
    CFolderScanner::Result result;
    if (index) {
        const std::string key =
            folderGiven ? CArchiveIndex::FolderKey(searchPath.m_strCurrentDirectory, folder)
                        : std::string();
        if (!folderGiven) request.m_strFolder.clear();
        result = CFolderScanner::Ask(*index, request, key);
    } else {
        result = CFolderScanner::Scan(request);
    }
    if (!result.m_strFolderError.empty()) {
        std::cerr << "ornavue-cli: " << CNameText::Escaped(folder) << ": "
                  << result.m_strFolderError << "\n";
        return kExitUsage;
    }
    CDependentsReport report(request, result);
    if (index) report.SetIndex(indexPath);
    if (json)
        report.WriteJson(std::cout);
    else
        report.WriteText(std::cout);
    return Finished(result.m_vecRows.empty() ? kExitSomethingMissing : kExitAllFound);
}

// The record of a DLL given to --abi-check, or why there is none.
std::optional<IndexRecord> DllRecord(const std::string& path, const CSearchPath& searchPath) {
    const std::string absolute =
        CArchiveIndex::AbsolutePath(searchPath.m_strCurrentDirectory, path);
    IndexRecord record = CIndexRecordMaker(searchPath, {}).Make(absolute);
    if (!record.m_strError.empty()) {
        std::cerr << "ornavue-cli: " << CNameText::Escaped(path) << ": " << record.m_strError
                  << "\n";
        return std::nullopt;
    }
    return record;
}

// --abi-check OLD NEW: what NEW drops or changes, and who imports it (of the
// index, or of a folder scan).
int AbiCheck(const std::string& oldPath, const std::string& newPath, CArchiveIndex& index,
             const CSearchPath& searchPath, bool json) {
    const std::optional<IndexRecord> oldDll = DllRecord(oldPath, searchPath);
    const std::optional<IndexRecord> newDll =
        oldDll ? DllRecord(newPath, searchPath) : std::nullopt;
    if (!oldDll || !newDll) return kExitUsage;
    CIndexReport::AbiAnswer answer;
    answer.m_strOld = oldPath;
    answer.m_strNew = newPath;
    answer.m_strDll = oldDll->m_strPath.substr(oldDll->m_strPath.rfind('/') + 1);
    answer.m_vecChanges = CAbiCheck::Compare(*oldDll, *newDll);
    std::map<std::string, size_t> byName;
    std::map<uint32_t, size_t> byOrdinal;
    for (size_t i = 0; i < answer.m_vecChanges.size(); ++i) {
        const CAbiCheck::Change& c = answer.m_vecChanges[i];
        const bool ordinalBreaks = c.m_eKind != CAbiCheck::Change::Kind::ForwarderChanged;
        // A name still there (at another ordinal) is found by its importers.
        if (!c.m_strName.empty() && c.m_eKind != CAbiCheck::Change::Kind::OrdinalMoved)
            byName.emplace(c.m_strName, i);
        if (ordinalBreaks) byOrdinal.emplace(c.m_nOldOrdinal, i);
    }
    std::vector<std::string> names;
    for (const auto& [name, i] : byName) names.push_back(name);
    std::vector<uint32_t> ordinals;
    for (const auto& [ordinal, i] : byOrdinal) ordinals.push_back(ordinal);
    for (CIndexQuestions::Importer& imp : CIndexQuestions(index).ImportersOf(
             CArchiveIndex::DllKey(answer.m_strDll), names, ordinals)) {
        const size_t change =
            imp.m_optOrdinal ? byOrdinal.at(*imp.m_optOrdinal) : byName.at(imp.m_strFunction);
        answer.m_vecImporters.emplace_back(std::move(imp), change);
    }
    CIndexReport::WriteAbi(std::cout, json, answer);
    // A forwarder that leads elsewhere is shown with its importers; what
    // breaks is an export or an ordinal that is gone or stands for another.
    bool breaks = false;
    for (const auto& [imp, change] : answer.m_vecImporters)
        if (answer.m_vecChanges[change].m_eKind != CAbiCheck::Change::Kind::ForwarderChanged)
            breaks = true;
    return Finished(breaks ? kExitSomethingMissing : kExitAllFound);
}

// --load FILE: the index records of a JSON Lines shard, stored. A line that
// is no record is said and passed over.
bool LoadLines(CArchiveIndex& index, const std::string& file, size_t& loaded, size_t& refused) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "ornavue-cli: --load " << CNameText::Escaped(file) << ": "
                  << std::strerror(errno) << "\n";
        return false;
    }
    // A record holds at most 65,536 exports and the imports of a module:
    // far less than this, which bounds what a hostile line can take.
    constexpr size_t kMaxLine = size_t{64} << 20;
    std::string line;
    size_t number = 0;
    if (!index.Begin()) {
        std::cerr << "ornavue-cli: --load: " << index.LastError() << "\n";
        return false;
    }
    index.BeginBulk();  // into an empty index: its lookup indexes made at the end
    while (in) {
        line.clear();
        bool tooLong = false;
        for (char c; in.get(c) && c != '\n';) {
            if (line.size() < kMaxLine)
                line += c;
            else
                tooLong = true;
        }
        ++number;
        if (line.empty() && !tooLong) continue;
        std::string error;
        const std::optional<IndexRecord> record =
            tooLong ? std::nullopt : CRecordJson::Read(line, error);
        if (tooLong) error = "longer than 64 MiB";
        if (!record) {
            if (refused++ < 10)
                std::cerr << "ornavue-cli: --load " << CNameText::Escaped(file) << " line "
                          << number << ": " << error << "; passed over\n";
            continue;
        }
        if (record->Gone() ? !index.Remove(record->m_strPath) : !index.Put(*record)) {
            std::cerr << "ornavue-cli: " << index.LastError() << "\n";
            return false;
        }
        ++loaded;
    }
    if (in.bad()) {
        std::cerr << "ornavue-cli: --load " << CNameText::Escaped(file) << ": reading failed\n";
        return false;
    }
    return index.EndBulk() && index.Commit();
}

// What one FILE's report is: the ship list, or a report of CReportWriter.
struct Form {
    bool m_bShip = false;
    bool m_bForce = false;
    bool m_bDelay = false;
    bool m_bManaged = false;
    std::string m_strCopyTo;
    CReportWriter::Options m_report;
};

// The report of file under searchPath, written to out; its exit status.
int WriteForm(std::ostream& out, const std::string& file, CSearchPath searchPath,
              const Form& form) {
    // With more than one MinGW thread model installed, the one the program needs.
    searchPath = CMingwChoice::Choose(file, searchPath);
    if (!form.m_bShip) {
        const int rc = CReportWriter::Write(out, file, searchPath, form.m_report);
        return rc == 0 ? kExitAllFound : rc;
    }
    CModuleGraphBuilder graphBuilder(searchPath);
    graphBuilder.SetExportRows(false);  // none is shown
    graphBuilder.SetManaged(form.m_bManaged);
    graphBuilder.SetSideBySide(CSideBySide::For(searchPath), true);
    const CModuleGraph graph = graphBuilder.Build(file, form.m_bDelay);
    CShipList shipList(graph, form.m_bDelay, &searchPath);
    shipList.SetDemangle(form.m_report.m_bDemangle);
    const std::string& copyTo = form.m_strCopyTo;
    std::vector<CShipList::Copy> copies;
    if (!copyTo.empty()) copies = shipList.CopyTo(copyTo, form.m_bForce);
    if (form.m_report.m_bJson)
        shipList.WriteJson(out, file, copyTo, copyTo.empty() ? nullptr : &copies);
    else if (copyTo.empty())
        shipList.WriteText(out);
    else
        shipList.WriteCopies(out, copies);
    bool ok = shipList.Missing().empty() && graph.Verdict() == CModuleGraph::kVerdictAllFound;
    for (const CShipList::Copy& c : copies)
        if (c.m_eAction == CShipList::Action::Refused || c.m_eAction == CShipList::Action::Failed)
            ok = false;
    return ok ? kExitAllFound : kExitSomethingMissing;
}

// --index P.db --system WINDOWS_FOLDER: a profile of that system.
int MakeSystem(CArchiveIndex& index, const std::string& indexPath, const std::string& windows,
               const std::string& currentDir, unsigned jobs) {
    const CSystemMaker::Result made =
        CSystemMaker::Make(index, windows, currentDir, CBatchRunner::StoreInto(index, jobs));
    for (const std::string& warning : made.m_vecWarnings)
        std::cerr << "ornavue-cli: --system: " << CNameText::Escaped(warning) << "\n";
    if (!made.m_strError.empty()) {
        std::cerr << "ornavue-cli: --system " << CNameText::Escaped(made.m_strError) << "\n";
        return kExitUsage;
    }
    {
        CJsonOut line(std::cout, true);
        line.StartObject();
        line.Text("index", indexPath);
        line.Text("system", made.m_system.m_strRoot);
        line.Key("folders");
        line.StartArray();
        for (size_t i = 0; i < made.m_system.m_vecFolders.size(); ++i) {
            const CArchiveIndex::System::Folder& f = made.m_system.m_vecFolders[i];
            line.StartObject();
            line.Text("folder", f.m_strFolder);
            line.Text("role", f.m_strRole);
            line.Text("kind", f.m_strKind);
            line.Text("machine", f.m_strMachine);
            line.Uint64("modules", made.m_vecModules[i]);
            line.Uint64("api_set_schema_version", f.m_nApiSetVersion);
            line.Uint64("api_sets", f.m_vecApiSets.size());
            line.EndObject();
        }
        line.EndArray();
        line.Uint64("known_dlls", made.m_system.m_vecKnownDlls.size());
        line.Uint64("read", made.m_stored.m_nRead);
        line.Uint64("unchanged", made.m_stored.m_nUnchanged);
        line.Uint64("removed", made.m_stored.m_nRemoved);
        line.EndObject();
    }
    return Finished(kExitAllFound);
}

// A limit of address space (ulimit -v), and the malloc arenas the process
// shares under it.
struct AddressSpace {
    uint64_t m_nLimit = 0;  // bytes; 0: no limit
    int m_nArenas = 0;
};

// Under a limit of address space, each thread's malloc arena reserves 64 MiB
// of it and its stack 8 MiB: a batch's workers would soon find none left and
// fall back to one mapping per allocation, a thousand times slower. Such a
// process shares fewer arenas (one a GiB) and has smaller stacks.
AddressSpace FitAddressSpaceLimit() {
    AddressSpace space;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return space;
    space.m_nLimit = limit.rlim_cur;
    const rlim_t gib = rlim_t{1} << 30;
    space.m_nArenas = static_cast<int>(std::clamp<rlim_t>(limit.rlim_cur / gib, 1, 8));
    ::mallopt(M_ARENA_MAX, space.m_nArenas);
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return space;
    if (::pthread_attr_setstacksize(&attr, size_t{2} << 20) == 0)
        ::pthread_setattr_default_np(&attr);
    ::pthread_attr_destroy(&attr);
    return space;
}

}  // namespace

int Main(int argc, char** argv);

int main(int argc, char** argv) {
    // A report that needs more memory than there is ends with a message, not
    // an abort.
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        std::cerr << "\nornavue-cli: not enough memory for this report\n";
        return kExitUsage;
    }
}

int Main(int argc, char** argv) {
    // The reports are written in large pieces: straight to the stream's own
    // buffer, not through C's.
    std::ios::sync_with_stdio(false);
    const AddressSpace space = FitAddressSpaceLimit();
    // --search, --wine[=PREFIX] and --mingw[=...] are taken out first: the
    // last two have values only when joined with '='.
    std::vector<std::string> args(argv + 1, argv + argc);
    CSearchFolders::Options folders;
    std::string argError;
    if (!CProcessEnvironment::TakeSearchArguments(args, folders, argError)) {
        std::cerr << "ornavue-cli: " << CNameText::Escaped(argError) << "\n";
        return kExitUsage;
    }
    CLI::App app{
        "Lists the DLLs a Windows module (.exe, .dll, .ocx; 32-bit PE32 or 64-bit PE32+) "
        "imports, where each one is found, and whether every function imported by name is "
        "exported there. Nothing is run.\n\n"
        "Suppliers are searched in the module's own folder, the current directory, then the "
        "directories of the \"Path\" environment variable (separated by ';'). As the loader "
        "does, a file that is not of the module's kind (machine and width, such as a 32-bit x86 "
        "DLL for a 64-bit x64 program) is passed over and the search goes on; the first file of "
        "the module's kind is the supplier. When only files of another kind are found, or the "
        "first file found is not a PE image or cannot be read, the supplier is not loadable "
        "(status 3) and the report says why. A name such as api-ms-win-*.dll or "
        "ext-ms-*.dll that no file is found for is an API set, which Windows resolves to a "
        "module of its own (status 4): it is not missing, and its imports are not checked.\n\n"
        "Exit status: 0 when every supplier was found and exports every name imported by name, "
        "1 when a supplier or a function is missing, 2 on a usage error or a file that cannot be "
        "read as a PE image.\n\n"
        "With --depends-on DLL, lists instead the files of --folder (matching --pattern) that "
        "depend on DLL, directly or through the modules they import (searched in that folder, "
        "the current directory, then \"Path\"; each file through modules of its own kind). "
        "Names compare without regard to case; spaces in DLL are ignored. Exit status then: 0 "
        "when some file depends on DLL, 1 when none does, 2 when the folder cannot be read.",
        "ornavue-cli"};
    app.set_version_flag("--version", std::string("ornavue-cli ") + ORNAVUE_VERSION + " (commit " +
                                          ORNAVUE_COMMIT + ")");
    std::string file;
    std::vector<std::string> files;
    bool json = false;
    bool batch = false, unordered = false, hash = false, nulSeparated = false;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    std::string color = "auto";
    bool recursive = false, list = false, missing = false, demangle = false, delay = false,
         managed = false;
    bool ship = false, force = false, unusedFlag = false, dot = false, reduce = false;
    bool verifySignature = false;
    std::string trustFile;
    std::string copyTo, unusedDir;
    std::string dependsOn, folder = ".", pattern = "*.exe";
    auto* fileOption =
        app.add_option("FILE", files, "the module to analyse (with --batch: any number, or -)");
    auto* batchOption = app.add_flag(
        "--batch", batch,
        "analyse many files: the FILEs, or with - one path a line on standard input (-0: "
        "separated by NUL bytes, for names that hold a new line); print one JSON object a line "
        "(JSON Lines) for each, in input order: the object --json gives (or --recursive's, "
        "--list's, --missing's), with \"size\" and \"mtime\" (seconds) after \"file\"; a file "
        "that cannot be read or is no module gives {\"file\", \"size\", \"mtime\", "
        "\"error\"} and the run goes on. Exit status 1 when any file had something missing or "
        "could not be read as a module, 2 when the run itself could not read its input or write "
        "its output");
    auto* jobsOption =
        app.add_option("--jobs", jobs, "with --batch: worker threads (default: the cores)")
            ->check(CLI::Range(1u, 1024u))
            ->needs(batchOption);
    app.add_flag("--unordered", unordered, "with --batch: each line as soon as its file is done")
        ->needs(batchOption);
    app.add_flag("--hash", hash, "with --batch: add \"sha256\", the whole file's (it is read)")
        ->needs(batchOption);
    app.add_flag("-0,--null", nulSeparated,
                 "with --batch: the paths on standard input are separated by NUL bytes")
        ->needs(batchOption);
    std::string indexPath, whoExports;
    std::vector<std::string> loadFiles, mergeShards, abiCheck;
    bool indexLines = false;
    auto* indexOption = app.add_option(
        "--index", indexPath,
        "DB: an archive index (one SQLite file, made when missing or empty; any other file "
        "that is no index is refused). With --batch, each file's record goes into it instead of "
        "a line (a file whose size, modification time, ctime and inode it holds already is not "
        "read again; one it holds in a folder of the batch's files that is gone is removed; the "
        "suppliers the files resolve to are read too, once each; a file that imports one read "
        "again, gone or new is judged again), committed in batches (another run writing it is "
        "waited for, up to 10 minutes), and one line says {\"index\", \"files\", \"read\", "
        "\"unchanged\", \"removed\", \"errors\", \"reached\", \"rejudged\"}; with "
        "--depends-on, --who-exports, --missing or --abi-check, the question is answered from it "
        "(read only when it cannot be written)");
    app.add_option("--load", loadFiles,
                   "with --index: store the records of a JSON Lines file made by --batch "
                   "--index-lines (may be given again)")
        ->needs(indexOption);
    app.add_option("--merge", mergeShards,
                   "with --index: take in every file of these indexes (shards made elsewhere); a "
                   "file both hold is the shard's afterwards")
        ->needs(indexOption);
    app.add_flag("--index-lines", indexLines,
                 "with --batch: print each file's index record as its line instead (for --load)")
        ->needs(batchOption);
    std::string systemFolder;
    std::vector<std::string> againstPaths;
    auto* systemOption =
        app.add_option(
               "--system", systemFolder,
               "WINDOWS_FOLDER: with --index, make the index a profile of that Windows system (a "
               "virtual machine's disk, a copied Windows folder): the modules of its System32 and "
               "SysWOW64 folders (names and numbers: exports, forwarders, imports, versions), each "
               "folder's machine and API-set schema, the KnownDLLs list of its registry hive "
               "System32/config/SYSTEM, and the assemblies of its WinSxS store; prints one line "
               "{\"index\", \"system\", \"folders\", "
               "\"known_dlls\", \"read\", \"unchanged\", \"removed\"}")
            ->needs(indexOption);
    app.add_option("--against", againstPaths,
                   "P.db: analyse as if the Windows system of this profile (made with --system) "
                   "were the one searched: its modules are found \"in system P.db\" where the "
                   "loader searches its system folders (a DLL of its KnownDLLs list always "
                   "there), imports are checked against their recorded exports and forwarders, "
                   "API sets resolve through its schema, and --ship never ships them. Stands in "
                   "for --wine. Given again: one verdict per system (text: a section each, "
                   "headed \"System P.db\"; JSON: {\"systems\": [{\"profile\", ...}]}); exit "
                   "1 when any system lacks something")
        ->allow_extra_args(false);
    auto* whoOption = app.add_option("--who-exports", whoExports,
                                     "with --index: list the files that export this function")
                          ->needs(indexOption);
    auto* abiOption =
        app.add_option("--abi-check", abiCheck,
                       "OLD NEW: list the exports of the DLL OLD that its new build NEW lacks (by "
                       "name or ordinal), the ordinals that stand for another function, the "
                       "forwarders that changed, and every import of them: of the --index, or of "
                       "the files of --folder (matching --pattern, default *.exe,*.dll,*.ocx) and "
                       "the modules they reach; exit 1 when an import breaks")
            ->expected(2);
    auto* dependsOption = app.add_option(
        "--depends-on", dependsOn,
        "list the files of --folder that depend on this DLL instead; DLL!FUNCTION (or DLL!#N): "
        "on that function of it, imported directly, through a module that forwards it, or through "
        "the modules they import, by edges of every kind (each row with the kinds of its ways: "
        "text in parentheses, JSON \"kind\")");
    auto* folderOption = app.add_option(
        "--folder", folder,
        "with --depends-on: the folder whose files are tested (default: .; with --index: the "
        "whole index)");
    auto* patternOption = app.add_option(
        "--pattern", pattern,
        "with --depends-on: file patterns, separated by commas, tested in turn (default: *.exe)");
    auto* jsonOption = app.add_flag(
        "--json", json,
        "print JSON: {\"file\", \"tree\": {\"name\", \"children\": [{\"name\", \"status\", "
        "\"children\"}]}, \"modules\": {NAME: {\"path\", \"status\", \"reason\", \"machine\", "
        "\"found_in\", \"exports\", \"imports\"}}} (\"reason\" for status 3, \"machine\" when the "
        "file was read, \"found_in\" when it was found: module_folder, current_directory, path, "
        "search, wine or mingw, or with --against system, and then \"system\": the "
        "profile's name); "
        "a row is {\"count\", \"ordinal\", \"hint\", \"name\", \"entry_point\", \"missing\"}, "
        "with \"resolved_name\" on an import by ordinal that resolves to a named export; "
        "status 1 found, 2 function missing, 3 file not found, 4 API set; a text that is not UTF-8 "
        "is "
        "written with U+FFFD for each bad byte, and its bytes in hexadecimal in a KEY_hex member");
    auto* recursiveOption = app.add_flag(
        "--recursive", recursive,
        "print the whole dependency tree: every module under each importer, at every "
        "level, its imports at its shallowest place (breadth first, ties in tree order); "
        "its other places are marked \"(see above)\" or \"(see below)\", one that closes "
        "a cycle \"(cycle)\"; past a depth of 64 a line is indented no further and "
        "begins with \"[depth N]\")");
    auto* listOption = app.add_flag(
        "--list", list,
        "print each module of the whole graph once: NAME => PATH, or NAME => not found "
        "(REASON); after each module (the program's own at the top), each side-by-side assembly "
        "its "
        "manifest depends on: NAME VERSION (side-by-side) => FOLDER, or where it was not found "
        "(exit 1), or \"not checked: no WinSxS store searched\"; with --wine, a .NET program's "
        "run time (Wine Mono) first: \".NET run time => FOLDER\" or \"=> not found (WHY)\" (exit "
        "1)");
    auto* missingOption =
        app.add_flag("--missing", missing,
                     "print only what is missing anywhere in the graph: each module not found "
                     "once, by its shortest chain of importers; each importer that lacks functions "
                     "from a supplier, by the shortest chain to the importer and then the "
                     "supplier, with those functions (a chain of more than 24 names shows its "
                     "first and last 12 around \"... N more ...\"); exit 1 when anything is "
                     "missing. With --json, these "
                     "print {\"file\", \"tree\" (nested, \"children\" at every level, "
                     "\"repeated\" or \"cycle\" where a module comes again, \"deeper\" at a depth "
                     "of 64, below which the tree is not nested), \"modules\", \"edges\": "
                     "[{\"importer\", \"supplier\", \"kind\", \"status\", \"imports\"}]}, or with "
                     "--missing alone {\"file\", \"missing\": [{\"chain\" (cut as the text is, "
                     "with {\"more\": N} where it is), \"depth\", \"importer\", \"supplier\", "
                     "\"status\", \"kind\", \"counts\", \"reason\", \"functions\"}]}. With --index "
                     "and no FILE: every "
                     "import in the index that does not resolve, with the file that imports it");
    auto* delayOption = app.add_flag(
        "--delay", delay,
        "with --recursive, --list, --missing or --ship: add the delay-load imports (marked "
        "\"(delay-load)\"; what they miss does not change the exit status)");
    auto* managedOption = app.add_flag(
        "--managed", managed,
        "with --recursive, --list, --missing or --ship: add a .NET assembly's references, the "
        "assemblies it references (edges of kind \"managed\", probed for in the global "
        "assembly cache of the --wine prefix, the program's folder and --search folders; a "
        "framework assembly found nowhere is \"framework assembly, not checked\") and the DLLs "
        "its P/Invoke declarations call (\"pinvoke\", each function checked as the run time "
        "binds it, with its A/W and stdcall-decorated spellings); what they miss then counts "
        "for the exit status");
    auto* dotOption = app.add_flag(
        "--dot", dot,
        "with --recursive or --list: write the whole graph as Graphviz DOT, a node per module "
        "(coloured by status: green found, amber a function missing, red not loadable, grey "
        "dashed an API set or a framework assembly) and an edge per edge (solid load-time, dashed "
        "delay-load, dotted "
        "forward, bold managed, tapered P/Invoke; red where something is missing): ornavue-cli "
        "--recursive --dot FILE | dot "
        "-Tsvg > graph.svg");
    auto* reduceOption = app.add_flag(
        "--reduce", reduce,
        "with --dot: leave out each edge whose supplier its importer also reaches through "
        "other modules (the transitive reduction), for a readable picture of a large graph");
    auto* verifyOption = app.add_flag(
        "--verify-signature", verifySignature,
        "also compute each signed module's Authenticode digest (the whole file is read) and say "
        "whether it matches the signed one (\"digest matches\", or \"digest does not match: "
        "the file was changed after signing\"); without it the signer is shown, unverified");
    auto* trustOption =
        app.add_option("--trust", trustFile,
                       "CAFILE: verify each signature and its certificate chain against the root "
                       "certificates in CAFILE (PEM) alone: \"trusted\", or \"not trusted: WHY\"");
    auto* demangleOption = app.add_flag(
        "--demangle", demangle,
        "also show decorated C++ names (MSVC ?Foo@@YAXH@Z, Itanium _Z3fooi) undecorated, "
        "wherever function names are shown: beside the name in the text, as \"undecorated\" "
        "in JSON");
    // Taken out of the arguments above; here for --help.
    app.add_option("--search", unusedDir,
                   "DIR: also search this folder, after \"Path\" (may be given again)");
    app.add_flag("--wine", unusedFlag,
                 "--wine[=PREFIX]: also search the Wine prefix (PREFIX, else $WINEPREFIX, else "
                 "~/.wine): drive_c/windows/system32 for 64-bit modules, syswow64 for 32-bit ones "
                 "in a 64-bit prefix; then the installed Wine's own PE modules of that "
                 "architecture (such as /usr/lib/x86_64-linux-gnu/wine/x86_64-windows). With "
                 "a Windows system searched (--wine, --wine-modules, --against), a FILE given "
                 "without a folder has the current directory as its folder, searched first");
    app.add_flag("--wine-modules", unusedFlag,
                 "search the installed Wine's own PE modules as the Windows system, without a "
                 "Wine prefix (as --wine does when there is none, but with no warning about it); "
                 "which folders were searched is said on standard error");
    app.add_flag("--mingw", unusedFlag,
                 "--mingw[=TRIPLET|SYSROOT]: also search the runtime DLL folders of the MinGW "
                 "cross toolchain of the module's architecture (i686-w64-mingw32 for x86, "
                 "x86_64-w64-mingw32 for x64), or of the one named, as its gcc reports them; "
                 "with a path, that sysroot's bin and lib. Modules found there are shipped "
                 "(--ship), those of Wine are not. With a driver per thread model installed "
                 "(TRIPLET-gcc-posix, TRIPLET-gcc-win32), the one whose DLLs lack the fewest "
                 "functions the program imports from them at start is taken (the default driver's "
                 "on a tie); --mingw=DRIVER forces one");
    auto* shipOption = app.add_flag(
        "--ship", ship,
        "list, once each, the DLLs that must travel with FILE: those of its load-time "
        "graph (and delay-load, with --delay) found in its folder, the current "
        "directory, \"Path\", --search folders or MinGW that it reaches through modules "
        "outside the Windows system, not those of the system (Wine's, a prefix's, a "
        "profile's, API sets) nor what only they import (but the redistributables Wine "
        "carries and Windows lacks; a Wine builtin is never shipped); each private "
        "side-by-side assembly beside it, with its manifest; then the ones not found "
        "(modules, assemblies, a .NET run time), the redistributables to install (with the "
        "winetricks verb that installs each into a Wine prefix) and each function still "
        "missing. Exit 1 when any of them is missing. "
        "JSON: {\"file\", \"ship\": [{\"name\", \"path\", \"found_in\", \"mingw_variant\"}], "
        "\"missing\": [{\"name\", \"reason\", \"kind\" (assembly or runtime)}], "
        "\"assemblies\": [{\"name\", \"version\", \"folder\", \"to\", \"files\"}], "
        "\"missing_functions\": [{\"dll\", "
        "\"function\", \"importer\"}], \"redistributables\": [{\"name\", \"path\", "
        "\"install\", \"winetricks\"}], \"copy_to\", \"copies\": [{\"name\", \"from\", \"to\", "
        "\"action\", \"error\"}]}");
    auto* copyOption = app.add_option(
        "--copy-to", copyTo,
        "with --ship: copy them into this folder (made when missing); a file there with the same "
        "bytes is left alone, a different one is kept unless --force; exit 1 when any copy is "
        "refused or fails");
    app.add_flag("--force", force,
                 "with --copy-to: replace a different file of the same name (written beside it "
                 "and renamed into place, never through a link)")
        ->needs(copyOption);
    auto* colorOption =
        app.add_option("--color", color,
                       "the one-level text report: draw missing imports in red: auto (on a "
                       "terminal), always, never")
            ->check(CLI::IsMember({"auto", "always", "never"}));
    // What each combination would ignore is refused, naming both options.
    for (CLI::Option* graphForm : {recursiveOption, listOption, missingOption}) {
        graphForm->excludes(shipOption);
        graphForm->excludes(dependsOption);
        graphForm->excludes(colorOption);
    }
    for (CLI::Option* other : {shipOption, copyOption, delayOption, managedOption, demangleOption,
                               colorOption, fileOption})
        dependsOption->excludes(other);
    shipOption->excludes(colorOption);
    jsonOption->excludes(colorOption);
    copyOption->needs(shipOption);
    verifyOption->excludes(shipOption);
    trustOption->excludes(shipOption);
    dependsOption->excludes(trustOption);
    dependsOption->excludes(verifyOption);
    dotOption->excludes(jsonOption);
    dotOption->excludes(missingOption);
    dotOption->excludes(demangleOption);
    reduceOption->needs(dotOption);
    // One question at a time.
    abiOption->excludes(dependsOption);
    whoOption->excludes(dependsOption);
    whoOption->excludes(abiOption);
    for (CLI::Option* other : {abiOption, whoOption, dependsOption, batchOption, fileOption})
        systemOption->excludes(other);
    for (CLI::Option* question : {abiOption, whoOption}) {
        question->excludes(batchOption);
        question->excludes(fileOption);
    }
    app.footer(
        "Examples:\n  ornavue-cli --json build/fixtures/app.exe\n"
        "  ornavue-cli --depends-on beta.dll --folder build/fixtures --pattern "
        "'*.exe,*.dll,*.ocx'");
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        // The message may hold what was typed: escaped.
        std::cerr << "ornavue-cli: " << CNameText::Escaped(e.what())
                  << "\nRun with --help for more information.\n";
        return kExitUsage;
    }
    if (batch) {
        for (CLI::Option* other : {dotOption, colorOption})
            if (other->count() > 0) {
                std::cerr << "ornavue-cli: --batch excludes " << other->get_name() << "\n";
                return kExitUsage;
            }
    }
    if (!batch && files.size() > 1) {
        std::cerr << "ornavue-cli: one FILE at a time (more with --batch)\n";
        return kExitUsage;
    }
    if (!files.empty()) file = files.front();
    if (dot && !recursive && !list) {
        std::cerr << "ornavue-cli: --dot needs --recursive or --list\n";
        return kExitUsage;
    }
    if (managed && !recursive && !list && !missing && !ship) {
        std::cerr << "ornavue-cli: --managed needs --recursive, --list, --missing or --ship\n";
        return kExitUsage;
    }
    if (delay && !recursive && !list && !missing && !ship) {
        std::cerr << "ornavue-cli: --delay needs --recursive, --list, --missing or --ship\n";
        return kExitUsage;
    }

    // The current directory and "Path" are read here, once; the added
    // folders are worked out for a kind when it is first needed.
    CSearchPath searchPath = CProcessEnvironment::SearchPath();
    // Folder names, option values and what a compiler printed: escaped.
    const auto warnLine = [](const std::string& line) {
        std::cerr << "ornavue-cli: " << CNameText::Escaped(line) << "\n";
    };
    // --against: the Windows systems searched are these profiles'.
    std::vector<std::shared_ptr<CIndexSystemProfile>> profiles;
    for (const std::string& path : againstPaths) {
        std::string why;
        std::shared_ptr<CIndexSystemProfile> profile = CIndexSystemProfile::Open(path, why);
        if (!profile) {
            std::cerr << "ornavue-cli: --against " << CNameText::Escaped(path) << ": "
                      << CNameText::Escaped(why) << "\n";
            return kExitUsage;
        }
        profiles.push_back(std::move(profile));
    }
    if (!profiles.empty() && folders.m_optWine) {
        std::cerr << "ornavue-cli: --against stands in for the system folders of --wine: not "
                     "both\n";
        return kExitUsage;
    }
    if (profiles.size() > 1 &&
        (batch || dependsOption->count() > 0 || abiOption->count() > 0 || !copyTo.empty())) {
        std::cerr << "ornavue-cli: more than one --against is for the report of one FILE (not "
                     "--batch, --depends-on, --abi-check or --copy-to)\n";
        return kExitUsage;
    }
    if (profiles.size() == 1) folders.m_pSystem = profiles.front();
    if (!folders.IsEmpty())
        searchPath.m_pExtra = std::make_shared<CSearchFolders>(folders, warnLine);
    const bool folderGiven = folderOption->count() > 0;
    if ((folderGiven || patternOption->count() > 0) && dependsOption->count() == 0 &&
        abiOption->count() == 0) {
        std::cerr << "ornavue-cli: --folder and --pattern need --depends-on or --abi-check\n";
        return kExitUsage;
    }
    std::unique_ptr<CArchiveIndex> index;
    if (indexOption->count() > 0) {
        std::string why;
        index = CArchiveIndex::Open(indexPath, why);
        if (!index) {
            std::cerr << "ornavue-cli: " << CNameText::Escaped(indexPath) << ": " << why << "\n";
            return kExitUsage;
        }
        size_t loaded = 0, refused = 0;
        for (const std::string& lines : loadFiles)
            if (!LoadLines(*index, lines, loaded, refused)) return kExitUsage;
        for (const std::string& shard : mergeShards) {
            std::string error;
            if (!index->Merge(shard, error)) {
                std::cerr << "ornavue-cli: --merge " << CNameText::Escaped(shard) << ": " << error
                          << "\n";
                return kExitUsage;
            }
        }
        if (!loadFiles.empty() || !mergeShards.empty()) {
            {
                CJsonOut line(std::cout, true);
                line.StartObject();
                line.Text("index", indexPath);
                line.Uint64("files", index->FileCount());
                line.Uint64("loaded", loaded);
                line.Uint64("refused", refused);
                line.Uint64("merged", mergeShards.size());
                line.EndObject();
            }
            const bool more = batch || dependsOption->count() || whoOption->count() ||
                              abiOption->count() || missing;
            if (!more) return Finished(refused ? kExitSomethingMissing : kExitAllFound);
        }
    }
    if (systemOption->count() > 0)
        return MakeSystem(*index, indexPath, systemFolder, searchPath.m_strCurrentDirectory, jobs);
    if (!dependsOn.empty() || dependsOption->count() > 0)
        return FindDependents(dependsOn, folder, folderGiven, pattern, searchPath, json,
                              index.get(), indexPath);
    if (whoOption->count() > 0) {
        const std::vector<CIndexQuestions::Exporter> rows =
            CIndexQuestions(*index).WhoExports(whoExports);
        CIndexReport::WriteWhoExports(std::cout, json, indexPath, whoExports, rows);
        return Finished(rows.empty() ? kExitSomethingMissing : kExitAllFound);
    }
    if (abiOption->count() > 0) {
        if (index) return AbiCheck(abiCheck[0], abiCheck[1], *index, searchPath, json);
        if (!folderGiven) {
            std::cerr << "ornavue-cli: --abi-check needs --index or --folder\n";
            return kExitUsage;
        }
        const std::string dir = WithSlash(folder);
        std::string why;
        std::vector<std::string> paths = CFolderListings::ListMatching(
            dir, patternOption->count() ? pattern : "*.exe,*.dll,*.ocx", &why);
        // A folder that cannot be read is said, as --depends-on says it, not
        // taken for one whose files break nothing.
        if (!why.empty()) {
            std::cerr << "ornavue-cli: " << CNameText::Escaped(folder) << ": " << why << "\n";
            return kExitUsage;
        }
        for (std::string& name : paths) name = dir + name;
        const std::unique_ptr<CArchiveIndex> scanned = CFolderIndex::Build(paths, searchPath, why);
        if (!scanned) {
            std::cerr << "ornavue-cli: " << why << "\n";
            return kExitUsage;
        }
        return AbiCheck(abiCheck[0], abiCheck[1], *scanned, searchPath, json);
    }
    if (index && missing && !batch) {
        if (!files.empty()) {
            std::cerr << "ornavue-cli: --index --missing asks the index; FILE is not used\n";
            return kExitUsage;
        }
        CIndexQuestions questions(*index);
        const auto rows = questions.Missing();
        const auto notModules = questions.NotModules();
        CIndexReport::WriteMissing(std::cout, json, indexPath, rows, notModules);
        return Finished(rows.empty() && notModules.empty() ? kExitAllFound : kExitSomethingMissing);
    }
    if (index && !batch) {
        std::cerr << "ornavue-cli: --index needs --batch, --load, --merge or a question "
                     "(--depends-on, --who-exports, --missing, --abi-check)\n";
        return kExitUsage;
    }
    if (batch) {
        CBatchRunner::Options options;
        options.m_nJobs = jobs;
        options.m_bOrdered = !unordered;
        options.m_bHash = hash;
        options.m_report.m_bRecursive = recursive;
        options.m_report.m_bList = list;
        options.m_report.m_bMissing = missing;
        options.m_report.m_bDelay = delay;
        options.m_report.m_bManaged = managed;
        options.m_report.m_bDemangle = demangle;
        options.m_report.m_bVerifySignature = verifySignature;
        options.m_report.m_strTrustFile = trustFile;
        options.m_pIndex = index.get();
        options.m_bIndexLines = indexLines;
        if (index && indexLines) {
            std::cerr << "ornavue-cli: --index-lines prints the records --index would store: "
                         "not both\n";
            return kExitUsage;
        }
        const bool fromInput = nulSeparated || (files.size() == 1 && files[0] == "-");
        if (!fromInput && files.empty()) {
            std::cerr << "ornavue-cli: --batch needs FILEs, or - for paths on standard input\n";
            return kExitUsage;
        }
        size_t at = 0;
        bool inputFailed = false;
        const auto next = [&](std::string& path) {
            if (!fromInput) {
                if (at == files.size()) return false;
                path = files[at++];
                return true;
            }
            // An empty NUL-separated record is a path that is not there: it
            // gets its line, so that the input's records and the output's
            // lines stay one for one (an index has nothing to record of it).
            return CBatchRunner::NextPath(std::cin, nulSeparated, path, inputFailed,
                                          nulSeparated && !index);
        };
        // Under a limit, each worker needs room for the file it reads: as
        // many as fit (one for each 32 MiB), unless --jobs says otherwise.
        if (space.m_nLimit && jobsOption->count() == 0)
            jobs = static_cast<unsigned>(
                std::clamp<uint64_t>(space.m_nLimit / (uint64_t{32} << 20), 1, jobs));
        options.m_nJobs = jobs;
        // Workers that share few arenas wait for each other's allocations.
        if (space.m_nLimit && jobs > static_cast<unsigned>(space.m_nArenas))
            std::cerr << "ornavue-cli: --batch: the address space is limited to "
                      << (space.m_nLimit >> 20) << " MiB (ulimit -v): the " << jobs
                      << " workers share " << space.m_nArenas << " memory arena"
                      << (space.m_nArenas == 1 ? "" : "s")
                      << ", which makes the run slower than without the limit\n";
        const CBatchRunner::Result result = CBatchRunner(searchPath, options).Run(next, std::cout);
        if (!result.m_strRunError.empty()) {
            std::cerr << "ornavue-cli: --batch: " << result.m_strRunError << "\n";
            return kExitUsage;
        }
        if (!result.m_strIndexError.empty()) {
            std::cerr << "ornavue-cli: " << CNameText::Escaped(indexPath) << ": "
                      << result.m_strIndexError << "\n";
            return kExitUsage;
        }
        if (index) {
            CJsonOut line(std::cout, true);
            line.StartObject();
            line.Text("index", indexPath);
            line.Uint64("files", result.m_nRead + result.m_nUnchanged);
            line.Uint64("read", result.m_nRead);
            line.Uint64("unchanged", result.m_nUnchanged);
            line.Uint64("removed", result.m_nRemoved);
            line.Uint64("errors", result.m_nErrors);
            line.Uint64("reached", result.m_nReached);
            line.Uint64("rejudged", result.m_nRejudged);
            line.EndObject();
        }
        if (result.m_bOutputFailed || inputFailed) {
            std::cerr << "ornavue-cli: --batch: "
                      << (inputFailed ? "reading the paths failed" : "writing the lines failed")
                      << "\n";
            return kExitUsage;
        }
        return result.m_bSomethingMissing ? kExitSomethingMissing : kExitAllFound;
    }
    if (file.empty()) {
        std::cerr << "ornavue-cli: FILE is required (or --depends-on); see --help\n";
        return kExitUsage;
    }

    // The analysis itself reports nothing; say here why a file gives no image.
    CImageView::OpenResult why;
    const std::optional<CImageView> image = CImageView::Open(file, &why);
    if (!image) {
        std::cerr << "ornavue-cli: " << CNameText::Escaped(file) << ": " << why.Describe() << "\n";
        return kExitUsage;
    }
    // Wine's own modules as the Windows system: said once, as no prefix says it.
    if (folders.m_bWineModulesOnly)
        std::cerr << "ornavue-cli: Windows system searched: "
                  << CNameText::Escaped(searchPath.m_pExtra->SystemSearched(image->GetKind()))
                  << "\n";

    Form form;
    form.m_bShip = ship;
    form.m_bForce = force;
    form.m_bDelay = delay;
    form.m_bManaged = managed;
    form.m_strCopyTo = copyTo;
    CReportWriter::Options& options = form.m_report;
    options.m_bJson = json;
    options.m_bColor = color == "always" || (color == "auto" && ::isatty(STDOUT_FILENO));
    options.m_bRecursive = recursive;
    options.m_bList = list;
    options.m_bMissing = missing;
    options.m_bDelay = delay;
    options.m_bManaged = managed;
    options.m_bDemangle = demangle;
    options.m_bDot = dot;
    options.m_bReduce = reduce;
    options.m_bVerifySignature = verifySignature;
    options.m_strTrustFile = trustFile;
    if (profiles.size() < 2) return Finished(WriteForm(std::cout, file, searchPath, form));
    // One verdict per system: the form against each profile in turn.
    std::vector<CSystemsReport::Section> sections;
    int rc = kExitAllFound;
    for (const std::shared_ptr<CIndexSystemProfile>& profile : profiles) {
        CSearchFolders::Options each = folders;
        each.m_pSystem = profile;
        CSearchPath against = searchPath;
        against.m_pExtra = std::make_shared<CSearchFolders>(each, warnLine);
        std::ostringstream report;
        rc = std::max(rc, WriteForm(report, file, against, form));
        sections.push_back({profile->Name(), report.str()});
    }
    if (json)
        CSystemsReport::WriteJson(std::cout, sections);
    else
        CSystemsReport::WriteText(std::cout, sections);
    return Finished(rc);
}
