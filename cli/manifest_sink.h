#pragma once

// Where the manifest lines of the files a run makes go: straight into the manifest, or, in a job
// spread over several processes, kept aside for the process that writes it.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class TManifestWriter;

class TManifestSink
{
public:
    virtual ~TManifestSink() = default;

    // Takes the line of file iFile (files are taken in file order); false with the reason when it
    // cannot be kept.
    virtual bool TakeLine(qint64 iFile, const QByteArray &line, QString *sReason) = 0;

    // The last line that could not be taken failed for want of space, inodes or quota.
    virtual bool NoRoom() const = 0;
};

// The manifest itself, opened: its lines numbered in the order they come.
class TManifestFileSink final : public TManifestSink
{
public:
    explicit TManifestFileSink(TManifestWriter &manifest) : aManifest(manifest) {}

    bool TakeLine(qint64 iFile, const QByteArray &line, QString *sReason) override;
    bool NoRoom() const override;

private:
    TManifestWriter &aManifest;
    qint64 iLines = 0;
};
