#pragma once

// What the window's fault and soak tests share: the warning boxes answered and recorded, a file
// system that passes everything to the system's own while it records every file a job creates
// (with small facts about the bytes that went out, never the bytes) and bends the free-space
// answers, and the few ways of driving the window that both use.

#include "engine/file_system.h"
#include "window/dialogs.h"
#include "window/error_box.h"
#include "window/form1.h"
#include "window/progress_list.h"
#include "window/worker_task.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Answers every warning box and error box at once and keeps their texts.
struct TRecordedBoxes
{
    QStringList aWarnings;
    QStringList aErrors;
    TRecordedBoxes()
    {
        SetWarningBoxHandler([this](QWidget *, const QString &sText) { aWarnings << sText; });
        SetErrorBox([this](const QString &sText) { aErrors << sText; });
    }
    ~TRecordedBoxes()
    {
        SetWarningBoxHandler({});
        SetErrorBox({});
    }
    TRecordedBoxes(const TRecordedBoxes &) = delete;
    TRecordedBoxes &operator=(const TRecordedBoxes &) = delete;
};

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

    void Add(const char *data, qint64 length)
    {
        for (qint64 i = 0; i < length; ++i) {
            const uchar byte = uchar(data[i]);
            iDigest = (iDigest ^ byte) * 0x100000001B3ULL;
            if (bManyRuns)
                continue;
            if (!aRuns.empty() && aRuns.back().iByte == byte) {
                ++aRuns.back().iLength;
            } else if (aRuns.size() < kMostRuns) {
                aRuns.push_back({byte, 1});
            } else {
                bManyRuns = true;
                aRuns.clear();
            }
        }
        iLength += length;
    }

    // Every byte is this one (no bytes at all count too).
    bool AllAre(char byte) const
    {
        return !bManyRuns &&
               (aRuns.empty() || (aRuns.size() == 1 && aRuns.front().iByte == uchar(byte)));
    }

    // "12 bytes, 2 runs, digest 0x..." for a failure message.
    QString Text() const
    {
        return QStringLiteral("%1 bytes, %2 runs, digest 0x%3")
            .arg(iLength)
            .arg(bManyRuns ? QStringLiteral("many") : QString::number(aRuns.size()))
            .arg(iDigest, 16, 16, QLatin1Char('0'));
    }

    bool operator==(const TByteFacts &) const = default;
};

// The facts of a file on disk, read a piece at a time; nothing when it cannot be read.
inline std::optional<TByteFacts> FactsOfFile(const QString &sPath)
{
    QFile file(sPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    TByteFacts facts;
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(piece.data(), piece.size());
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return facts;
        facts.Add(piece.constData(), got);
    }
}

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

// The system's file services, recording every created file and counting those open at once.
class TRecordingFileSystem final : public TFileSystem
{
public:
    enum class TFreeSpace
    {
        Real,
        Plenty,    // claims 1 TiB available
        Unreadable // the query fails: -1
    };

    // From the job's free-space query number iFaultFrom (counted from 0) on.
    TFreeSpace iFreeSpace = TFreeSpace::Real;
    int iFaultFrom = 0;
    // Runs on the job's thread at the start of every free-space query of a job, with its number.
    std::function<void(int)> aBeforeQuery;
    // A disk of this many bytes: the jobs' free-space answers are at most what is left of it
    // after every byte written through this file system. -1: no such bound.
    qint64 iCapacity = -1;

    std::atomic<int> iQueries{0};
    std::atomic<qint64> iBytesWritten{0}; // by every file, failed writes' partial bytes too
    std::atomic<int> iOpen{0};            // files created and not yet closed
    std::atomic<int> iMostOpen{0};        // the most ever open at once

    std::vector<TFileRecord> Records() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
    void ClearRecords()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.clear();
    }
    size_t RecordCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records.size();
    }

    std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sPath, QString *sReason) override
    {
        std::unique_ptr<TOutputFile> file = SystemFileSystem().CreateOutputFile(sPath, sReason);
        size_t index = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            index = m_records.size();
            TFileRecord record;
            record.sPath = sPath;
            record.bCreated = file != nullptr;
            m_records.push_back(record);
        }
        if (!file)
            return file;
        const int open = ++iOpen;
        int most = iMostOpen.load();
        while (open > most && !iMostOpen.compare_exchange_weak(most, open)) {
        }
        return std::make_unique<TRecordingFile>(*this, index, std::move(file));
    }

    qint64 FreeSpaceOfFolder(const QString &sFolder) override
    {
        // The window asks too, for its free-space line: only the jobs' queries are bent.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            return SystemFileSystem().FreeSpaceOfFolder(sFolder);
        const int query = iQueries++;
        if (aBeforeQuery)
            aBeforeQuery(query);
        if (query >= iFaultFrom) {
            if (iFreeSpace == TFreeSpace::Plenty)
                return WithinCapacity(qint64(1) << 40);
            if (iFreeSpace == TFreeSpace::Unreadable)
                return -1;
        }
        return WithinCapacity(SystemFileSystem().FreeSpaceOfFolder(sFolder));
    }
    qint64 FreeSpaceOfDrive(int driveNumber) override
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            return SystemFileSystem().FreeSpaceOfDrive(driveNumber);
        return WithinCapacity(SystemFileSystem().FreeSpaceOfDrive(driveNumber));
    }
    QString MountPoint(const QString &sPath) override
    {
        return SystemFileSystem().MountPoint(sPath);
    }
    bool MakePath(const QString &sFolder) override { return SystemFileSystem().MakePath(sFolder); }
    bool MakePathWithReason(const QString &sFolder, QString *sReason) override
    {
        return SystemFileSystem().MakePathWithReason(sFolder, sReason);
    }
    bool FolderExists(const QString &sPath) override
    {
        return SystemFileSystem().FolderExists(sPath);
    }

private:
    qint64 WithinCapacity(qint64 iFree) const
    {
        if (iCapacity < 0 || iFree < 0)
            return iFree;
        return std::min(iFree, std::max<qint64>(0, iCapacity - iBytesWritten.load()));
    }

    class TRecordingFile final : public TOutputFile
    {
    public:
        TRecordingFile(TRecordingFileSystem &fs, size_t index, std::unique_ptr<TOutputFile> file)
            : m_fs(fs), m_index(index), m_file(std::move(file))
        {
        }
        ~TRecordingFile() override
        {
            if (!m_bClosed)
                --m_fs.iOpen;
        }
        bool Write(const char *data, qint64 length, QString *sReason) override
        {
            const bool ok = m_file->Write(data, length, sReason);
            const qint64 written =
                qBound<qint64>(0, ok ? length : m_file->WrittenBeforeFailure(), length);
            m_fs.iBytesWritten += written;
            std::lock_guard<std::mutex> lock(m_fs.m_mutex);
            TFileRecord &record = m_fs.m_records[m_index];
            record.aWritten.Add(data, written);
            record.bWriteFailed = record.bWriteFailed || !ok;
            return ok;
        }
        qint64 WrittenBeforeFailure() const override { return m_file->WrittenBeforeFailure(); }
        bool Close(QString *sReason) override
        {
            const bool ok = m_file->Close(sReason);
            {
                std::lock_guard<std::mutex> lock(m_fs.m_mutex);
                TFileRecord &record = m_fs.m_records[m_index];
                ++record.iCloses;
                record.bCloseFailed = record.bCloseFailed || !ok;
            }
            if (!m_bClosed) {
                m_bClosed = true;
                --m_fs.iOpen;
            }
            return ok;
        }

    private:
        TRecordingFileSystem &m_fs;
        size_t m_index;
        std::unique_ptr<TOutputFile> m_file;
        bool m_bClosed = false;
    };

    mutable std::mutex m_mutex;
    std::vector<TFileRecord> m_records;
};

// Gives the edit the focus, selects its text and types sText over it, key by key.
inline void TypeOver(QLineEdit *edit, const QString &sText)
{
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    if (sText.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, sText);
}

inline void ClickButton(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

inline void ClickRadio(QRadioButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// The job of the window has ended: its task is done and the flag is clear.
inline bool JobEnded(const TForm1 &form)
{
    return form.aWorkerTask && form.aWorkerTask->IsFinished() &&
           !form.aJobFlags->bGeneratingFiles.load();
}

// One row of the progress list.
struct TRow
{
    QString sName;
    QString sSize;
    QString sStatus;
};

// The rows, oldest (bottom) first, which is the order of the files.
inline std::vector<TRow> RowsOldestFirst(const TForm1 &form)
{
    std::vector<TRow> rows;
    for (int i = form.ListView1->RowCount() - 1; i >= 0; --i)
        rows.push_back(
            {form.ListView1->Text(i, 0), form.ListView1->Text(i, 1), form.ListView1->Text(i, 2)});
    return rows;
}
