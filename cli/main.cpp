// ornavue-cli: the module analysis for scripts and terminals. The command
// line is read into options, and each form of report is one of cli/forms.

#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <streambuf>

#include "cli/CliParser.h"
#include "cli/FormRequests.h"
#include "cli/OptionRelations.h"
#include "cli/forms/ExitStatus.h"
#include "cli/forms/IndexLoadForm.h"
#include "cli/forms/IndexQuestionsForm.h"
#include "cli/forms/SystemForm.h"
#include "cli/forms/UnpackForm.h"
#include "host/AddressSpace.h"
#include "host/ProcessEnvironment.h"
#include "index/ArchiveIndex.h"
#include "index/system/IndexSystemProfile.h"

namespace {

using Stage = COptionRelations::Stage;

// Standard output under --quiet: every write succeeds and goes nowhere.
class CDiscardBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

int Main(int argc, char** argv) {
    // The reports are written in large pieces: straight to the stream's own
    // buffer, not through C's.
    std::ios::sync_with_stdio(false);
    const CAddressSpace space = CAddressSpace::FitAddressSpaceLimit();
    CliOptions o;
    const char* noColor = std::getenv("NO_COLOR");
    o.m_bNoColorEnv = noColor && *noColor;
    if (const std::optional<int> rc = CCliParser(o).Parse(argc, argv)) return *rc;
    if (o.m_bQuiet) {
        // Never destroyed: the standard streams are flushed after every
        // static object is gone, through the buffer they hold.
        static CDiscardBuffer* const discard = new CDiscardBuffer;
        std::cout.rdbuf(discard);
        CExitStatus::SetQuiet();
    }
    // The current directory and "Path" are read here, once; the added
    // folders are worked out for a kind when it is first needed.
    CSearchPath searchPath = CProcessEnvironment::SearchPath();
    // --against: the Windows systems searched are these profiles'.
    CFileForm::Profiles profiles;
    if (!CFileForm::OpenProfiles(o.m_vecAgainst, profiles)) return CExitStatus::kUsage;
    if (const std::optional<int> rc = COptionRelations::Check(o, Stage::Systems)) return *rc;
    if (profiles.size() == 1) o.m_folders.m_pSystem = profiles.front();
    if (!o.m_folders.IsEmpty())
        searchPath.m_pExtra = std::make_shared<CSearchFolders>(o.m_folders, CExitStatus::Warn);
    std::unique_ptr<CArchiveIndex> index;
    const std::string& indexPath = o.m_strIndex;
    if (o.Given("--index")) {
        index = CIndexLoadForm::Open(indexPath);
        if (!index) return CExitStatus::kUsage;
        const bool more = o.m_bBatch || o.Given("--depends-on") || o.Given("--who-exports") ||
                          o.Given("--abi-check") || o.m_bMissing;
        if (const std::optional<int> rc =
                CIndexLoadForm::Run(*index, indexPath, o.m_vecLoad, o.m_vecMerge, more))
            return *rc;
    }
    if (const std::optional<int> rc = COptionRelations::Check(o, Stage::Index)) return *rc;
    if (o.Given("--system"))
        return CSystemForm::Run(*index, indexPath, o.m_strSystem, searchPath.m_strCurrentDirectory,
                                o.m_nJobs);
    if (o.Given("--depends-on"))
        return CDependentsForm::Run(CFormRequests::Dependents(o), searchPath, index.get(),
                                    indexPath);
    if (o.Given("--who-exports"))
        return CIndexQuestionsForm::WhoExports(*index, indexPath, o.m_strWhoExports, o.m_bJson);
    if (o.Given("--abi-check"))
        return CAbiCheckForm::Run(CFormRequests::AbiCheck(o), index.get(), searchPath);
    if (index && o.m_bMissing && !o.m_bBatch)
        return CIndexQuestionsForm::Missing(*index, indexPath, o.m_bJson);
    if (o.m_bUnpack) {
        // Without TZ, the C library looks at /etc/localtime again at every
        // local time asked for (an archive's entries give theirs): named
        // once, the same zone is read once.
        if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 1);
        if (const std::optional<int> rc =
                COptionRelations::Check(o, o.m_bBatch ? Stage::Batch : Stage::File))
            return *rc;
        CUnpackForm::Request unpack;
        if (o.m_bBatch) unpack.m_optBatch = CFormRequests::Batch(o).m_options;
        unpack.m_bShip = o.m_bShip;
        unpack.m_strFile = o.m_vecFiles.front();
        unpack.m_folders = o.m_folders;
        const char* tmp = std::getenv("TMPDIR");
        unpack.m_strTempBase = tmp && *tmp ? tmp : "/tmp";
        unpack.m_nJobs = o.m_nJobs;
        return CUnpackForm::Run(unpack);
    }
    if (o.m_bBatch) {
        if (const std::optional<int> rc = COptionRelations::Check(o, Stage::Batch)) return *rc;
        return CBatchForm::Run(CFormRequests::Batch(o), searchPath, space, index.get(), indexPath);
    }
    if (const std::optional<int> rc = COptionRelations::Check(o, Stage::File)) return *rc;
    return CFileForm::Run(o.m_vecFiles.front(), searchPath, o.m_folders, profiles,
                          CFormRequests::File(o));
}

}  // namespace

int main(int argc, char** argv) {
    // A report that needs more memory than there is ends with a message, not
    // an abort.
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        std::cerr << "\nornavue-cli: not enough memory for this report\n";
        return CExitStatus::kUsage;
    }
}
