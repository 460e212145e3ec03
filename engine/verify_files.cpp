#include "engine/file_system.h"
#include "engine/verify.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// The results of the readers, each told to the caller in the files' order as soon as it and
// those before it are in.
class TResultsInOrder
{
public:
    explicit TResultsInOrder(size_t count) : aResults(count), aDone(count, 0) {}

    // From a reader.
    void Put(qsizetype i, TFileCheck result)
    {
        {
            std::lock_guard<std::mutex> lock(aMutex);
            aResults[size_t(i)] = std::move(result);
            aDone[size_t(i)] = 1;
        }
        aChanged.notify_all();
    }

    // Waits until result i is in.
    const TFileCheck &Wait(qsizetype i)
    {
        std::unique_lock<std::mutex> lock(aMutex);
        aChanged.wait(lock, [&] { return aDone[size_t(i)] != 0; });
        return aResults[size_t(i)];
    }

    std::vector<TFileCheck> Take() { return std::move(aResults); }

private:
    std::mutex aMutex;
    std::condition_variable aChanged;
    std::vector<TFileCheck> aResults; // guarded by aMutex until every reader is joined
    std::vector<char> aDone;          // guarded by aMutex
};

// One file's check; an exception is the file's failure, not the run's.
TFileCheck CheckOne(const TExpectedFile &expected, TInputFolder *folder, TFileSystem &fs)
{
    try {
        if (folder == nullptr)
            return CheckFile(expected, fs);
        return CheckOpened(folder->OpenInputFile(expected.sName), expected);
    } catch (const std::exception &error) {
        TFileCheck result;
        result.iVerdict = TFileVerdict::Unreadable;
        result.sReason = QString::fromLocal8Bit(error.what());
        return result;
    }
}

} // namespace

std::vector<TFileCheck>
CheckFiles(const std::vector<TExpectedFile> &files, int iThreads,
           const std::function<void(qsizetype, const TFileCheck &)> &onChecked,
           const QString &sFolder, TFileSystem &fs)
{
    const qsizetype count = qsizetype(files.size());
    if (count == 0)
        return {};
    std::unique_ptr<TInputFolder> folder;
    if (!sFolder.isEmpty())
        folder = fs.OpenInputFolder(sFolder);
    const int threads = int(std::min<qsizetype>(
        count, iThreads > 0 ? iThreads : std::max(1, QThread::idealThreadCount())));

    std::atomic<qsizetype> next{0};
    TResultsInOrder results(files.size());
    const auto work = [&] {
        for (qsizetype i = next++; i < count; i = next++)
            results.Put(i, CheckOne(files[size_t(i)], folder.get(), fs));
    };
    std::vector<std::thread> readers;
    readers.reserve(size_t(threads));
    for (int t = 0; t < threads; ++t)
        readers.emplace_back(work);

    // Results go out in order, each as soon as it and those before it are in. The readers are
    // joined whatever happens here.
    std::exception_ptr failure;
    for (qsizetype i = 0; i < count && !failure; ++i) {
        const TFileCheck &result = results.Wait(i);
        try {
            if (onChecked)
                onChecked(i, result);
        } catch (...) {
            failure = std::current_exception();
            next = count;
        }
    }
    for (std::thread &reader : readers)
        reader.join();
    if (failure)
        std::rethrow_exception(failure);
    return results.Take();
}
