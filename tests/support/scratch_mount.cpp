/*
 * Mounts a file system on a fresh temporary folder for as long as the object lives, and can switch
 * it between read-only and writable. A constructor that cannot mount throws nothing: it leaves
 * bMounted false and the reason in sSkipReason, and the remount and the destructor then do
 * nothing. EnterPrivateMountNamespace is separate and has to run before the mounts it is meant to
 * contain. Outside Linux nothing is mounted.
 */
#include "tests/support/scratch_mount.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

std::string TScratchMount::LastError()
{
    // Reads errno as it is now, so call it right after the failed call.
    return std::strerror(errno);
}

#ifdef Q_OS_LINUX

TScratchMount::TScratchMount(const QString &sMountOptions, const char *sMountType)
    : sOptions(sMountOptions), sType(sMountType)
{
    if (::geteuid() != 0) {
        sSkipReason = "mounting a tmpfs needs root; skipped";
        return;
    }
    if (!aDir.isValid()) {
        sSkipReason = "no temporary folder for the mount point";
        return;
    }
    sRoot = aDir.path() + QStringLiteral("/mnt");
    if (!QDir().mkpath(sRoot)) {
        sSkipReason = "could not make the mount point";
        return;
    }
    const QByteArray options = sOptions.toUtf8();
    if (::mount(sType, QFile::encodeName(sRoot).constData(), sType, MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        sSkipReason = std::string("could not mount a ") + sType + " (" + options.toStdString() +
                      "): " + LastError();
        return;
    }
    bMounted = true;
}

TScratchMount::~TScratchMount()
{
    if (!bMounted)
        return;
    // A lazy unmount never fails on a busy file system; the QTemporaryDir then removes the
    // empty mount point.
    ::umount2(QFile::encodeName(sRoot).constData(), MNT_DETACH);
}

bool TScratchMount::RemountReadOnly(bool bReadOnly)
{
    if (!bMounted) {
        // Set by hand, so that LastError() has a cause to tell although no system call was made.
        errno = EINVAL;
        return false;
    }
    const QByteArray options = sOptions.toUtf8();
    // A remount replaces the mount's flags, so the ones from the first mount are given again; left
    // out, they would be cleared.
    unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV;
    if (bReadOnly)
        flags |= MS_RDONLY;
    return ::mount(sType, QFile::encodeName(sRoot).constData(), sType, flags,
                   options.constData()) == 0;
}

std::string EnterPrivateMountNamespace()
{
    // Without root the constructor mounts nothing either, so there is nothing to keep apart and
    // nothing to report.
    if (::geteuid() != 0)
        return std::string();
    // Moves only the calling thread, and threads it starts later follow, so this belongs ahead of
    // any other thread.
    if (::unshare(CLONE_NEWNS) != 0)
        return "no private mount namespace (" + TScratchMount::LastError() +
               "); the tests unmount what they mount themselves";
    // Nothing mounted from now on reaches the namespace the program came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "mounts could not be made private (" + TScratchMount::LastError() + ")";
    return std::string();
}

#else

TScratchMount::TScratchMount(const QString &sMountOptions, const char *sMountType)
    : sOptions(sMountOptions), sType(sMountType)
{
    sSkipReason = "mounting a tmpfs is only done on Linux; skipped";
}

TScratchMount::~TScratchMount() = default;

bool TScratchMount::RemountReadOnly(bool)
{
    errno = ENOSYS;
    return false;
}

std::string EnterPrivateMountNamespace()
{
    return std::string();
}

#endif
