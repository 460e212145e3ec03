#pragma once

#include "engine/file_system.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <map>
#include <memory>

// Why a manifest could not be written: no room (space, inodes or quota) or anything else.
enum class TManifestFault
{
    None,
    NoRoom,
    Failed
};

// What stands at a manifest's path when it cannot be one: a manifest takes a new name or
// replaces a regular file, never anything a link at the name points to, a folder, a device, a
// FIFO or a socket. Empty when the path may take a manifest. Touches nothing.
QString ManifestPathProblem(const QString &sPath);

// The start of the name of a manifest's temporary file, beside it in its folder: the
// manifest's name between "." and ".plenwick-tmp-", so that the leftovers of a run killed
// half-way are known by the next run that writes the same manifest.
QString ManifestTemporaryPrefix(const QString &sPath);

// Writes a manifest line by line in the files' order, whatever order the lines come in, under a
// temporary file that takes the manifest's name only when the whole manifest is written and
// synced: a reader never sees half a manifest at the path. Every write, the sync of the file,
// the rename and the sync of the folder are checked. The file is made through fs
// (TFileSystem::CreateReplacementFile).
class TManifestWriter
{
public:
    explicit TManifestWriter(const QString &sPath, TFileSystem &fs = SystemFileSystem());
    ~TManifestWriter();
    TManifestWriter(const TManifestWriter &) = delete;
    TManifestWriter &operator=(const TManifestWriter &) = delete;

    // Removes temporary files an earlier run left for this manifest, then opens a temporary
    // file in the manifest's folder. False with the reason when it cannot.
    bool Open(QString *sReason);

    // A line ahead of every file's line (a "#" comment, without its line break); only before
    // the first Add. False with the reason when the write fails.
    bool AddHeader(const QByteArray &line, QString *sReason);

    // The line of file index (0, 1, 2, ... each once, without its line break). Lines wait until
    // every earlier one is in. False with the reason when a write fails.
    bool Add(qint64 index, const QByteArray &line, QString *sReason);

    // Lines waiting for an earlier one.
    qsizetype Waiting() const { return qsizetype(aWaiting.size()); }

    // Puts the manifest in place when every line up to the last added one is in and it is on
    // stable storage; false with the reason otherwise, and then nothing is left at the path or
    // beside it.
    bool Commit(QString *sReason);

    // Drops the temporary file; the path is left as it was.
    void Abandon();

    // Why the last failed call failed.
    TManifestFault Fault() const { return iFault; }

private:
    bool WriteReady(QString *sReason);
    bool Put(const QByteArray &bytes, QString *sReason);
    bool Fail(const QString &sWhy, QString *sReason);
    bool Fail(TManifestFault fault, const QString &sWhy, QString *sReason);

    QString sPath;
    TFileSystem &aFs;
    std::unique_ptr<TReplacementFile> aFile;
    QByteArray aBuffer; // bytes not yet handed to the file
    std::map<qint64, QByteArray> aWaiting;
    qint64 iNext = 0;
    TManifestFault iFault = TManifestFault::None;
};
