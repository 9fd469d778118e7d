/*
 * Unpacks an installer or archive into a private folder and reports whether its modules find what
 * they need there. Report probes the format, picks an unpacker, builds a search path that puts the
 * tree's folders before the user's, and then writes a ship list, batch lines or one verdict per
 * module. Run holds the text back until Report has returned and the private folder is gone. Paths
 * of the tree are shown relative to it, after the installer's name where a line is about one
 * module. The verdicts are worked out by several threads that share only a counter and a
 * preallocated result vector.
 */
#include "cli/forms/UnpackForm.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/assembly/SideBySide.h"
#include "analysis/graph/DependencyAnalyzer.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "analysis/pe/ImageView.h"
#include "analysis/search/SearchPath.h"
#include "analysis/text/NameText.h"
#include "cli/forms/ExitStatus.h"
#include "report/JsonOut.h"
#include "report/ship/Redistributables.h"
#include "report/ship/ShipList.h"
#include "unpack/InstalledTree.h"
#include "unpack/InstallerProbe.h"
#include "unpack/MsiUnpacker.h"
#include "unpack/PrivateFolder.h"
#include "unpack/ToolUnpacker.h"

namespace {

using Format = CInstallerProbe::Format;

// The upper limit for ZIP readers: 16 jobs still give 4, and 2 jobs give 2. Other formats are read
// by one.
constexpr unsigned kZipReaders = 4;

// text as a JSON string holds it, without the quotes.
std::string JsonText(const std::string& text) {
    std::ostringstream out;
    {
        // The value goes through the writer itself and is then cut out of the finished object, so
        // its escapes are those the writer makes.
        CJsonOut json(out, true);
        json.StartObject();
        json.Text("t", text);
        json.EndObject();
    }
    const std::string object = out.str();
    // The key holds no colon, so the first colon ends it, the next quote opens the value and the
    // last quote of the object closes it. From {"t":"a\"b"} this returns a\"b, with the inner
    // quote still escaped.
    const size_t colon = object.find(':');
    const size_t start = colon == std::string::npos ? colon : object.find('"', colon);
    const size_t end = object.rfind('"');
    if (start == std::string::npos || end <= start) return text;
    return object.substr(start + 1, end - start - 1);
}

// Writes the batch's line of each module of the tree, every path of the
// tree in them written FILE:INNER; the exit status.
int WriteBatch(std::ostream& report, const std::string& file, const std::string& tree,
               const std::vector<std::string>& files, const CSearchPath& searchPath,
               CBatchRunner::Options options, unsigned jobs) {
    std::vector<std::string> modules;
    // Files that do not open as an image are left out here, so the batch has no line for them.
    for (const std::string& inner : files)
        if (CImageView::Open(tree + inner)) modules.push_back(tree + inner);
    options.m_nJobs = jobs;
    // Collected in memory because the paths can be rewritten only once the lines are there; after
    // a run error none of them reach the report.
    std::ostringstream lines;
    const CBatchRunner::Result result = CBatchRunner(searchPath, options).Run(modules, lines);
    if (!result.m_strRunError.empty()) {
        std::cerr << "ornavue-cli: --batch: " << result.m_strRunError << "\n";
        return CExitStatus::kUsage;
    }
    // Both sides are escaped as JSON, since the lines hold escaped paths and a quote in the file
    // name would otherwise break them. For setup.exe, the tree's path in front of "bin/a.dll"
    // turns into "setup.exe:".
    const std::string from = JsonText(tree), to = JsonText(file + ":");
    std::string text = lines.str();
    std::string out;
    out.reserve(text.size());
    // One pass that copies the text between hits into out. The search goes on behind each hit in
    // the old text, so inserted names are not searched again; the pass with no hit copies the rest
    // and ends the loop.
    for (size_t at = 0;;) {
        const size_t hit = text.find(from, at);
        out.append(text, at, hit == std::string::npos ? std::string::npos : hit - at);
        if (hit == std::string::npos) break;
        out += to;
        at = hit + from.size();
    }
    report << out;
    return result.m_bSomethingMissing ? CExitStatus::kSomethingMissing : CExitStatus::kAllFound;
}

// A Visual C++ redistributable's installer in the tree ("vc_redist.x64.exe",
// "vcredist_x86.exe"), by its name as Microsoft names them: the machine it
// installs for, and whether it is of 2015 and later (vc_redist) or older.
struct Redist {
    std::string m_strInner;
    uint16_t m_nMachine = 0;
    bool m_bUniversal = false;  // vc_redist.*: the 2015-2022 run time
};

std::optional<Redist> RedistOf(const std::string& inner) {
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole string is taken as the
    // name.
    std::string name = inner.substr(inner.rfind('/') + 1);
    // The cast to unsigned char is needed: std::tolower is undefined for negative values, which a
    // plain char of a non-ASCII name can have.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool universal = name.rfind("vc_redist.", 0) == 0;
    if (!universal && name.rfind("vcredist_", 0) != 0) return std::nullopt;
    // 10 and 9 are the lengths of "vc_redist." and "vcredist_". The rest must match in full:
    // "VC_redist.x64.exe" leaves "x64.exe" and is taken, while "vc_redist.x64 (1).exe" is not.
    const std::string rest = name.substr(universal ? 10 : 9);
    uint16_t machine = 0;
    // These are the machine values of the PE header, so they can be compared with
    // CImageView::Machine(). 0 stands for a name that matched none.
    if (rest == "x64.exe") machine = 0x8664;
    if (rest == "x86.exe") machine = 0x14C;
    if (rest == "arm64.exe") machine = 0xAA64;
    if (!machine) return std::nullopt;
    return Redist{inner, machine, universal};
}

// The redistributable of the tree that installs the DLL called name for
// modules of machine, or null.
const Redist* ProvidedBy(const std::vector<Redist>& redists, const std::string& name,
                         uint16_t machine) {
    // A DLL without a verb is matched by no redistributable, whatever the tree holds.
    const char* verb = CRedistributables::WinetricksVerb(name);
    if (!verb) return nullptr;
    const std::string v = verb;
    for (const Redist& r : redists) {
        if (r.m_nMachine != machine) continue;
        // A vc_redist installer answers for "vcrun2022" alone. The name of an older one does not
        // tell its year, so it answers for the other verbs that begin with "vcrun20", such as
        // "vcrun2010". The pointer returned points into redists, which must not change while it is
        // in use.
        if (r.m_bUniversal ? v == "vcrun2022" : v.rfind("vcrun20", 0) == 0 && v != "vcrun2022")
            return &r;
    }
    return nullptr;
}

// --unpack --ship: what the modules of the tree need that the tree does not
// hold and Windows does not provide, a line each, with the modules that
// need it; the exit status.
int WriteShip(std::ostream& report, const std::string& file, const std::string& tree,
              const std::vector<std::string>& files, const CSearchPath& searchPath) {
    // Gathered in a pass of its own, since a module can come before the installer that provides
    // its DLL in path order.
    std::vector<Redist> redists;
    for (const std::string& inner : files)
        if (std::optional<Redist> r = RedistOf(inner)) redists.push_back(*r);
    // One line of the report: the wording, and the modules that need the DLL, which the set keeps
    // sorted and free of duplicates.
    struct Need {
        std::string m_strWhat;
        std::set<std::string> m_setBy;
    };
    std::map<std::string, Need> lacks, provided;  // by upper-cased name
    for (const std::string& inner : files) {
        const std::optional<CImageView> image = CImageView::Open(tree + inner);
        if (!image) continue;
        CModuleGraphBuilder builder(searchPath);
        builder.SetExportRows(false);
        // The builder is lent the image by pointer; image is declared before it and so outlives
        // it.
        builder.SetOpenedImage(&*image);
        builder.SetSideBySide(CSideBySide::For(searchPath), true);
        const CModuleGraph graph = builder.Build(tree + inner, false);
        const CShipList ship(graph, false, &searchPath);
        // Joins the needs of all modules by key: the first one fixes the wording, later ones only
        // add themselves. If a.exe and b.exe both lack foo.dll, one line comes out, "needed by
        // a.exe, b.exe".
        const auto note = [&](std::map<std::string, Need>& into, const std::string& name,
                              const std::string& what) {
            Need& need = into[CDependencyAnalyzer::ModuleKey(name)];
            if (need.m_strWhat.empty()) need.m_strWhat = name + what;
            need.m_setBy.insert(inner);
        };
        // The machine of the module that needs the DLL, so an x64 redistributable does not count
        // for an x86 module.
        const uint16_t machine = image->Machine();
        for (const size_t m : ship.Missing()) {
            const std::string& name = graph.Modules()[m].m_strName;
            if (const Redist* r = ProvidedBy(redists, name, machine))
                note(provided, name, ": provided by the installer's " + r->m_strInner);
            else
                note(lacks, name, ": not found");
        }
        for (const CShipList::Redistributable& r : ship.Redistributables()) {
            const std::string& name = graph.Modules()[r.m_nModule].m_strName;
            if (const Redist* by = ProvidedBy(redists, name, machine))
                note(provided, name, ": provided by the installer's " + by->m_strInner);
            else
                note(lacks, name, ", which " + r.m_strInstall + " installs");
        }
        // An item whose path does not begin with the tree was found elsewhere, for example in a
        // folder the user added. It counts as lacking, because the installer does not carry it.
        for (const CShipList::Item& item : ship.Items())
            if (item.m_strPath.rfind(tree, 0) != 0)
                note(lacks, graph.Modules()[item.m_nModule].m_strName,
                     ", found at " + item.m_strPath + " (outside the installer)");
    }
    const std::string shown = CNameText::Escaped(file);
    const auto write = [&](const char* head, const std::map<std::string, Need>& needs) {
        for (const auto& [key, need] : needs) {
            report << shown << head << CNameText::Escaped(need.m_strWhat) << " (needed by ";
            size_t i = 0;
            for (const std::string& by : need.m_setBy)
                report << (i++ ? ", " : "") << CNameText::Escaped(by);
            report << ")\n";
        }
    };
    write(": fails to bring ", lacks);
    write(": brings ", provided);
    // Only lacks decides this line and the status: when all that is absent comes from a
    // redistributable in the tree, both the "brings" lines and this one are written, and the
    // result is kAllFound.
    if (lacks.empty()) report << shown << ": brings everything its modules need\n";
    return lacks.empty() ? CExitStatus::kAllFound : CExitStatus::kSomethingMissing;
}

}  // namespace

int CUnpackForm::Run(const Request& request) {
    // The report is written once the private folder is gone: a reader that
    // goes away (SIGPIPE) cannot leave it behind.
    std::ostringstream report;
    const int rc = Report(request, report);
    // On kUsage the report is dropped, so standard output gets no partial result; the reason is
    // already on standard error.
    if (rc == CExitStatus::kUsage) return rc;
    std::cout << report.str();
    return CExitStatus::Finished(rc);
}

int CUnpackForm::Report(const Request& request, std::ostream& report) {
    const std::string& file = request.m_strFile;
    const std::string shown = CNameText::Escaped(file);
    const CInstallerProbe::Result probe = CInstallerProbe::Probe(file);
    if (!probe.m_strError.empty()) {
        std::cerr << "ornavue-cli: " << shown << ": " << probe.m_strError << "\n";
        return CExitStatus::kUsage;
    }
    switch (probe.m_eFormat) {
        case Format::None:
            std::cerr << "ornavue-cli: --unpack " << shown
                      << ": not an installer or archive (no ZIP, 7z, cabinet, ISO 9660 or MSI "
                         "signature, and no installer's data or archive after a PE image)\n";
            return CExitStatus::kUsage;
        default:
            break;
    }
    std::string why;
    // Lives as long as this call, so all that reads the tree, the worker threads included, has to
    // be done before Report returns.
    const CPrivateFolder folder(request.m_strTempBase, why);
    if (folder.Path().empty()) {
        std::cerr << "ornavue-cli: --unpack " << shown << ": " << CNameText::Escaped(why) << "\n";
        return CExitStatus::kUsage;
    }
    // The installed tree, and beside it what is unpacked on the way there
    // (an MSI database's cabinets).
    const std::string tree = folder.Path() + "tree/", stage = folder.Path() + "stage/";
    std::error_code ec;
    if (!std::filesystem::create_directory(tree, ec) ||
        !std::filesystem::create_directory(stage, ec)) {
        std::cerr << "ornavue-cli: --unpack " << shown
                  << ": the private folder cannot be filled: " << ec.message() << "\n";
        return CExitStatus::kUsage;
    }
    // A ZIP archive's entries are compressed one by one: readers share its
    // folders out (a few: each reads every header).
    const bool zip = probe.m_eFormat == Format::Zip || probe.m_eInner == Format::Zip;
    CArchiveUnpacker::Result unpacked;
    // MSI alone needs the stage folder, and NSIS and Inno go to the unpacker that works with a
    // tool. The rest are read by CArchiveUnpacker from the offset the probe found, which lets an
    // archive behind a PE image be read in place.
    if (probe.m_eFormat == Format::Msi)
        unpacked = CMsiUnpacker::Unpack(file, tree, stage, request.m_limits);
    else if (probe.m_eFormat == Format::Nsis || probe.m_eFormat == Format::Inno)
        unpacked = CToolUnpacker::Unpack(probe.m_eFormat == Format::Nsis
                                             ? CToolUnpacker::Tool::SevenZip
                                             : CToolUnpacker::Tool::InnoExtract,
                                         file, tree, request.m_limits);
    else
        unpacked = CArchiveUnpacker::Unpack(file, probe.m_nOffset, tree, request.m_limits,
                                            zip ? std::min(request.m_nJobs, kZipReaders) : 1);
    // Refused entries are only warned of; it is m_strError that ends the run.
    for (const std::string& refused : unpacked.m_vecRefused)
        CExitStatus::Warn(file + ": " + refused);
    if (!unpacked.m_strError.empty()) {
        // A tree cut short gives verdicts on what it lacks only by chance.
        std::cerr << "ornavue-cli: --unpack " << shown << ": "
                  << CNameText::Escaped(unpacked.m_strError) << "\n";
        return CExitStatus::kUsage;
    }
    std::vector<std::string> files = unpacked.m_vecFiles;
    // Sorted once for all three forms of report: each goes through files in this order.
    std::sort(files.begin(), files.end());
    // Every folder of the tree is searched as the application's own, after
    // the module's folder (which the analysis searches first anyway).
    std::set<std::string> folders = {tree};
    // "bin/x86/a.dll" adds the tree's "bin/x86/", but "bin/" only when a file lies directly in it.
    // A file at the top adds nothing, as the tree itself is already in the set.
    for (const std::string& inner : files) {
        const size_t slash = inner.rfind('/');
        if (slash != std::string::npos) folders.insert(tree + inner.substr(0, slash + 1));
    }
    CSearchFolders::Options options = request.m_folders;
    // Put in front of the user's folders, so that a DLL the installer carries is found before a
    // copy elsewhere.
    options.m_vecSearch.insert(options.m_vecSearch.begin(), folders.begin(), folders.end());
    CSearchPath searchPath;
    searchPath.m_pExtra = std::make_shared<CSearchFolders>(options, CExitStatus::Warn);
    searchPath.m_pListings = std::make_shared<CFolderListings>();
    // Tested before the batch, so --ship wins when a request holds both.
    if (request.m_bShip) return WriteShip(report, file, tree, files, searchPath);
    if (request.m_optBatch)
        return WriteBatch(report, file, tree, files, searchPath, *request.m_optBatch,
                          request.m_nJobs);
    // One slot for each file, made before a thread starts. A worker writes only to the slot it has
    // claimed, so no lock is needed; a slot left empty means the file is no module.
    std::vector<std::optional<CInstalledTree::Module>> verdicts(files.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        // The atomic increment gives each index to one worker only. With 3 files and 2 workers, 0
        // to 2 are judged, and the claims of 3 and 4 end the two loops.
        for (size_t i; (i = next++) < files.size();)
            verdicts[i] = CInstalledTree::Judge(tree + files[i], searchPath);
    };
    {
        // std::jthread joins when destroyed, so the end of this block waits for every worker and
        // the verdicts are complete when read below.
        std::vector<std::jthread> workers;
        // No more workers than files: 8 jobs for 3 files give 3, two threads and this one. The
        // inner max keeps the upper bound at 1 for an empty tree, as std::clamp must not get a
        // bound below the lower one.
        const size_t jobs =
            std::clamp<size_t>(request.m_nJobs, 1, std::max<size_t>(files.size(), 1));
        for (size_t j = 1; j < jobs; ++j) {
            try {
                workers.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // fewer workers; this thread works too
            }
        }
        work();
    }
    bool missing = false;
    size_t modules = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!verdicts[i]) continue;
        ++modules;
        missing = missing || verdicts[i]->m_bMissing;
        report << shown << ':' << CNameText::Escaped(files[i]) << ": " << verdicts[i]->m_strStatus
               << "\n";
    }
    // A tree without modules is warned of but is no failure: missing is still false, so the status
    // is kAllFound.
    if (modules == 0)
        CExitStatus::Warn(file + ": no module among its " + std::to_string(files.size()) +
                          " files");
    return missing ? CExitStatus::kSomethingMissing : CExitStatus::kAllFound;
}
