/*
 * Puts lines that arrive in any order into a save file in index order. Add parks each line in
 * aWaiting, and WriteReady writes the unbroken run that starts at iNext. Open comes first, and
 * Commit or Abandon ends the work.
 */
#include "engine/manifest_writer.h"

TManifestWriter::TManifestWriter(const QString &sPath) : aFile(sPath) {}

TManifestWriter::~TManifestWriter()
{
    Abandon();
}

bool TManifestWriter::Open(QString *sReason)
{
    bOpen = aFile.open(QIODevice::WriteOnly);
    if (!bOpen && sReason != nullptr)
        *sReason = aFile.errorString();
    return bOpen;
}

bool TManifestWriter::AddHeader(const QByteArray &line, QString *sReason)
{
    const QByteArray bytes = line + '\n';
    if (aFile.write(bytes) == bytes.size())
        return true;
    if (sReason != nullptr)
        *sReason = aFile.errorString();
    Abandon();
    return false;
}

bool TManifestWriter::Add(qint64 index, const QByteArray &line, QString *sReason)
{
    aWaiting.emplace(index, line + '\n');
    return WriteReady(sReason);
}

bool TManifestWriter::WriteReady(QString *sReason)
{
    while (!aWaiting.empty() && aWaiting.begin()->first == iNext) {
        const QByteArray &line = aWaiting.begin()->second;
        if (aFile.write(line) != line.size()) {
            // The reason is copied before Abandon, since cancelling replaces the file's error
            // text.
            if (sReason != nullptr)
                *sReason = aFile.errorString();
            Abandon();
            return false;
        }
        aWaiting.erase(aWaiting.begin());
        ++iNext;
    }
    return true;
}

bool TManifestWriter::Commit(QString *sReason)
{
    if (!bOpen) {
        if (sReason != nullptr)
            *sReason = QStringLiteral("The manifest is not open");
        return false;
    }
    // Only a gap before a waiting line shows here; lines missing from the end do not.
    if (!aWaiting.empty()) {
        if (sReason != nullptr)
            *sReason = QStringLiteral("The line of file %1 is missing").arg(iNext);
        Abandon();
        return false;
    }
    // Cleared first, so that the destructor's Abandon does not commit a second time.
    bOpen = false;
    if (!aFile.commit()) {
        if (sReason != nullptr)
            *sReason = aFile.errorString();
        return false;
    }
    return true;
}

void TManifestWriter::Abandon()
{
    if (bOpen) {
        // A cancelled save file removes its temporary file when it is committed.
        aFile.cancelWriting();
        (void)aFile.commit();
    }
    bOpen = false;
    aWaiting.clear();
}
