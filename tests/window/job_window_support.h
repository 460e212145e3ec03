#pragma once

// What the window's fault and soak tests share: the warning boxes answered and recorded, a file
// system that passes everything to the system's own while it records every file a job creates
// (with the bytes that went out) and bends the free-space answers, and the few ways of driving
// the window that both use.

#include "engine/file_system.h"
#include "window/dialogs.h"
#include "window/error_box.h"
#include "window/form1.h"
#include "window/progress_list.h"
#include "window/worker_task.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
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

// One file a job asked for, as it went out.
struct TFileRecord
{
    QString sPath;
    bool bCreated = false; // CreateOutputFile gave a file
    QByteArray aBytes;     // every byte that went out, in order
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

    std::atomic<int> iQueries{0};
    std::atomic<int> iOpen{0};     // files created and not yet closed
    std::atomic<int> iMostOpen{0}; // the most ever open at once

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
                return qint64(1) << 40;
            if (iFreeSpace == TFreeSpace::Unreadable)
                return -1;
        }
        return SystemFileSystem().FreeSpaceOfFolder(sFolder);
    }
    qint64 FreeSpaceOfDrive(int driveNumber) override
    {
        return SystemFileSystem().FreeSpaceOfDrive(driveNumber);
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
            const qint64 written = ok ? length : m_file->WrittenBeforeFailure();
            std::lock_guard<std::mutex> lock(m_fs.m_mutex);
            TFileRecord &record = m_fs.m_records[m_index];
            record.aBytes.append(data, qsizetype(qBound<qint64>(0, written, length)));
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
