#pragma once

// A FUSE file system of a test's own (tests/support/fault_fuse.c) over a backing folder, mounted
// when the test begins and unmounted when it ends: every call passes through, and chosen calls
// fail with EIO for chosen file names. Needs root and the kernel's FUSE; without them the test is
// skipped with the reason printed.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <string>

// Which calls fail, each for a list of comma-separated file names ("*": every file, "NAME*":
// every name beginning with NAME).
struct TFuseFaults
{
    QString sFlush{}; // the flush of every close of the file
    QString sFsync{}; // fsync of the file (or folder)
};

class TFaultFuseMount
{
public:
    explicit TFaultFuseMount(const TFuseFaults &faults);
    ~TFaultFuseMount();
    TFaultFuseMount(const TFaultFuseMount &) = delete;
    TFaultFuseMount &operator=(const TFaultFuseMount &) = delete;

    bool Ready() const { return bMounted; }
    const std::string &SkipReason() const { return sSkipReason; }

    // The mount point and the backing folder, without a trailing "/".
    const QString &Root() const { return sRoot; }
    const QString &Backing() const { return sBacking; }
    QString PathOf(const QString &sRelative) const { return sRoot + QLatin1Char('/') + sRelative; }

private:
    QTemporaryDir aDir;
    QString sRoot;
    QString sBacking;
    QProcess aProcess;
    bool bMounted = false;
    std::string sSkipReason;
};
