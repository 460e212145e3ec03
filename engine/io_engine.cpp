/*
 * Maps back ends to names and back, and settles which one runs. An explicit choice wins, even
 * Uring unchecked; otherwise UringAvailable decides, and without PLENWICK_IO_URING its version
 * here answers no.
 */
#include "engine/io_engine.h"

std::optional<TIoEngine> IoEngineNamed(QStringView sName)
{
    for (const TIoEngine engine : kIoEngines)
        if (sName == IoEngineName(engine))
            return engine;
    return std::nullopt;
}

QString IoEngineName(TIoEngine iEngine)
{
    return iEngine == TIoEngine::Uring ? QStringLiteral("uring") : QStringLiteral("sync");
}

TIoEngine ChosenIoEngine(const TIoSettings &io)
{
    if (io.iEngine)
        return *io.iEngine;
    return UringAvailable() ? TIoEngine::Uring : TIoEngine::Sync;
}

#ifndef PLENWICK_IO_URING
bool UringAvailable(QString *sReason)
{
    if (sReason != nullptr)
        *sReason = QStringLiteral("this build has no io_uring");
    return false;
}
#endif
