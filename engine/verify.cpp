/*
 * Checks files on disk against an expected digest and, where the job that made them is known,
 * against their size and bytes. ExpectJobFiles plans the job again from its seed and hands each
 * matching entry a length and a function from JobFileContent that regenerates its bytes.
 * CheckFiles then shares the entries among reader threads, each running CheckFile, and passes the
 * results back in order on the calling thread. An entry that ExpectJobFiles did not fill in can
 * still be checked, but by digest alone.
 */
#include "engine/verify.h"

#include "engine/block_content.h"
#include "engine/file_plan.h"
#include "engine/file_random.h"
#include "engine/generation_job.h"
#include "engine/names.h"
#include "engine/random_source.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Bytes read at once: large enough for the disk, small enough to stay in the caches.
constexpr qint64 kReadLength = qint64(1) << 20;

qint64 FirstDifference(const char *a, const char *b, qint64 length)
{
    if (std::memcmp(a, b, size_t(length)) == 0)
        return -1;
    // The loop needs no bound because memcmp has already found a difference within length.
    qint64 i = 0;
    while (a[i] == b[i])
        ++i;
    return i;
}

} // namespace

QString VerdictName(TFileVerdict verdict)
{
    switch (verdict) {
    case TFileVerdict::Good:
        return QStringLiteral("good");
    case TFileVerdict::Missing:
        return QStringLiteral("missing");
    case TFileVerdict::Unreadable:
        return QStringLiteral("unreadable");
    case TFileVerdict::Short:
        return QStringLiteral("short");
    case TFileVerdict::Long:
        return QStringLiteral("long");
    case TFileVerdict::Changed:
        return QStringLiteral("changed");
    }
    // Reached only by a value outside the enumerators, which gives a null string.
    return {};
}

TFileCheck CheckFile(const TExpectedFile &expected)
{
    TFileCheck check;
    const QFileInfo info(expected.sPath);
    // exists() follows links, so a link whose target is gone counts as not existing. The isSymLink
    // test keeps it from being Missing; it becomes Unreadable below, as not a regular file.
    if (!info.exists() && !info.isSymLink()) {
        check.iVerdict = TFileVerdict::Missing;
        return check;
    }
    QFile file(expected.sPath);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        check.iVerdict = TFileVerdict::Unreadable;
        check.sReason = info.isFile() ? file.errorString() : QStringLiteral("Not a regular file");
        return check;
    }

    const bool bCompare = bool(expected.aContent);
    TStreamHash hash(expected.iKind);
    const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(kReadLength));
    std::unique_ptr<char[]> wanted;
    if (bCompare)
        wanted = std::make_unique_for_overwrite<char[]>(size_t(kReadLength));

    qint64 offset = 0;
    for (;;) {
        const qint64 got = file.read(buffer.get(), kReadLength);
        if (got < 0) {
            check.iVerdict = TFileVerdict::Unreadable;
            check.sReason = file.errorString();
            return check;
        }
        if (got == 0)
            break;
        hash.Add(buffer.get(), got);
        // Comparing stops at the first difference, but reading and hashing go on to the end, since
        // the verdict needs the full size and digest.
        if (bCompare && check.iFirstDifference < 0) {
            // Past the expected end, the first extra byte is the first difference.
            const qint64 comparable =
                expected.iSize ? std::clamp<qint64>(*expected.iSize - offset, 0, got) : got;
            // With an expected size of 1,500,000, the second read starts at 1,048,576, so at most
            // 451,424 of its bytes are compared. If those match and more were read, the first
            // difference is 1,500,000.
            if (comparable > 0) {
                expected.aContent(offset, wanted.get(), comparable);
                const qint64 at = FirstDifference(buffer.get(), wanted.get(), comparable);
                if (at >= 0)
                    check.iFirstDifference = offset + at;
            }
            if (check.iFirstDifference < 0 && comparable < got)
                check.iFirstDifference = offset + comparable;
        }
        offset += got;
    }
    check.iSize = offset;

    // Size is judged before the digest, so a file of the wrong length is Short or Long whatever
    // its bytes, and Changed means the size matched or was not known.
    if (expected.iSize && offset < *expected.iSize) {
        check.iVerdict = TFileVerdict::Short;
        // A file that matches as far as it goes first differs where it ends: 6 good bytes of an
        // expected 10 give 6.
        if (bCompare && check.iFirstDifference < 0)
            check.iFirstDifference = offset;
    } else if (expected.iSize && offset > *expected.iSize) {
        check.iVerdict = TFileVerdict::Long;
    } else if (hash.FinishHex() != expected.aHex.toLower()) {
        check.iVerdict = TFileVerdict::Changed;
    }
    // The digest has the last word: when it matches, a difference from the regenerated content is
    // dropped, so a Good result never carries a position.
    if (check.iVerdict == TFileVerdict::Good)
        check.iFirstDifference = -1;
    return check;
}

std::vector<TFileCheck>
CheckFiles(const std::vector<TExpectedFile> &files, int iThreads,
           const std::function<void(qsizetype, const TFileCheck &)> &onChecked)
{
    const qsizetype count = qsizetype(files.size());
    std::vector<TFileCheck> results(files.size());
    if (count == 0)
        return results;
    // There are never more readers than files, and an iThreads of zero or below means one per
    // core.
    const int threads = int(std::min<qsizetype>(
        count, iThreads > 0 ? iThreads : std::max(1, QThread::idealThreadCount())));

    std::atomic<qsizetype> next{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> done(files.size(), 0); // guarded by mutex

    const auto work = [&] {
        // The atomic counter hands each index to one reader only. That matters beyond saving work,
        // because a content function from JobFileContent may change its own state when called and
        // must not run on two threads at once.
        for (qsizetype i = next++; i < count; i = next++) {
            TFileCheck check;
            // An exception leaving a thread's function would end the process, so it becomes an
            // Unreadable result and the waiting loop still sees this file as done.
            try {
                check = CheckFile(files[size_t(i)]);
            } catch (const std::exception &error) {
                check.iVerdict = TFileVerdict::Unreadable;
                check.sReason = QString::fromLocal8Bit(error.what());
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                results[size_t(i)] = std::move(check);
                done[size_t(i)] = 1;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> readers;
    readers.reserve(size_t(threads));
    for (int t = 0; t < threads; ++t)
        readers.emplace_back(work);

    // Results go out in order, each as soon as it and those before it are in. The readers are
    // joined whatever happens here.
    std::exception_ptr failure;
    for (qsizetype i = 0; i < count && !failure; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return done[size_t(i)] != 0; });
        // Once done is set no reader touches that result again, so it can be read without the
        // lock, and a slow callback does not hold up the readers.
        lock.unlock();
        try {
            if (onChecked)
                onChecked(i, results[size_t(i)]);
        } catch (...) {
            failure = std::current_exception();
            // Readers finish the file they are on and then find no index left, so the joins below
            // do not wait for the whole list.
            next = count;
        }
    }
    // The readers use this function's locals by reference, so they must end before it returns or
    // rethrows.
    for (std::thread &reader : readers)
        reader.join();
    if (failure)
        std::rethrow_exception(failure);
    return results;
}

std::function<void(qint64, char *, qint64)> JobFileContent(const TJobSettings &settings,
                                                           qint32 number, qint64 fileLength)
{
    switch (settings.iContent) {
    case TContentKind::Zero:
        return [](qint64, char *data, qint64 length) { std::memset(data, 0, size_t(length)); };
    case TContentKind::Letter:
        // Only the low eight bits of the letter's code are written, one byte per letter.
        return [byte = char(settings.sLetter.unicode() & 0xFF)](qint64, char *data, qint64 length) {
            std::memset(data, byte, size_t(length));
        };
    case TContentKind::RandomLetters:
        break;
    case TContentKind::RandomBytes:
        if (!settings.iFileStreamSeed)
            return {};
        return [shape = TContentShape{.iSeed = *settings.iFileStreamSeed,
                                      .iCompressiblePercent = settings.iCompressiblePercent,
                                      .iDedupePercent = settings.iDedupePercent},
                index = quint64(number)](qint64 offset, char *data, qint64 length) {
            FillBlockContent(shape, index, offset, data, length);
        };
    }
    // Only RandomLetters gets here from the switch.
    if (!settings.iFileStreamSeed)
        return {};
    // Runs of one letter each, drawn in turn from the file's stream: the run of an offset is
    // found by drawing on from the last run asked for (from the start when it lies before it).
    const quint64 seed =
        FileStreamSeed(*settings.iFileStreamSeed, quint64(number), TFileStream::Content);
    // drawn is the index of the run whose letter is held, -1 before the first draw. With runs of
    // 4, a first call for 5 bytes at offset 10 draws three letters to reach run 2, fills 2 bytes
    // up to offset 12, then draws once more for the other 3. Reading forwards costs one draw per
    // run; going back starts the stream again.
    return
        [seed, run = LetterRunLength(fileLength), letters = TXoshiro256(seed), drawn = qint64(-1),
         letter = char(0)](qint64 offset, char *data, qint64 length) mutable {
            while (length > 0) {
                const qint64 wanted = offset / run;
                if (wanted < drawn) {
                    letters = TXoshiro256(seed);
                    drawn = -1;
                }
                for (; drawn < wanted; ++drawn)
                    letter = char(RandomLetter(letters).unicode() & 0xFF);
                const qint64 piece = std::min(length, (wanted + 1) * run - offset);
                std::memset(data, letter, size_t(piece));
                data += piece;
                offset += piece;
                length -= piece;
            }
        };
}

qsizetype ExpectJobFiles(const TJobSettings &settings, std::span<const QString> names,
                         std::vector<TExpectedFile> &files)
{
    // Without file streams, random sizes and names come from draws the run alone knew.
    if (!settings.iFileStreamSeed)
        return 0;
    QHash<QString, qsizetype> byName;
    byName.reserve(qsizetype(names.size()));
    // When names holds the same name twice, the later index replaces the earlier one, which then
    // gets no size or content.
    for (size_t i = 0; i < names.size() && i < files.size(); ++i)
        byName.insert(names[i], qsizetype(i));
    // Every shard's files: a manifest may hold any of them.
    TJobSettings whole = settings;
    whole.aShard = {};
    const TRandomSource random(*whole.iFileStreamSeed);
    TFilePlan plan(whole, random);
    std::vector<char> found(files.size(), 0);
    while (const std::optional<TPlannedFile> file = plan.Next()) {
        // Folder and name are joined with nothing added between them, so names must be spelled
        // exactly that way to be found.
        const auto at = byName.constFind(file->sFolder + file->sName);
        if (at == byName.constEnd())
            continue;
        TExpectedFile &expected = files[size_t(*at)];
        const qint64 length = std::max<qint64>(file->iBytes, 0);
        expected.iSize = length;
        expected.aContent = JobFileContent(whole, file->iNumber, length);
        found[size_t(*at)] = 1;
    }
    // Entries are counted through their marks, so a name the job makes twice counts once.
    return qsizetype(std::count(found.begin(), found.end(), char(1)));
}
