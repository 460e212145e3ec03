#pragma once

// A file system that records every file a job creates, with small facts about the bytes that went
// out (never the bytes), counts the files open at once and can bound the free space to a small
// disk; the free-space faults of TFaultyFileSystem come with it. Safe for a job on another thread.

#include "tests/support/faulty_file_system.h"

#include <QString>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

// Bytes told by a few facts, whatever their number: the length, the runs of equal bytes while
// there are few of them, and a 64-bit FNV-1a digest of them all. Two streams of one length that
// differ in any one byte differ in the digest (each step of it is one-to-one).
struct TByteFacts
{
    static constexpr size_t kMostRuns = 64;

    struct TRun
    {
        uchar iByte = 0;
        qint64 iLength = 0;
        bool operator==(const TRun &) const = default;
    };

    qint64 iLength = 0;
    quint64 iDigest = 0xCBF29CE484222325ULL;
    std::vector<TRun> aRuns; // in order; dropped for good once there are more than kMostRuns
    bool bManyRuns = false;

    void Add(const char *data, qint64 length);

    // Every byte is this one (no bytes at all count too).
    bool AllAre(char byte) const;

    // "12 bytes, 2 runs, digest 0x..." for a failure message.
    QString Text() const;

    bool operator==(const TByteFacts &) const = default;
};

// The facts of a file on disk, read a piece at a time; nothing when it cannot be read.
std::optional<TByteFacts> FactsOfFile(const QString &sPath);

// One file a job asked for, as it went out.
struct TFileRecord
{
    QString sPath;
    bool bCreated = false; // CreateOutputFile gave a file
    TByteFacts aWritten;   // the bytes that went out, in order
    bool bWriteFailed = false;
    int iCloses = 0; // Close() calls
    bool bCloseFailed = false;
};

// Every file of records[first, end) that was created: closed once, and the last one written at
// each path on disk as it went out (earlier ones at the same path were replaced). Counts the
// files compared in iChecked. Returns what is wrong, or nothing.
QString CheckRecordsOnDisk(const std::vector<TFileRecord> &records, size_t first, size_t end,
                           int &iChecked);

// The inner file system, recording every created file and counting those open at once. Only the
// jobs' free-space queries are faulted and bounded: the window asks too, from the application's
// thread, for its free-space line, and gets the inner answer.
class TRecordingFileSystem final : public TFaultyFileSystem
{
public:
    using TFaultyFileSystem::TFaultyFileSystem;

    // A disk of this many bytes: the jobs' free-space answers are at most what is left of it
    // after every byte written through this file system. -1: no such bound.
    qint64 iCapacity = -1;

    std::atomic<qint64> iBytesWritten{0}; // by every file, failed writes' partial bytes too
    std::atomic<int> iOpen{0};            // files created and not yet closed
    std::atomic<int> iMostOpen{0};        // the most ever open at once

    std::vector<TFileRecord> Records() const;
    void ClearRecords();
    size_t RecordCount() const;

    std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sPath, QString *sReason) override;
    qint64 FreeSpaceOfFolder(const QString &sFolder) override;
    qint64 FreeSpaceOfDrive(int driveNumber) override;

private:
    class TRecordingFile;

    qint64 WithinCapacity(qint64 iFree) const;

    mutable std::mutex m_mutex;
    std::vector<TFileRecord> m_records;
};
