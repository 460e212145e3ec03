#pragma once

#include "engine/file_system.h"

#include <QByteArray>
#include <QString>

// The system's file services, with the free-space query before each file made as cheap as it
// can be: the job's folder exists once it has been made, so its file system is asked directly,
// and only when that fails is the nearest existing parent looked for.
class TCliFileSystem final : public TFileSystem
{
public:
    explicit TCliFileSystem(TFileSystem &system);

    std::unique_ptr<TOutputFile> CreateOutputFile(const QString &sPath, QString *sReason) override;
    qint64 FreeSpaceOfFolder(const QString &sFolder) override;
    qint64 FreeSpaceOfDrive(int driveNumber) override;
    QString MountPoint(const QString &sPath) override;
    bool MakePath(const QString &sFolder) override;
    bool FolderExists(const QString &sPath) override;

private:
    TFileSystem &aSystem;
    QString sLastFolder;
    QByteArray aLastFolderName;
};
