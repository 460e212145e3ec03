/*
 * Gives the file services their fallbacks, built on paths and Qt's file classes, for services that
 * override nothing better. The folder classes here only join names to a path and pass each call
 * back to the TFileSystem they came from, so an override there takes effect through them too.
 * Reading goes through QFile, replacing through QSaveFile, and MakeNewFiles makes a batch one file
 * at a time with the folder's own CreateNewOutputFile.
 */
#include "engine/file_system.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <utility>

namespace {

// A folder named by its path on every call.
class TPathFolder final : public TFolder
{
public:
    TPathFolder(TFileSystem &fs, QString folder) : aFs(fs), sFolder(std::move(folder)) {}

    std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sName, QString *sReason) override
    {
        return aFs.CreateOutputFile(sFolder + sName, sReason);
    }

    std::unique_ptr<TOutputFile> CreateNewOutputFile(const QString &sName, QString *sReason,
                                                     bool *bExists) override
    {
        return aFs.CreateNewOutputFile(sFolder + sName, sReason, bExists);
    }

    qint64 FreeSpace() override { return aFs.FreeSpaceOfFolder(sFolder); }

    std::unique_ptr<TFolder> MakeFolder(const QString &sBelow, QString *sReason) override
    {
        // Plain joining, with no delimiter added: "/out/" and "a/b/" give "/out/a/b/", which still
        // ends as the next join needs.
        const QString folder = sFolder + sBelow;
        if (!aFs.MakePath(folder, sReason))
            return nullptr;
        return aFs.OpenFolder(folder);
    }

private:
    // Held by reference: the file services must outlive each folder made from them.
    TFileSystem &aFs;
    QString sFolder;
};

// A file read through Qt.
class TQtInputFile final : public TInputFile
{
public:
    explicit TQtInputFile(const QString &sPath) : aFile(sPath) {}

    bool Open(QString *sReason)
    {
        if (aFile.open(QIODevice::ReadOnly))
            return true;
        *sReason = aFile.errorString();
        return false;
    }

    qint64 Read(char *data, qint64 length, QString *sReason) override
    {
        const qint64 got = aFile.read(data, length);
        if (got < 0 && sReason != nullptr)
            *sReason = aFile.errorString();
        return got;
    }

    bool Close(QString *sReason) override
    {
        Q_UNUSED(sReason);
        aFile.close();
        return true;
    }

private:
    QFile aFile;
};

// A folder whose files are opened by their paths.
class TPathInputFolder final : public TInputFolder
{
public:
    TPathInputFolder(TFileSystem &fs, QString folder) : aFs(fs), sFolder(std::move(folder)) {}

    TOpenedInput OpenInputFile(const QString &sName) override
    {
        // The delimiter is added here because this folder is held without a trailing one, unlike
        // TPathFolder's: "/in" and "a.txt" give "/in/a.txt".
        return aFs.OpenInputFile(sFolder + QLatin1Char('/') + sName);
    }

private:
    TFileSystem &aFs;
    QString sFolder;
};

// A file written through Qt's saved files: it takes its path's place when committed.
class TSavedReplacementFile final : public TReplacementFile
{
public:
    explicit TSavedReplacementFile(const QString &sPath) : aFile(sPath) {}
    ~TSavedReplacementFile() override
    {
        // A commit closes the file, so one still open here was never committed: its bytes are
        // dropped and the path keeps what it had.
        if (aFile.isOpen())
            aFile.cancelWriting();
    }
    TSavedReplacementFile(const TSavedReplacementFile &) = delete;
    TSavedReplacementFile &operator=(const TSavedReplacementFile &) = delete;

    bool Open(QString *sReason)
    {
        if (aFile.open(QIODevice::WriteOnly))
            return true;
        *sReason = aFile.errorString();
        return false;
    }

    bool Write(const char *data, qint64 length, QString *sReason) override
    {
        // Flushed on each write, so that an error held back by Qt's buffer is told by this call
        // and not first by the commit.
        if (aFile.write(data, length) == length && aFile.flush())
            return true;
        if (sReason != nullptr)
            *sReason = aFile.errorString();
        return false;
    }

    // The commit syncs the file before it takes the path.
    bool Sync(QString *sReason) override
    {
        Q_UNUSED(sReason);
        return true;
    }

    bool Close(QString *sReason) override
    {
        // Nothing is closed yet: the commit needs the file open, and closes it itself.
        Q_UNUSED(sReason);
        return true;
    }

    bool Replace(QString *sReason) override
    {
        if (aFile.commit())
            return true;
        if (sReason != nullptr)
            *sReason = aFile.errorString();
        return false;
    }

private:
    QSaveFile aFile;
};

} // namespace

TOpenedInput TFileSystem::OpenInputFile(const QString &sPath)
{
    const QFileInfo info(sPath);
    // exists() follows links and is false for a link to nothing; isSymLink() keeps such a link
    // from passing as Missing, so it falls to NotRegular below.
    if (!info.exists() && !info.isSymLink())
        return {.iState = TInputState::Missing};
    if (!info.isFile())
        return {.iState = TInputState::NotRegular, .sReason = QStringLiteral("Not a regular file")};
    auto file = std::make_unique<TQtInputFile>(sPath);
    QString reason;
    if (!file->Open(&reason))
        return {.iState = TInputState::Failed, .sReason = reason};
    return {.iState = TInputState::Opened, .aFile = std::move(file)};
}

std::unique_ptr<TInputFolder> TFileSystem::OpenInputFolder(const QString &sFolder)
{
    return std::make_unique<TPathInputFolder>(*this, sFolder);
}

std::unique_ptr<TReplacementFile>
TFileSystem::CreateReplacementFile(const QString &sPath, const QString &sTemporaryPrefix,
                                   QString *sReason)
{
    Q_UNUSED(sTemporaryPrefix);
    auto file = std::make_unique<TSavedReplacementFile>(sPath);
    // Open writes its reason without looking for nullptr, so it gets a string of its own and the
    // caller's is filled only when there is one.
    QString reason;
    if (!file->Open(&reason)) {
        if (sReason != nullptr)
            *sReason = reason;
        return nullptr;
    }
    return file;
}

void TFolder::MakeNewFiles(std::span<const TNewFile> files, std::span<TNewFileResult> results)
{
    // Stops at the shorter span: 5 files with 3 results make 3 files.
    for (size_t i = 0; i < files.size() && i < results.size(); ++i) {
        const TNewFile &file = files[i];
        TNewFileResult &result = results[i];
        // Clears what an earlier batch left and sets the state to Failed, so the early exits below
        // need not set it.
        result = {};
        bool exists = false;
        const std::unique_ptr<TOutputFile> output =
            CreateNewOutputFile(file.sName.toString(), &result.sReason, &exists);
        if (!output) {
            result.iState =
                exists ? TNewFileResult::TState::Exists : TNewFileResult::TState::Failed;
            continue;
        }
        result.bCreated = true;
        const bool written = output->Write(file.pData, file.iLength, &result.sReason);
        // For a file of 100 bytes whose write failed after 40, this is 40 if the file can tell,
        // else 0.
        result.iWritten = written ? file.iLength : output->WrittenBeforeFailure();
        // The sync is tried only after a whole write, so bSyncFailed also means that iWritten is
        // the full length.
        result.bSyncFailed = written && file.bSync && !output->Sync(&result.sReason);
        if (!written || result.bSyncFailed) {
            // The close gets a string of its own, so that the reason of the failed write or sync
            // is the one kept.
            QString ignored;
            (void)output->Close(&ignored);
            continue;
        }
        // Asked while the file is still open, as Identity requires.
        if (file.bIdentify)
            result.aIdentity = output->Identity();
        // Only a close that went well makes the file Written; after a failed one the state stays
        // Failed, with bCreated true and iWritten at the full length.
        if (output->Close(&result.sReason))
            result.iState = TNewFileResult::TState::Written;
    }
}

std::unique_ptr<TFolder> TFileSystem::OpenFolder(const QString &sFolder)
{
    return PathFolder(*this, sFolder);
}

std::unique_ptr<TFolder> PathFolder(TFileSystem &fs, const QString &sFolder)
{
    // Nothing is looked up here, so a folder that does not exist yet shows only when a later call
    // uses its path.
    return std::make_unique<TPathFolder>(fs, sFolder);
}
