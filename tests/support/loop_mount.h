#pragma once

// An ext4 file system of a test's own on a loop device whose backing file lies on a small tmpfs:
// the ext4 believes it has room the tmpfs below it does not, so writes the page cache took
// fail when they reach the device (lost page writes, told at fsync), as on a thin-provisioned
// disk that fills. Mounted when the test begins and unmounted (the loop device let go with it)
// when it ends. Needs root, loop devices and mkfs.ext4; without them the test is skipped with
// the reason printed.

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <string>

class TLoopExt4Mount
{
public:
    // An ext4 of iImageBytes on a backing store (tmpfs) of iStoreBytes.
    TLoopExt4Mount(qint64 iImageBytes, qint64 iStoreBytes);
    ~TLoopExt4Mount();
    TLoopExt4Mount(const TLoopExt4Mount &) = delete;
    TLoopExt4Mount &operator=(const TLoopExt4Mount &) = delete;

    bool Ready() const { return bMounted; }
    const std::string &SkipReason() const { return sSkipReason; }

    // The ext4's mount point, without a trailing "/".
    const QString &Root() const { return sRoot; }
    QString PathOf(const QString &sRelative) const { return sRoot + QLatin1Char('/') + sRelative; }

private:
    QTemporaryDir aDir;
    QString sStore;
    QString sRoot;
    bool bStoreMounted = false;
    bool bMounted = false;
    std::string sSkipReason;
};
