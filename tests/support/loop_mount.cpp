#include "tests/support/loop_mount.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX

namespace {

std::string ErrnoText()
{
    return std::strerror(errno);
}

// Attaches the file image to a free loop device that lets itself go once it is unmounted (or
// its last user closes it): its path and its descriptor, to be closed once the device is
// mounted; -1 with sReason set when it cannot be had.
int AttachLoop(const QString &sImage, QString *sDevice, std::string *sReason)
{
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        *sReason = "no loop devices here (/dev/loop-control: " + ErrnoText() + "); skipped";
        return -1;
    }
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    ::close(control);
    if (number < 0) {
        *sReason = "no free loop device (" + ErrnoText() + "); skipped";
        return -1;
    }
    const QString device = QStringLiteral("/dev/loop%1").arg(number);
    const int loop = ::open(QFile::encodeName(device).constData(), O_RDWR | O_CLOEXEC);
    const int image = ::open(QFile::encodeName(sImage).constData(), O_RDWR | O_CLOEXEC);
    struct loop_config config;
    std::memset(&config, 0, sizeof config);
    config.fd = quint32(image);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    const bool attached = loop >= 0 && image >= 0 && ::ioctl(loop, LOOP_CONFIGURE, &config) == 0;
    if (!attached)
        *sReason = "could not attach a loop device (" + ErrnoText() + "); skipped";
    if (image >= 0)
        ::close(image);
    if (!attached) {
        if (loop >= 0)
            ::close(loop);
        return -1;
    }
    *sDevice = device;
    return loop;
}

} // namespace

TLoopExt4Mount::TLoopExt4Mount(qint64 iImageBytes, qint64 iStoreBytes)
{
    if (::geteuid() != 0) {
        sSkipReason = "mounting a loop device needs root; skipped";
        return;
    }
    const QString mkfs = QStandardPaths::findExecutable(
        QStringLiteral("mkfs.ext4"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (mkfs.isEmpty()) {
        sSkipReason = "no mkfs.ext4 (e2fsprogs) here; skipped";
        return;
    }
    sStore = aDir.path() + QStringLiteral("/store");
    sRoot = aDir.path() + QStringLiteral("/mnt");
    if (!aDir.isValid() || !QDir().mkpath(sStore) || !QDir().mkpath(sRoot)) {
        sSkipReason = "could not make the mount points";
        return;
    }
    const QByteArray options = QStringLiteral("size=%1").arg(iStoreBytes).toUtf8();
    if (::mount("tmpfs", QFile::encodeName(sStore).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        sSkipReason = "could not mount the backing tmpfs: " + ErrnoText();
        return;
    }
    bStoreMounted = true;
    const QString image = sStore + QStringLiteral("/image");
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(iImageBytes)) {
        sSkipReason = "could not make the image file";
        return;
    }
    file.close();
    // Every table written now, so that only the files' own blocks are left to fill the store.
    QProcess format;
    format.start(mkfs, {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-E"),
                        QStringLiteral("lazy_itable_init=0,lazy_journal_init=0"), image});
    if (!format.waitForFinished(60000) || format.exitStatus() != QProcess::NormalExit ||
        format.exitCode() != 0) {
        sSkipReason = "mkfs.ext4 failed: " + format.readAllStandardError().toStdString();
        return;
    }
    QString device;
    const int loop = AttachLoop(image, &device, &sSkipReason);
    if (loop < 0)
        return;
    bMounted = ::mount(QFile::encodeName(device).constData(), QFile::encodeName(sRoot).constData(),
                       "ext4", MS_NOSUID | MS_NODEV, "") == 0;
    if (!bMounted)
        sSkipReason = "could not mount the ext4 of the loop device: " + ErrnoText();
    // The mount holds the device from here on; closed last, the device lets itself go.
    ::close(loop);
}

TLoopExt4Mount::~TLoopExt4Mount()
{
    // The loop device lets itself go once its file system is unmounted.
    if (bMounted && ::umount2(QFile::encodeName(sRoot).constData(), 0) != 0)
        ::umount2(QFile::encodeName(sRoot).constData(), MNT_DETACH);
    if (bStoreMounted)
        ::umount2(QFile::encodeName(sStore).constData(), MNT_DETACH);
}

#else

TLoopExt4Mount::TLoopExt4Mount(qint64, qint64)
{
    sSkipReason = "loop devices are Linux's; skipped";
}

TLoopExt4Mount::~TLoopExt4Mount() = default;

#endif
