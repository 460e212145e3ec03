#pragma once

// A small tmpfs of a test's own, mounted when the test begins and always unmounted when it ends,
// even when the test fails half-way. Mounting needs root; without it the test is skipped with
// the reason printed.

#include <QString>
#include <QTemporaryDir>
#include <string>

class TScratchMount
{
public:
    // Mounts a tmpfs with the given options ("size=8m", "size=8m,nr_inodes=4") on a fresh folder,
    // or a file system of another type kept in memory (sType "ramfs"). Ready() tells whether it
    // worked; SkipReason() why not.
    explicit TScratchMount(const QString &sOptions, const char *sType = "tmpfs");
    ~TScratchMount();
    TScratchMount(const TScratchMount &) = delete;
    TScratchMount &operator=(const TScratchMount &) = delete;

    bool Ready() const { return bMounted; }
    const std::string &SkipReason() const { return sSkipReason; }

    // The mount point, without a trailing "/".
    const QString &Root() const { return sRoot; }
    QString PathOf(const QString &sRelative) const { return sRoot + QLatin1Char('/') + sRelative; }

    // Makes the mounted file system read-only, or writable again; false with errno on failure
    // (EBUSY while a file on it is open for writing).
    bool RemountReadOnly(bool bReadOnly);

    // The folder's errno text after a failed call.
    static std::string LastError();

private:
    QTemporaryDir aDir;
    QString sRoot;
    QString sOptions;
    const char *sType;
    bool bMounted = false;
    std::string sSkipReason;
};

// Called once at the start of the test program, before any thread exists: moves the program into
// a mount namespace of its own, so that whatever the tests mount is invisible to the rest of the
// machine and goes away with the program even when it crashes. Returns a note to print when it
// could not (the tests then still unmount what they mount).
std::string EnterPrivateMountNamespace();
