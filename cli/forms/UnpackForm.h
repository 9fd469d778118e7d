#pragma once
// --unpack: an installer or archive opened as the folder it installs, and
// the verdict of every module in it.

#include <optional>
#include <ostream>
#include <string>

#include "analysis/search/SearchFolders.h"
#include "batch/BatchRunner.h"
#include "unpack/ArchiveUnpacker.h"

class CUnpackForm {
public:
    struct Request {
        std::string m_strFile;
        /// The user's --search, --wine, --mingw and --against folders,
        /// searched after the installed tree's own folders.
        CSearchFolders::Options m_folders;
        std::string m_strTempBase;  ///< where the private folder is made ($TMPDIR)
        unsigned m_nJobs = 1;
        CArchiveUnpacker::Limits m_limits;
        /// --batch: each module's line as the batch writes it, with every
        /// path of the private tree in it written FILE:INNER.
        std::optional<CBatchRunner::Options> m_optBatch;
        /// --ship: what the installer fails to bring, instead of each verdict.
        bool m_bShip = false;
    };

    /// Unpacks the file into a private folder (removed before it returns)
    /// and writes one line for each module of the tree, in path order:
    /// "FILE:INNER: all found" or "FILE:INNER: missing NAME, ...". Each
    /// module is searched for in its own folder, then in the tree's other
    /// folders, then in the user's; not in the current directory or "Path",
    /// which are this machine's, not the installer's. Returns 0 when every
    /// module has what it needs, 1 when any lacks something, 2 (said on
    /// standard error) when the file is no installer or archive that can be
    /// unpacked, or unpacking hit a limit or a broken archive.
    static int Run(const Request& request);

private:
    /// The same, the report written to report; the folder is removed on return.
    static int Report(const Request& request, std::ostream& report);
};
