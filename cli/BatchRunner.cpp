#include "BatchRunner.h"

#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "FileDigest.h"
#include "FileProbe.h"
#include "JsonOut.h"
#include "MingwChoice.h"
#include "SideBySide.h"

CBatchRunner::CBatchRunner(CSearchPath searchPath, Options options)
    : m_searchPath(std::move(searchPath)), m_options(std::move(options)) {
    m_options.m_report.m_bJson = true;
    // One resolver for the whole batch: the WinSxS store is listed once.
    if (!m_options.m_report.m_fnSxs) m_options.m_report.m_fnSxs = CSideBySide::For(m_searchPath);
    if (m_options.m_nJobs == 0) m_options.m_nJobs = 1;
}

std::string CBatchRunner::LineOf(const std::string& path, bool& somethingMissing) const {
    std::ostringstream line;
    struct stat st {};
    const bool there = ::stat(path.c_str(), &st) == 0;
    std::string error, sha256;
    if (m_options.m_bHash) sha256 = CFileDigest::Sha256(path, error);
    const auto record = [&](CJsonOut& json) {
        if (!there) return;
        json.Uint64("size", static_cast<uint64_t>(st.st_size));
        json.Uint64("mtime", static_cast<uint64_t>(st.st_mtim.tv_sec));
        if (!sha256.empty()) json.Text("sha256", sha256);
    };
    const auto errorLine = [&] {
        // Not a module: its line says why, and the run goes on.
        somethingMissing = true;
        line.str({});
        {
            CJsonOut json(line, true);
            json.StartObject();
            json.Text("file", path);
            record(json);
            json.Text("error", error);
            json.EndObject();
        }
        return line.str();
    };
    if (!error.empty()) return errorLine();
    // The analysis opens the file once; one that gives no image writes nothing.
    CReportWriter::Options options = m_options.m_report;
    options.m_fnJsonRecord = record;
    options.m_pOpenError = &error;
    const CSearchPath searchPath = m_searchPath.m_pExtra && m_searchPath.m_pExtra->IsMingw()
                                       ? CMingwChoice::Choose(path, m_searchPath)
                                       : m_searchPath;
    if (CReportWriter::Write(line, path, searchPath, options) != 0) somethingMissing = true;
    if (!error.empty()) return errorLine();
    return line.str();
}

CBatchRunner::Result CBatchRunner::Run(const std::function<bool(std::string& path)>& next,
                                       std::ostream& out) {
    Result result;
    std::mutex mutex;
    std::condition_variable workReady;                // for the workers: a path, or the end
    std::condition_variable lineReady;                // for this thread: a line done
    std::deque<std::pair<size_t, std::string>> todo;  // sequence number, path
    std::map<size_t, std::string> done;               // lines not written yet
    size_t read = 0, written = 0;
    bool inputEnded = false, stop = false;
    const size_t window = m_options.m_nJobs * m_options.m_nInFlightPerJob;

    std::vector<std::thread> workers;
    for (unsigned j = 0; j < m_options.m_nJobs; ++j)
        workers.emplace_back([&] {
            for (;;) {
                std::pair<size_t, std::string> task;
                {
                    std::unique_lock lock(mutex);
                    workReady.wait(lock, [&] { return !todo.empty() || inputEnded || stop; });
                    if (todo.empty()) return;
                    task = std::move(todo.front());
                    todo.pop_front();
                }
                bool missing = false;
                std::string line = LineOf(task.second, missing);
                std::lock_guard lock(mutex);
                if (missing) result.m_bSomethingMissing = true;
                done.emplace(task.first, std::move(line));
                lineReady.notify_one();
            }
        });

    // This thread reads the paths and writes the lines: in order, each as
    // soon as the lines before it are out (or each as it is done).
    const auto ready = [&] {
        return !done.empty() && (!m_options.m_bOrdered || done.begin()->first == written);
    };
    const auto writeReady = [&](std::unique_lock<std::mutex>& lock) {
        while (ready()) {
            std::string line = std::move(done.begin()->second);
            done.erase(done.begin());
            ++written;
            lock.unlock();
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
            if (!out) result.m_bOutputFailed = true;
            lock.lock();
        }
    };
    std::string path;
    for (;;) {
        std::unique_lock lock(mutex);
        // At most window files between the one read last and the one
        // written last: the lines of a slow file wait, and so does the input.
        lineReady.wait(
            lock, [&] { return read - written < window || ready() || result.m_bOutputFailed; });
        writeReady(lock);
        if (result.m_bOutputFailed) break;
        if (read - written >= window) continue;
        lock.unlock();
        if (!next(path)) break;
        lock.lock();
        todo.emplace_back(read++, std::move(path));
        workReady.notify_one();
    }
    {
        std::unique_lock lock(mutex);
        inputEnded = true;
        stop = result.m_bOutputFailed;
        workReady.notify_all();
        while (written < read && !result.m_bOutputFailed) {
            lineReady.wait(lock, ready);
            writeReady(lock);
        }
        if (result.m_bOutputFailed) todo.clear();
    }
    for (std::thread& worker : workers) worker.join();
    out.flush();
    if (!out) result.m_bOutputFailed = true;
    result.m_nFiles = read;
    return result;
}
