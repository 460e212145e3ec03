#pragma once

// How the system's file services put a job's bytes out, chosen by name as fio's --ioengine is:
// plain calls one at a time, or Linux's io_uring for the small files made together; and whether
// files are written with direct I/O, past the page cache.

#include <QString>
#include <QStringView>
#include <optional>

enum class TIoEngine
{
    Sync,  // open, write and close, one call each
    Uring, // small files made together through an io_uring of the writer's thread
};

struct TIoSettings
{
    std::optional<TIoEngine> iEngine; // nothing: uring where the system gives one, else sync
    bool bDirect = false;             // O_DIRECT, written from aligned buffers

    friend bool operator==(const TIoSettings &, const TIoSettings &) = default;
};

// Every back end, in the order the help names them.
inline constexpr TIoEngine kIoEngines[] = {TIoEngine::Sync, TIoEngine::Uring};

// The back end of a name ("sync", "uring"); nothing for any other.
std::optional<TIoEngine> IoEngineNamed(QStringView sName);

// The name of a back end, as IoEngineNamed takes it.
QString IoEngineName(TIoEngine iEngine);

// Whether this system gives the calling process an io_uring; false with the system's reason.
bool UringAvailable(QString *sReason = nullptr);

// The back end io asks for, or by default uring where it is available and sync elsewhere.
TIoEngine ChosenIoEngine(const TIoSettings &io);
