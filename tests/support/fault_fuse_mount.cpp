/*
 * Runs the fault file system as a child process for the life of one object. The constructor checks
 * what the mount needs, makes the two folders, starts the program and polls until the root is a
 * mount. Where a step fails it leaves bMounted false and puts the cause in sSkipReason, so Ready()
 * has to be asked first. The destructor unmounts, which ends the child.
 */
#include "tests/support/fault_fuse_mount.h"

#include "tests/support/wait.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// Whether path is the root of a file system other than its parent's.
bool IsMountPoint(const QString &sPath)
{
    struct stat self;
    struct stat parent;
    // Before the mount both paths lie on the same device; afterwards ".." leads out to the outer
    // file system and the numbers differ. A failing stat counts as not mounted.
    return ::stat(QFile::encodeName(sPath).constData(), &self) == 0 &&
           ::stat(QFile::encodeName(sPath + QStringLiteral("/..")).constData(), &parent) == 0 &&
           self.st_dev != parent.st_dev;
}
#endif

} // namespace

#ifdef Q_OS_LINUX

TFaultFuseMount::TFaultFuseMount(const TFuseFaults &faults)
{
    if (::geteuid() != 0) {
        sSkipReason = "mounting a FUSE file system needs root; skipped";
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        sSkipReason = "the kernel offers no FUSE here (no /dev/fuse); skipped";
        return;
    }
    sRoot = aDir.path() + QStringLiteral("/mnt");
    sBacking = aDir.path() + QStringLiteral("/backing");
    if (!aDir.isValid() || !QDir().mkpath(sRoot) || !QDir().mkpath(sBacking)) {
        sSkipReason = "could not make the mount point and its backing folder";
        return;
    }
    QStringList arguments{sBacking, sRoot};
    if (!faults.sFlush.isEmpty())
        arguments << QStringLiteral("flush=") + faults.sFlush;
    if (!faults.sFsync.isEmpty())
        arguments << QStringLiteral("fsync=") + faults.sFsync;
    aProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    aProcess.start(QStringLiteral(PLENWICK_FAULT_FUSE_PATH), arguments);
    if (!aProcess.waitForStarted(10000)) {
        sSkipReason =
            "could not start the FUSE file system: " + aProcess.errorString().toStdString();
        return;
    }
    // Mounted once its root is a file system of its own; a kernel without FUSE ends it first.
    bMounted = WaitWithoutEvents(
                   [this] {
                       // Waiting up to 10 ms for the child paces the polling and lets QProcess
                       // notice its end without an event loop. A child that ended stops the wait
                       // too, so the mount is tested once more afterwards.
                       return IsMountPoint(sRoot) || aProcess.state() == QProcess::NotRunning ||
                              aProcess.waitForFinished(10);
                   },
                   10000) &&
               IsMountPoint(sRoot);
    if (!bMounted)
        sSkipReason = "the FUSE file system did not mount (the kernel may lack FUSE); skipped";
}

TFaultFuseMount::~TFaultFuseMount()
{
    // Also the way out when the constructor returned before starting the child.
    if (aProcess.state() == QProcess::NotRunning)
        return;
    // Unmounting ends the file system's process; a busy mount is let go lazily.
    const QByteArray root = QFile::encodeName(sRoot);
    if (::umount2(root.constData(), 0) != 0)
        ::umount2(root.constData(), MNT_DETACH);
    // The mount must be gone before aDir, destroyed after this body, removes its folders.
    if (!aProcess.waitForFinished(10000)) {
        aProcess.kill();
        aProcess.waitForFinished(10000);
    }
}

#else

TFaultFuseMount::TFaultFuseMount(const TFuseFaults &)
{
    sSkipReason = "FUSE file systems are mounted on Linux only; skipped";
}

TFaultFuseMount::~TFaultFuseMount() = default;

#endif
