#include "cli/OptionRelations.h"

#include <array>
#include <iostream>

#include "cli/forms/ExitStatus.h"

namespace {

// Whether an option (or a state of the command line) is there.
using Holds = bool (*)(const CliOptions&);

// Each option by its value where a value stands for it (a flag given as
// --dot=false is no --dot), else by its presence.
constexpr Holds kBatch = [](const CliOptions& o) { return o.m_bBatch; };
constexpr Holds kDotGiven = [](const CliOptions& o) { return o.Given("--dot"); };
constexpr Holds kColorGiven = [](const CliOptions& o) { return o.Given("--color"); };
constexpr Holds kFiles = [](const CliOptions& o) { return !o.m_vecFiles.empty(); };
constexpr Holds kMoreFiles = [](const CliOptions& o) { return o.m_vecFiles.size() > 1; };
constexpr Holds kNamedFile = [](const CliOptions& o) {
    return !o.m_vecFiles.empty() && !o.m_vecFiles.front().empty();
};
constexpr Holds kReport = [](const CliOptions&) { return true; };
constexpr Holds kRecursive = [](const CliOptions& o) { return o.m_bRecursive; };
constexpr Holds kList = [](const CliOptions& o) { return o.m_bList; };
constexpr Holds kMissing = [](const CliOptions& o) { return o.m_bMissing; };
constexpr Holds kShip = [](const CliOptions& o) { return o.m_bShip; };
constexpr Holds kDot = [](const CliOptions& o) { return o.m_bDot; };
constexpr Holds kDelay = [](const CliOptions& o) { return o.m_bDelay; };
constexpr Holds kManaged = [](const CliOptions& o) { return o.m_bManaged; };
constexpr Holds kCopyTo = [](const CliOptions& o) { return !o.m_strCopyTo.empty(); };
constexpr Holds kWine = [](const CliOptions& o) { return o.m_folders.m_optWine.has_value(); };
constexpr Holds kAgainst = [](const CliOptions& o) { return !o.m_vecAgainst.empty(); };
constexpr Holds kAgainsts = [](const CliOptions& o) { return o.m_vecAgainst.size() > 1; };
constexpr Holds kDependsOn = [](const CliOptions& o) { return o.Given("--depends-on"); };
constexpr Holds kAbiCheck = [](const CliOptions& o) { return o.Given("--abi-check"); };
constexpr Holds kWhoExports = [](const CliOptions& o) { return o.Given("--who-exports"); };
constexpr Holds kSystem = [](const CliOptions& o) { return o.Given("--system"); };
constexpr Holds kFolder = [](const CliOptions& o) { return o.Given("--folder"); };
constexpr Holds kPattern = [](const CliOptions& o) { return o.Given("--pattern"); };
constexpr Holds kIndex = [](const CliOptions& o) { return o.Given("--index"); };
constexpr Holds kLoad = [](const CliOptions& o) { return !o.m_vecLoad.empty(); };
constexpr Holds kMerge = [](const CliOptions& o) { return !o.m_vecMerge.empty(); };
constexpr Holds kIndexLines = [](const CliOptions& o) { return o.m_bIndexLines; };
constexpr Holds kNull = [](const CliOptions& o) { return o.m_bNulSeparated; };
constexpr Holds kCompact = [](const CliOptions& o) { return o.m_bCompact; };
constexpr Holds kVerify = [](const CliOptions& o) { return o.m_bVerifySignature; };
constexpr Holds kTrust = [](const CliOptions& o) { return o.Given("--trust"); };
constexpr Holds kAudit = [](const CliOptions& o) { return o.m_bAudit; };
constexpr Holds kIndexMissing = [](const CliOptions& o) {
    return o.Given("--index") && o.m_bMissing && !o.m_bBatch;
};

// With subject there, Needs: one of others must be; Excludes: none may be.
struct Relation {
    enum class Kind { Needs, Excludes };
    COptionRelations::Stage m_eStage;
    Holds m_fnSubject;
    Kind m_eKind;
    std::array<Holds, 8> m_others;  // the first nullptr ends them
    const char* m_szMessage;
};

using Stage = COptionRelations::Stage;
constexpr Relation::Kind kNeeds = Relation::Kind::Needs;
constexpr Relation::Kind kExcludes = Relation::Kind::Excludes;

// In the order they are checked: where two fail at once, the first is said.
constexpr Relation kRelations[] = {
    {Stage::Parsed, kBatch, kExcludes, {kDotGiven}, "--batch excludes --dot"},
    {Stage::Parsed, kBatch, kExcludes, {kColorGiven}, "--batch excludes --color"},
    {Stage::Parsed, kMoreFiles, kNeeds, {kBatch}, "one FILE at a time (more with --batch)"},
    {Stage::Parsed, kDot, kNeeds, {kRecursive, kList}, "--dot needs --recursive or --list"},
    {Stage::Parsed,
     kAudit,
     kExcludes,
     {kShip, kDot, kBatch, kDependsOn, kWhoExports, kAbiCheck, kSystem},
     "--audit is for the report of one FILE: not with --ship, --dot, --batch, --depends-on, "
     "--who-exports, --abi-check or --system"},
    // The compact record is the one-level report's, and holds no signature.
    {Stage::Parsed,
     kCompact,
     kExcludes,
     {kRecursive, kList, kMissing, kIndex, kIndexLines, kVerify, kTrust},
     "--compact is the one-level record of --batch: not with --recursive, --list, --missing, "
     "--index, --index-lines, --verify-signature or --trust"},
    {Stage::Parsed,
     kManaged,
     kNeeds,
     {kRecursive, kList, kMissing, kShip},
     "--managed needs --recursive, --list, --missing or --ship"},
    {Stage::Parsed,
     kDelay,
     kNeeds,
     {kRecursive, kList, kMissing, kShip},
     "--delay needs --recursive, --list, --missing or --ship"},
    {Stage::Systems,
     kAgainst,
     kExcludes,
     {kWine},
     "--against stands in for the system folders of --wine: not both"},
    {Stage::Systems,
     kAgainsts,
     kExcludes,
     {kBatch, kDependsOn, kAbiCheck, kCopyTo},
     "more than one --against is for the report of one FILE (not --batch, --depends-on, "
     "--abi-check or --copy-to)"},
    {Stage::Systems,
     kFolder,
     kNeeds,
     {kDependsOn, kAbiCheck},
     "--folder and --pattern need --depends-on or --abi-check"},
    {Stage::Systems,
     kPattern,
     kNeeds,
     {kDependsOn, kAbiCheck},
     "--folder and --pattern need --depends-on or --abi-check"},
    {Stage::Systems, kAbiCheck, kNeeds, {kIndex, kFolder}, "--abi-check needs --index or --folder"},
    {Stage::Index,
     kIndexMissing,
     kExcludes,
     {kFiles},
     "--index --missing asks the index; FILE is not used"},
    {Stage::Index,
     kIndex,
     kNeeds,
     {kBatch, kLoad, kMerge, kDependsOn, kWhoExports, kMissing, kAbiCheck, kSystem},
     "--index needs --batch, --load, --merge or a question (--depends-on, --who-exports, "
     "--missing, --abi-check)"},
    {Stage::Batch,
     kIndexLines,
     kExcludes,
     {kIndex},
     "--index-lines prints the records --index would store: not both"},
    {Stage::Batch,
     kBatch,
     kNeeds,
     {kFiles, kNull},
     "--batch needs FILEs, or - for paths on standard input"},
    {Stage::File, kReport, kNeeds, {kNamedFile}, "FILE is required (or --depends-on); see --help"},
};

}  // namespace

std::optional<int> COptionRelations::Check(const CliOptions& options, Stage stage) {
    for (const Relation& relation : kRelations) {
        if (relation.m_eStage != stage || !relation.m_fnSubject(options)) continue;
        bool any = false;
        for (Holds other : relation.m_others)
            if (other && other(options)) any = true;
        if (any == (relation.m_eKind == kExcludes)) {
            std::cerr << "ornavue-cli: " << relation.m_szMessage << "\n";
            return CExitStatus::kUsage;
        }
    }
    return std::nullopt;
}
