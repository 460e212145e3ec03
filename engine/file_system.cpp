#include "engine/file_system.h"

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
        const QString folder = sFolder + sBelow;
        if (!aFs.MakePath(folder, sReason))
            return nullptr;
        return aFs.OpenFolder(folder);
    }

private:
    TFileSystem &aFs;
    QString sFolder;
};

} // namespace

void TFolder::MakeNewFiles(std::span<const TNewFile> files, std::span<TNewFileResult> results)
{
    for (size_t i = 0; i < files.size() && i < results.size(); ++i) {
        const TNewFile &file = files[i];
        TNewFileResult &result = results[i];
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
        result.iWritten = written ? file.iLength : output->WrittenBeforeFailure();
        result.bSyncFailed = written && file.bSync && !output->Sync(&result.sReason);
        if (!written || result.bSyncFailed) {
            QString ignored;
            (void)output->Close(&ignored);
            continue;
        }
        if (file.bIdentify)
            result.aIdentity = output->Identity();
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
    return std::make_unique<TPathFolder>(fs, sFolder);
}
