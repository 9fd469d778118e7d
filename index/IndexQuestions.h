#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class CArchiveIndex;

/// The questions an archive index answers without reading the archive: who
/// depends on a DLL or a function, who exports a function, what is missing
/// anywhere, who imports what a new build of a DLL drops.
class CIndexQuestions {
public:
    explicit CIndexQuestions(CArchiveIndex& index) : m_index(index) {}

    /// The kinds of edge, as bits of a set, in the graph's order of kinds.
    enum KindBit : unsigned {
        kLoad = 1,
        kDelay = 2,
        kForward = 4,
        kManaged = 8,
        kPInvoke = 16,
        kSxs = 32
    };
    /// The names of a set's kinds, in the order above.
    static std::vector<std::string> KindNames(unsigned bits);

    /// An indexed file, as the questions list them.
    struct File {
        int64_t m_nId = 0;
        std::string m_strPath;
        std::string m_strName;  ///< the path after its folder
    };
    /// The files of folder (ending in '/'), or every file when folder is empty.
    std::vector<File> Files(const std::string& folder);
    /// The files of these ids (in no order).
    std::vector<File> FilesById(const std::vector<int64_t>& ids);
    /// The names of the files of these ids (in no order), as the index keeps
    /// them beside their paths, without reading the paths.
    std::vector<std::pair<int64_t, std::string>> NamesById(const std::vector<int64_t>& ids);
    /// How many files' names match pattern ('*' any run, ignoring case),
    /// counted by the index; none for a pattern it cannot count (one with
    /// '?' or '[', whose meaning differs there).
    std::optional<size_t> CountNames(const std::string& pattern);

    /// What a dependents question asks for: a DLL (its DllKey), and a function
    /// of it by name, or by ordinal ("#N"), or neither.
    struct Target {
        std::string m_strDllKey;
        std::string m_strFunction;
        std::optional<uint32_t> m_optOrdinal;
        bool HasFunction() const { return !m_strFunction.empty() || m_optOrdinal.has_value(); }
    };
    /// The target of a DLL's name and a function of it: a name, "#N" for an
    /// ordinal, or empty for the DLL itself.
    static Target MakeTarget(const std::string& dll, const std::string& function);
    /// Every indexed module that depends on the target, by file id, with the
    /// kinds of the edges on its ways to it. A DLL alone: the modules whose
    /// load-time imports name it, directly or through modules of the index
    /// that they import at load time (as Folder Depends judges, kinds 0). A
    /// function: the modules that import it from the DLL (or from a module
    /// that forwards it there) and those that import such a module, through
    /// edges of every kind.
    std::unordered_map<int64_t, unsigned> Dependents(const Target& target);

    struct Exporter {
        std::string m_strPath;
        uint32_t m_nOrdinal = 0;
        std::string m_strForwarder;
    };
    /// The files that export a function of this name, in path order.
    std::vector<Exporter> WhoExports(const std::string& function);

    /// One import that does not resolve.
    struct MissingImport {
        std::string m_strPath;  ///< the importer
        std::string m_strDll;
        std::string m_strKind;
        int m_nStatus = 0;
        std::string m_strReason;    ///< the module's, when it does not load
        std::string m_strFunction;  ///< empty: the module itself (status 3)
        std::optional<uint32_t> m_optOrdinal;
    };
    /// Every module that does not load, and every function that its supplier
    /// lacks, with the file that imports it: in path order, then import
    /// order. Files that are no module are not imports: see NotModules.
    std::vector<MissingImport> Missing();
    /// The same rows, each handed to each as it is read (nothing kept),
    /// after counted has been told how many there are: counted through the
    /// lookup indexes, without reading the rows' paths or sorting them, and
    /// in the same read of the index as the rows. False when the index
    /// could not be read to the end.
    bool Missing(const std::function<void(size_t)>& counted,
                 const std::function<void(const MissingImport&)>& each);
    /// The indexed files that are no module, with why, in path order.
    std::vector<std::pair<std::string, std::string>> NotModules();

    /// An import of a function that a DLL's new build lacks.
    struct Importer {
        std::string m_strPath;
        std::string m_strDll;
        std::string m_strKind;
        std::string m_strFunction;  ///< empty for an import by ordinal
        std::optional<uint32_t> m_optOrdinal;
    };
    /// The imports, from a DLL of this key, of any of names or ordinals: in
    /// path order, then import order.
    std::vector<Importer> ImportersOf(const std::string& dllKey,
                                      const std::vector<std::string>& names,
                                      const std::vector<uint32_t>& ordinals);

private:
    /// An export that forwards, directly or down a chain, to a target.
    struct ForwardPoint {
        int64_t m_nFile = 0;
        std::string m_strName;
        int64_t m_nOrdinal = 0;
    };
    /// The exports that lead to target's function through forwarders, each once.
    std::vector<ForwardPoint> ForwardPoints(const Target& target);

    CArchiveIndex& m_index;
};
