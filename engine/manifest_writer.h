#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <QtGlobal>
#include <map>

// Writes a manifest line by line in the files' order, whatever order the lines come in, under a
// temporary name that becomes the manifest's name only when the whole manifest is written: a
// reader never sees half a manifest at the path.
class TManifestWriter
{
public:
    explicit TManifestWriter(const QString &sPath);
    ~TManifestWriter();
    TManifestWriter(const TManifestWriter &) = delete;
    TManifestWriter &operator=(const TManifestWriter &) = delete;

    // Opens the temporary file next to the manifest. False with the reason when it cannot.
    bool Open(QString *sReason);

    // A line ahead of every file's line (a "#" comment, without its line break); only before
    // the first Add. False with the reason when the write fails.
    bool AddHeader(const QByteArray &line, QString *sReason);

    // The line of file index (0, 1, 2, ... each once, without its line break). Lines wait until
    // every earlier one is in. False with the reason when a write fails.
    bool Add(qint64 index, const QByteArray &line, QString *sReason);

    // Lines waiting for an earlier one.
    qsizetype Waiting() const { return qsizetype(aWaiting.size()); }

    // Puts the manifest in place when every line up to the last added one is in; false with the
    // reason otherwise, and then nothing is left at the path or beside it.
    bool Commit(QString *sReason);

    // Drops the temporary file; the path is left as it was.
    void Abandon();

private:
    bool WriteReady(QString *sReason);

    QSaveFile aFile;
    std::map<qint64, QByteArray> aWaiting;
    qint64 iNext = 0;
    bool bOpen = false;
};
