#include "cli/manifest_sink.h"

#include "engine/manifest_writer.h"

bool TManifestFileSink::TakeLine(qint64, const QByteArray &line, QString *sReason)
{
    return aManifest.Add(iLines++, line, sReason);
}

bool TManifestFileSink::NoRoom() const
{
    return aManifest.Fault() == TManifestFault::NoRoom;
}
