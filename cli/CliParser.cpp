/*
 * Turns the command line into CliOptions, or into an exit status where the command line itself
 * settles the run. Arguments whose value must be joined with '=' are taken out first; the rest are
 * declared to CLI11, bound to members of m_options, with what they need and exclude. The manual
 * page and the shell completions are written from the same declarations, so they come after these
 * and before the parse. A refused command line gives a message on standard error and the usage
 * status. What was given is then noted by name, and COptionRelations judges the result last.
 */
#include "cli/CliParser.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/pe/SecurityReader.h"
#include "analysis/signature/Authenticode.h"
#include "analysis/text/NameText.h"
#include "cli/BuildCommit.h"
#include "cli/Completion.h"
#include "cli/HelpFormatter.h"
#include "cli/ManPage.h"
#include "cli/OptionRelations.h"
#include "cli/forms/ExitStatus.h"
#include "host/ProcessEnvironment.h"

namespace {

// The sections of --help, in order, and the options of each as a user looks
// for them.
const std::vector<CHelpFormatter::Section> kSections = {
    {"General", {"--help", "--version"}},
    {"Graph forms",
     {"--recursive", "--list", "--missing", "--delay", "--managed", "--dot", "--reduce", "--ship",
      "--copy-to", "--force", "--demangle"}},
    {"Output", {"--json", "--color", "--quiet", "--verify-signature", "--trust", "--audit"}},
    {"Search", {"--search", "--wine", "--wine-modules", "--mingw", "--against"}},
    {"Batch and index",
     {"--batch", "--compact", "--jobs", "--unordered", "--hash", "--null", "--index", "--load",
      "--merge", "--index-lines", "--system", "--who-exports", "--abi-check", "--depends-on",
      "--folder", "--pattern", "--unpack"}},
};

// Takes --audit and --audit=LIST out of args (up to a "--"): its value is
// there only when joined with '=', as "--audit app.exe" is the table and a
// module. False, with why in error, for a name that is no mitigation's.
bool TakeAudit(std::vector<std::string>& args, CliOptions& o, std::string& error) {
    // What is kept for CLI11, in the order typed. It replaces args at the very end, so on an error
    // args is as it was, though o may already hold the names taken before the bad one.
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The "--" is kept as well, since CLI11 needs it to take what follows as files: in "--
        // --audit" the second word is a FILE.
        if (arg == "--") {
            rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        // Other words pass through unjudged, so "--audits" is left for CLI11 to refuse.
        if (arg != "--audit" && arg.rfind("--audit=", 0) != 0) {
            rest.push_back(arg);
            continue;
        }
        o.m_bAudit = true;
        // Noted by hand: CLI11 does not see this argument, so the loop at the end of Parse, which
        // goes by counts, would miss it.
        o.m_setGiven.insert("--audit");
        // "--audit" is 7 characters long; "--audit=" is 8, which is where the list starts.
        if (arg.size() == 7) continue;
        const std::string list = arg.substr(8);
        // For "aslr,dep", at is 0 with comma 4, then 5 with comma 8, the end, then 9, which stops
        // the loop. As at may equal the size, "--audit=aslr," and "--audit=" also give an empty
        // name, which is put to FromKey like the others and not skipped.
        for (size_t at = 0; at <= list.size();) {
            const size_t comma = std::min(list.find(',', at), list.size());
            const std::string name = list.substr(at, comma - at);
            if (!SecurityInfo::FromKey(name)) {
                // The message names what would be accepted by walking the enum from 0 up to
                // kMitigations, so the list follows the enum and is not kept twice.
                error = "--audit: \"" + name + "\" is no mitigation's name (" + [] {
                    std::string names;
                    for (size_t m = 0; m < SecurityInfo::kMitigations; ++m)
                        names += std::string(m ? ", " : "") +
                                 SecurityInfo::Key(static_cast<SecurityInfo::Mitigation>(m));
                    return names;
                }() + ")";
                return false;
            }
            // Names keep their order, and a second --audit=LIST adds to the first; a repeated name
            // is stored again.
            o.m_vecAuditGate.push_back(name);
            at = comma + 1;
        }
    }
    args = std::move(rest);
    return true;
}

}  // namespace

// Gives a status when the run ends here, as after the help, a manual page or a usage error;
// otherwise the check at the end decides. argc must be at least 1, as the program's name in
// argv[0] is skipped. The values land in m_options while the arguments are read, so after a usage
// error it may be filled in part.
std::optional<int> CCliParser::Parse(int argc, char** argv) {
    CliOptions& o = m_options;
    // --search, --wine[=PREFIX] and --mingw[=...] are taken out first: the
    // last two have values only when joined with '='.
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string argError;
    // The || stops at the first that fails, so argError holds one message. Both calls change args,
    // which from here on holds what is left for CLI11.
    if (!CProcessEnvironment::TakeSearchArguments(args, o.m_folders, argError) ||
        !TakeAudit(args, o, argError)) {
        // argError may quote what was typed, hence Escaped.
        std::cerr << "ornavue-cli: " << CNameText::Escaped(argError) << "\n";
        return CExitStatus::kUsage;
    }
    // The options are declared in the order CLI11 checks their needs and
    // excludes in (the first that fails is the one said): their groups in
    // --help are kSections'.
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
        "read as a PE image, 3 (with --audit=LIST) when nothing is missing but a module outside "
        "the Windows system lacks one of LIST's mitigations (1 wins over 3).\n\n"
        "With --depends-on DLL, lists instead the files of --folder (matching --pattern) that "
        "depend on DLL, directly or through the modules they import (searched in that folder, "
        "the current directory, then \"Path\"; each file through modules of its own kind). "
        "Names compare without regard to case; spaces in DLL are ignored. Exit status then: 0 "
        "when some file depends on DLL, 1 when none does, 2 when the folder cannot be read.",
        "ornavue-cli"};
    app.set_version_flag("--version", std::string("ornavue-cli ") + ORNAVUE_VERSION + " (commit " +
                                          ORNAVUE_COMMIT + ")");
    // hardware_concurrency may give 0 when the count is unknown, hence the 1. Set before the
    // parse, the value stands unless --jobs overwrites it.
    o.m_nJobs = std::max(1u, std::thread::hardware_concurrency());
    // Targets for options that are declared for the help, the completions and the manual page:
    // their arguments have left args before CLI11 reads it, so the parse writes nothing here.
    std::string unusedDir;
    bool unusedFlag = false;
    // A vector without a fixed count, so CLI11 takes several files here with or without --batch.
    auto* fileOption = app.add_option("FILE", o.m_vecFiles,
                                      "the module to analyse (with --batch: any number, or -)");
    // Kept in a variable because the options that make sense in a batch alone name it in needs,
    // and CLI11 then refuses them without --batch.
    auto* batchOption = app.add_flag(
        "--batch", o.m_bBatch,
        "analyse many files: the FILEs, or with - one path a line on standard input (-0: "
        "separated by NUL bytes, for names that hold a new line); print one JSON object a line "
        "(JSON Lines) for each, in input order: the object --json gives (or --recursive's, "
        "--list's, --missing's), with \"size\" and \"mtime\" (seconds) after \"file\"; a file "
        "that cannot be read or is no module gives {\"file\", \"size\", \"mtime\", "
        "\"error\"} and the run goes on. Exit status 1 when any file had something missing or "
        "could not be read as a module, 2 when the run itself could not read its input or write "
        "its output");
    auto* compactOption = app.add_flag(
        "--compact", o.m_bCompact,
        "with --batch: each file's line is its compact record instead, for archives (no "
        "supplier's own tables, which the object --json gives repeats in every file that "
        "imports it): {\"file\", \"size\", \"mtime\", \"name\", \"verdict\", \"assemblies\", "
        "\"runtime\", \"exports\", \"suppliers\": [{\"name\", \"path\", \"status\", "
        "\"reason\", \"imports\", \"missing\": [{\"name\", \"ordinal\"}]}]}: \"name\" the "
        "module's, \"verdict\" its exit status alone (0 everything found, 1 something "
        "missing), \"exports\" its rows; each supplier in import order with its status and "
        "\"reason\" as --json has them, \"imports\" the file's rows of it, and \"missing\" "
        "the functions of them a found supplier lacks (status 2); \"assemblies\" and "
        "\"runtime\" as --json has them, when there are any. A file that cannot be read gives "
        "the line it gives without --compact. Not with --recursive, --list, --missing, "
        "--index, --index-lines, --verify-signature or --trust");
    // needs works one way: --compact asks for --batch, while --batch stands without it. excludes,
    // used further down, works both ways.
    compactOption->needs(batchOption);
    // The range judges a typed number: 0 and 1025 are usage errors. The default taken from the
    // cores does not pass through it.
    app.add_option("--jobs", o.m_nJobs, "with --batch: worker threads (default: the cores)")
        ->check(CLI::Range(1u, 1024u))
        ->needs(batchOption);
    app.add_flag("--unordered", o.m_bUnordered,
                 "with --batch: each line as soon as its file is done")
        ->needs(batchOption);
    app.add_flag("--hash", o.m_bHash, "with --batch: add \"sha256\", the whole file's (it is read)")
        ->needs(batchOption);
    // get_name gives the long name, so -0 too is "--null" in kSections and in m_setGiven.
    app.add_flag("-0,--null", o.m_bNulSeparated,
                 "with --batch: the paths on standard input are separated by NUL bytes")
        ->needs(batchOption);
    // Does not need --batch, because the questions below are asked of an index without one.
    auto* indexOption = app.add_option(
        "--index", o.m_strIndex,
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
    // A vector option of CLI11 takes several values in a row, so "--load a b" holds both files,
    // just as giving the option twice does.
    app.add_option("--load", o.m_vecLoad,
                   "with --index: store the records of a JSON Lines file made by --batch "
                   "--index-lines (may be given again)")
        ->needs(indexOption);
    app.add_option("--merge", o.m_vecMerge,
                   "with --index: take in every file of these indexes (shards made elsewhere); a "
                   "file both hold is the shard's afterwards")
        ->needs(indexOption);
    // Needs --batch and not --index: the records go out as lines, to be stored by a later --load.
    app.add_flag("--index-lines", o.m_bIndexLines,
                 "with --batch: print each file's index record as its line instead (for --load)")
        ->needs(batchOption);
    auto* systemOption =
        app.add_option(
               "--system", o.m_strSystem,
               "WINDOWS_FOLDER: with --index, make the index a profile of that Windows system (a "
               "virtual machine's disk, a copied Windows folder): the modules of its System32 and "
               "SysWOW64 folders (names and numbers: exports, forwarders, imports, versions), each "
               "folder's machine and API-set schema, the KnownDLLs list of its registry hive "
               "System32/config/SYSTEM, and the assemblies of its WinSxS store; prints one line "
               "{\"index\", \"system\", \"folders\", "
               "\"known_dlls\", \"read\", \"unchanged\", \"removed\"}. Or an install image, "
               "FILE.wim or FILE.esd, or a disc image (ISO, UDF) holding one as "
               "sources/install.wim or "
               "install.esd, read by 7-Zip (FILE:N or FILE:NAME picks one of its images; with "
               "several "
               "and none picked they are listed, exit 2): only what the profile reads is "
               "extracted, "
               "into a private temporary folder removed afterwards; the profile records the file, "
               "image and Windows version (the line's \"source\"), which --against says")
            ->needs(indexOption);
    // allow_extra_args(false) makes each --against take one value. Without it the vector would
    // swallow what follows, and in "--against P.db app.exe" the module would become a second
    // profile and FILE would stay empty.
    app.add_option("--against", o.m_vecAgainst,
                   "P.db: analyse as if the Windows system of this profile (made with --system) "
                   "were the one searched: its modules are found \"in system P.db\" where the "
                   "loader searches its system folders (a DLL of its KnownDLLs list always "
                   "there), imports are checked against their recorded exports and forwarders, "
                   "API sets resolve through its schema, and --ship never ships them. Stands in "
                   "for --wine. Given again: one verdict per system (text: a section each, "
                   "headed \"System P.db\"; JSON: {\"systems\": [{\"profile\", ...}]}); exit "
                   "1 when any system lacks something")
        ->allow_extra_args(false);
    // Answered from an index alone, unlike --abi-check and --depends-on, which can also read a
    // folder; hence the needs here and none there.
    auto* whoOption = app.add_option("--who-exports", o.m_strWhoExports,
                                     "with --index: list the files that export this function")
                          ->needs(indexOption);
    // Takes exactly two values, OLD at index 0 and NEW at 1, so a further word is read as FILE,
    // which this option excludes below.
    auto* abiOption =
        app.add_option("--abi-check", o.m_vecAbiCheck,
                       "OLD NEW: list the exports of the DLL OLD that its new build NEW lacks (by "
                       "name or ordinal), the ordinals that stand for another function, the "
                       "forwarders that changed, and every import of them: of the --index, or of "
                       "the files of --folder (matching --pattern, default *.exe,*.dll,*.ocx) and "
                       "the modules they reach; exit 1 when an import breaks")
            ->expected(2);
    auto* dependsOption = app.add_option(
        "--depends-on", o.m_strDependsOn,
        "list the files of --folder that depend on this DLL instead; DLL!FUNCTION (or DLL!#N): "
        "on that function of it, imported directly, through a module that forwards it, or through "
        "the modules they import, by edges of every kind (each row with the kinds of its ways: "
        "text in parentheses, JSON \"kind\")");
    // This and --pattern start from the defaults in CliOptions, "." and "*.exe". The value cannot
    // tell a default from the same text typed by the user; m_setGiven can.
    app.add_option(
        "--folder", o.m_strFolder,
        "with --depends-on: the folder whose files are tested (default: .; with --index: the "
        "whole index)");
    app.add_option(
        "--pattern", o.m_strPattern,
        "with --depends-on: file patterns, separated by commas, tested in turn (default: *.exe)");
    auto* jsonOption = app.add_flag(
        "--json", o.m_bJson,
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
    // --recursive, --list and --missing do not exclude one another here; the refusals they share
    // are declared in one loop below.
    auto* recursiveOption = app.add_flag(
        "--recursive", o.m_bRecursive,
        "print the whole dependency tree: every module under each importer, at every "
        "level, its imports at its shallowest place (breadth first, ties in tree order); "
        "its other places are marked \"(see above)\" or \"(see below)\", one that closes "
        "a cycle \"(cycle)\"; past a depth of 64 a line is indented no further and "
        "begins with \"[depth N]\")");
    auto* listOption = app.add_flag(
        "--list", o.m_bList,
        "print each module of the whole graph once: NAME => PATH, or NAME => not found "
        "(REASON); after each module (the program's own at the top), each side-by-side assembly "
        "its "
        "manifest depends on: NAME VERSION (side-by-side) => FOLDER, or where it was not found "
        "(exit 1), or \"not checked: no WinSxS store searched\"; with --wine, a .NET program's "
        "run time (Wine Mono) first: \".NET run time => FOLDER\" or \"=> not found (WHY)\" (exit "
        "1)");
    auto* missingOption =
        app.add_flag("--missing", o.m_bMissing,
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
    // It goes with any one of four forms, which needs cannot say: CLI11 would ask for all the
    // options named, not for one of them. The same holds for --managed.
    auto* delayOption = app.add_flag(
        "--delay", o.m_bDelay,
        "with --recursive, --list, --missing or --ship: add the delay-load imports (marked "
        "\"(delay-load)\"; what they miss does not change the exit status)");
    auto* managedOption = app.add_flag(
        "--managed", o.m_bManaged,
        "with --recursive, --list, --missing or --ship: add a .NET assembly's references, the "
        "assemblies it references (edges of kind \"managed\", probed for in the global "
        "assembly cache of the --wine prefix, the program's folder and --search folders; a "
        "framework assembly found nowhere is \"framework assembly, not checked\") and the DLLs "
        "its P/Invoke declarations call (\"pinvoke\", each function checked as the run time "
        "binds it, with its A/W and stdcall-decorated spellings); what they miss then counts "
        "for the exit status");
    // Goes with --recursive or --list, again a choice that needs cannot state; what it cannot be
    // combined with is declared below.
    auto* dotOption = app.add_flag(
        "--dot", o.m_bDot,
        "with --recursive or --list: write the whole graph as Graphviz DOT, a node per module "
        "(coloured by status: green found, amber a function missing, red not loadable, grey "
        "dashed an API set or a framework assembly) and an edge per edge (solid load-time, dashed "
        "delay-load, dotted "
        "forward, bold managed, tapered P/Invoke; red where something is missing): ornavue-cli "
        "--recursive --dot FILE | dot "
        "-Tsvg > graph.svg");
    auto* reduceOption = app.add_flag(
        "--reduce", o.m_bReduce,
        "with --dot: leave out each edge whose supplier its importer also reaches through "
        "other modules (the transitive reduction), for a readable picture of a large graph");
    auto* verifyOption = app.add_flag(
        "--verify-signature", o.m_bVerifySignature,
        "also compute each signed module's Authenticode digest (the whole file is read) and say "
        "whether it matches the signed one (\"digest matches\", or \"digest does not match: "
        "the file was changed after signing\"); without it the signer is shown, unverified");
    // CLI11 takes the text a validator gives back as the error, and an empty text as approval. So
    // a CAFILE that RootsError objects to ends the run within the parse, with its reason in the
    // message.
    auto* trustOption =
        app.add_option("--trust", o.m_strTrustFile,
                       "CAFILE: verify each signature and its certificate chain against the root "
                       "certificates in CAFILE (PEM) alone: \"trusted\", or \"not trusted: WHY\"")
            // Roots that cannot be read are a usage error, not a verdict on
            // each signature (nor silence on a module that has none).
            ->check(CLI::Validator(
                [](std::string& file) { return CAuthenticode::RootsError(file); }, "", "roots"));
    auto* demangleOption = app.add_flag(
        "--demangle", o.m_bDemangle,
        "also show decorated C++ names (MSVC ?Foo@@YAXH@Z, Itanium _Z3fooi) undecorated, "
        "wherever function names are shown: beside the name in the text, as \"undecorated\" "
        "in JSON");
    // Taken out of the arguments above; here for --help.
    app.add_flag(
        "--audit", unusedFlag,
        "--audit[=LIST]: also show each module's mitigations, read from its headers, load "
        "configuration and debug directory: the one-level report adds lines to each module "
        "(\"Security: ASLR yes, ...\", \"Subsystem:\", \"PDB:\", \"TLS Callbacks:\", "
        "\"Overlay:\", \"Strong Name:\"); --list prints instead a table of the whole graph, "
        "a module a row and a mitigation a column (yes, no, - where it does not apply), and "
        "--recursive or --missing add that table after their report. LIST, names separated by "
        "commas (aslr, high_entropy_va, dep, cfg, safe_seh, force_integrity, no_seh, cet, "
        "relocations, appcontainer), makes it a gate: each module outside the Windows system "
        "(the program's own folder, the current directory, \"Path\", --search, MinGW, a "
        "private side-by-side assembly; not Wine's, a prefix's or a profile's, not a Wine "
        "builtin nor an API set) that lacks one is said on standard error, and the exit status "
        "is 3 unless something is missing (1). One that does not apply to a module's width "
        "(safe_seh on 64-bit, high_entropy_va on 32-bit) is not lacked, nor safe_seh by an "
        "image without exception handlers (no_seh). The JSON of every form always holds "
        "these facts: \"security\": {NAME: true, false or null}, \"subsystem\", "
        "\"subsystem_version\", \"pdb\", \"tls_callbacks\", \"overlay\" and, for a "
        ".NET assembly, \"strong_name\"");
    // Declared for the help, as --audit is; the folders themselves were put into o.m_folders at
    // the start.
    app.add_option("--search", unusedDir,
                   "DIR: also search this folder, after \"Path\" (may be given again)");
    // The four flags taken out of args can share unusedFlag, since CLI11 meets none of them. Their
    // optional value is spelled out in the help text because the declaration is that of a plain
    // flag.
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
    // A form of its own, not an addition to the graph forms: it excludes all three below. It may
    // stand without --copy-to, which in turn needs it.
    auto* shipOption = app.add_flag(
        "--ship", o.m_bShip,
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
        "--copy-to", o.m_strCopyTo,
        "with --ship: copy them into this folder (made when missing); a file there with the same "
        "bytes is left alone, a different one is kept unless --force; exit 1 when any copy is "
        "refused or fails");
    // --force needs --copy-to, and that needs --ship, so --force is refused both by itself and
    // with --ship alone.
    app.add_flag("--force", o.m_bForce,
                 "with --copy-to: replace a different file of the same name (written beside it "
                 "and renamed into place, never through a link)")
        ->needs(copyOption);
    // The three words are compared as typed, so "Always" is refused; without the option the "auto"
    // of CliOptions stands.
    auto* colorOption =
        app.add_option("--color", o.m_strColor,
                       "the one-level text report: draw missing imports in red: auto (on a "
                       "terminal), always, never")
            ->check(CLI::IsMember({"auto", "always", "never"}));
    app.add_flag("--quiet", o.m_bQuiet,
                 "print nothing on standard output and no warnings: only the exit status and "
                 "errors (on standard error) tell the result");
    // Of the other forms it goes with --batch and --ship, so these two are absent from the list it
    // excludes; each changes what is printed for the unpacked tree.
    auto* unpackOption = app.add_flag(
        "--unpack", o.m_bUnpack,
        "FILE is an installer or archive (told by its content: ZIP, 7z, cabinet, ISO 9660, a "
        "self-extracting archive, an MSI database, whose files go where its Directory table "
        "puts them, a folder under the root named {KEY}; an NSIS installer through 7z, an Inno "
        "Setup installer through innoextract, each run bounded): unpack it into a private "
        "temporary "
        "folder (removed "
        "afterwards; bounded in bytes, entries and time; links and names that lead out of the "
        "folder refused) and print one line for each module of the tree it installs, in path "
        "order: \"FILE:INNER: all found\" or \"FILE:INNER: missing NAME (not found), ...\". Each "
        "module is searched for in its own folder, then the tree's other folders, then "
        "--search, --wine, --mingw or --against; not the current directory or \"Path\". With "
        "--batch, each module's line is the one --batch gives, every path in it "
        "FILE:INNER. With --ship, what the installer fails to bring instead: each DLL its "
        "modules need that it does not hold and Windows does not provide, with the modules "
        "that need it; a Visual C++ redistributable in it (vc_redist.x64.exe, "
        "vcredist_x86.exe) provides the DLLs that its run time installs. Exit status 1 when any "
        "module lacks something, 2 when FILE is none of these "
        "or cannot be "
        "unpacked whole");
    // excludes is mutual in CLI11, so one call refuses the pair from either side. The search
    // options are not in the list: the help allows them with --unpack, and as they have left args
    // already, an excludes on them would have no effect.
    for (CLI::Option* other :
         {recursiveOption, listOption, missingOption, dotOption, colorOption, jsonOption,
          indexOption, dependsOption, abiOption, whoOption, verifyOption, trustOption, copyOption})
        unpackOption->excludes(other);
    // What each combination would ignore is refused, naming both options.
    for (CLI::Option* graphForm : {recursiveOption, listOption, missingOption}) {
        // --ship prints a list of its own in place of the graph, so the two forms would compete
        // for the output.
        graphForm->excludes(shipOption);
        // --depends-on asks the reverse question: which files reach a DLL, not what a module
        // reaches.
        graphForm->excludes(dependsOption);
        // Colour belongs to the one-level text report, which none of these three prints.
        graphForm->excludes(colorOption);
    }
    // FILE is in the list because --depends-on tests the files of --folder and has no use for a
    // module named by itself: "--depends-on beta.dll app.exe" is refused, not half obeyed.
    for (CLI::Option* other : {shipOption, copyOption, delayOption, managedOption, demangleOption,
                               colorOption, fileOption})
        dependsOption->excludes(other);
    shipOption->excludes(colorOption);
    // JSON has no colours, and even "--json --color never" is refused: excludes goes by presence,
    // not by value.
    jsonOption->excludes(colorOption);
    copyOption->needs(shipOption);
    // What --ship and --depends-on print has no place for a signature's verdict, so
    // --verify-signature and --trust are each refused with both.
    verifyOption->excludes(shipOption);
    trustOption->excludes(shipOption);
    dependsOption->excludes(trustOption);
    dependsOption->excludes(verifyOption);
    // DOT and JSON are two formats for the same output.
    dotOption->excludes(jsonOption);
    // DOT draws the whole graph, while --missing prints a part of it.
    dotOption->excludes(missingOption);
    dotOption->excludes(demangleOption);
    // The reduction leaves edges out of the drawing, so without a drawing it has no meaning.
    reduceOption->needs(dotOption);
    // One question at a time.
    abiOption->excludes(dependsOption);
    // With the call above and the one below, the three questions are refused in pairs; as excludes
    // is mutual, three calls are enough.
    whoOption->excludes(dependsOption);
    whoOption->excludes(abiOption);
    // --system fills an index from a Windows folder or image, while the questions read one and a
    // batch goes through files, so each of these would be a second task in the same run.
    for (CLI::Option* other : {abiOption, whoOption, dependsOption, batchOption, fileOption})
        systemOption->excludes(other);
    // These two get their data from the index or, for --abi-check, from --folder as well, so a
    // FILE or a batch would have no part in the answer.
    for (CLI::Option* question : {abiOption, whoOption}) {
        question->excludes(batchOption);
        question->excludes(fileOption);
    }
    app.footer(
        "Examples:\n  ornavue-cli --json build/fixtures/app.exe\n"
        "  ornavue-cli --depends-on beta.dll --folder build/fixtures --pattern "
        "'*.exe,*.dll,*.ocx'");
    // By each option's name: looking each name up among the options would
    // take longer than the rest of reading the command line.
    for (CLI::Option* option : app.get_options({})) {
        // The name must match kSections letter for letter. An option that no section names, such
        // as FILE, keeps CLI11's own group, so a new option has to be added to that table too.
        const std::string name = option->get_name();
        // The loop does not stop at a match, so a name listed in two sections would end in the
        // later one.
        for (const CHelpFormatter::Section& section : kSections)
            if (std::find(section.m_vecOptions.begin(), section.m_vecOptions.end(), name) !=
                section.m_vecOptions.end())
                option->group(section.m_strName);
    }
    app.formatter(std::make_shared<CHelpFormatter>(CHelpFormatter::TerminalWidth(), kSections));
    // The manual page and the completions the build installs: made from
    // these options, so that they say what --help says.
    if (args.size() == 1 && (args[0] == "--man" || args[0].rfind("--completion=", 0) == 0)) {
        // Neither word is a declared option, so CLI11 would refuse both; they count when they are
        // the sole argument left. "--completion=" is 13 characters long, so "--completion=zsh"
        // gives "zsh", and an empty shell stands for the manual page.
        const std::string shell = args[0] == "--man" ? "" : args[0].substr(13);
        if (shell.empty())
            std::cout << CManPage::Write(app, kSections, ORNAVUE_VERSION);
        else if (shell == "bash")
            std::cout << CCompletion::Bash(app);
        else if (shell == "zsh")
            std::cout << CCompletion::Zsh(app);
        else {
            std::cerr << "ornavue-cli: --completion: \"" << CNameText::Escaped(shell)
                      << "\" is not bash or zsh\n";
            return CExitStatus::kUsage;
        }
        return CExitStatus::Finished(CExitStatus::kAllFound);
    }
    // The parse fills m_options through the references given above. CLI11 judges needs and
    // excludes once the arguments are read, so the order they are typed in does not matter.
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // Help and version arrive as exceptions with exit code 0; app.exit prints their text and
        // gives that 0 back.
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        // The message may hold what was typed: escaped.
        std::cerr << "ornavue-cli: " << CNameText::Escaped(e.what())
                  << "\nRun with --help for more information.\n";
        // One status for all the other errors: CLI11's own codes, which differ by the kind of
        // error, are not passed on.
        return CExitStatus::kUsage;
    }
    // count() says how often an option was typed, so "--pattern *.exe" is noted although it equals
    // the default. Options taken out earlier count 0 here, which is why TakeAudit notes --audit
    // itself.
    for (const CLI::Option* option : app.get_options())
        if (option->count() > 0) o.m_setGiven.insert(option->get_name());
    // Comes after the loop, because Check is handed o and m_setGiven must be complete by then. Its
    // answer is returned as it is.
    return COptionRelations::Check(o, COptionRelations::Stage::Parsed);
}
