#include "folder/FolderIndex.h"

#include <algorithm>
#include <thread>
#include <unordered_set>

#include "analysis/assembly/SideBySide.h"
#include "index/ArchiveIndex.h"
#include "index/IndexRecordMaker.h"

std::unique_ptr<CArchiveIndex> CFolderIndex::Build(const std::vector<std::string>& files,
                                                   const CSearchPath& searchPath,
                                                   std::string& error,
                                                   const std::function<void(size_t)>& progress,
                                                   const std::atomic<bool>* cancel) {
    std::unique_ptr<CArchiveIndex> index = CArchiveIndex::Open(":memory:", error);
    if (!index) return nullptr;
    // One listing of each folder for all the files' analyses.
    CSearchPath shared = searchPath;
    if (!shared.m_pListings) shared.m_pListings = std::make_shared<CFolderListings>();
    const CIndexRecordMaker maker(shared, CSideBySide::For(shared));
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };

    // Rounds: the files, then the suppliers their records name that no
    // record was made for yet, and so on; each round on worker threads,
    // stored here in order.
    std::unordered_set<std::string> known;
    std::vector<std::string> round;
    for (const std::string& f : files) {
        const std::string path = CArchiveIndex::AbsolutePath(searchPath.m_strCurrentDirectory, f);
        if (known.insert(path).second) round.push_back(path);
    }
    const unsigned threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    index->Begin();
    bool first = true;
    // A round is made a chunk at a time: only a chunk's records are held.
    constexpr size_t kChunk = 512;
    while (!round.empty() && !cancelled()) {
        std::vector<std::string> nextRound;
        for (size_t from = 0; from < round.size() && !cancelled(); from += kChunk) {
            const size_t n = std::min(kChunk, round.size() - from);
            std::vector<IndexRecord> records(n);
            std::atomic<size_t> nextItem{0};
            std::vector<std::thread> workers;
            for (unsigned t = 0; t < std::min<size_t>(threads, n); ++t)
                workers.emplace_back([&] {
                    for (size_t i; (i = nextItem.fetch_add(1)) < n && !cancelled();)
                        records[i] = maker.Make(round[from + i]);
                });
            for (std::thread& w : workers) w.join();
            if (cancelled()) break;
            for (const IndexRecord& r : records) {
                if (!index->Put(r)) {
                    error = index->LastError();
                    return nullptr;
                }
                for (const IndexRecord::Edge& e : r.m_vecEdges)
                    if (!e.m_strSupplier.empty() && known.insert(e.m_strSupplier).second)
                        nextRound.push_back(e.m_strSupplier);
            }
            if (first && progress) progress(from + n);
        }
        round = std::move(nextRound);
        first = false;
    }
    index->Commit();
    return index;
}
