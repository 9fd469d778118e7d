#pragma once
// What the command line asks for: every option's value, filled by
// CCliParser.

#include <set>
#include <string>
#include <vector>

#include "analysis/search/SearchFolders.h"

struct CliOptions {
    std::vector<std::string> m_vecFiles;  ///< FILE (more than one with --batch)
    /// --search, --wine[=PREFIX], --wine-modules and --mingw[=...].
    CSearchFolders::Options m_folders;
    std::vector<std::string> m_vecAgainst;  ///< --against P.db, in order

    // The graph forms.
    bool m_bRecursive = false;
    bool m_bList = false;
    bool m_bMissing = false;
    bool m_bDelay = false;
    bool m_bManaged = false;
    bool m_bDot = false;
    bool m_bReduce = false;
    bool m_bShip = false;
    std::string m_strCopyTo;
    bool m_bForce = false;
    bool m_bDemangle = false;

    // The batch and the index.
    bool m_bBatch = false;
    bool m_bCompact = false;  ///< --batch --compact: the compact record a line
    unsigned m_nJobs = 1;     ///< the cores, unless --jobs
    bool m_bUnordered = false;
    bool m_bHash = false;
    bool m_bNulSeparated = false;
    std::string m_strIndex;
    std::vector<std::string> m_vecLoad;
    std::vector<std::string> m_vecMerge;
    bool m_bIndexLines = false;
    std::string m_strSystem;
    std::string m_strWhoExports;
    std::vector<std::string> m_vecAbiCheck;  ///< OLD NEW
    std::string m_strDependsOn;
    std::string m_strFolder = ".";
    std::string m_strPattern = "*.exe";

    /// --unpack: FILE is an installer or archive, opened as the tree it installs.
    bool m_bUnpack = false;

    // The output.
    bool m_bJson = false;
    std::string m_strColor = "auto";
    /// NO_COLOR is set and not empty: --color auto colours nothing.
    bool m_bNoColorEnv = false;
    bool m_bQuiet = false;  ///< --quiet: no output, no warnings; errors and the exit status
    bool m_bVerifySignature = false;
    std::string m_strTrustFile;
    /// --audit[=LIST]: each module's mitigations in the text reports; the
    /// names of LIST (checked: SecurityInfo::FromKey knows each) make the gate.
    bool m_bAudit = false;
    std::vector<std::string> m_vecAuditGate;

    /// The options given on the command line, by name ("--dot", "FILE"),
    /// whatever their values.
    std::set<std::string> m_setGiven;
    bool Given(const std::string& name) const { return m_setGiven.count(name) > 0; }
};
