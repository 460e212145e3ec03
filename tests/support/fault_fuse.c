// A FUSE file system for tests that passes every call through to a backing folder and fails
// chosen calls for chosen file names with EIO: the flush of a close, and fsync. Run in the
// foreground by the test (tests/support/fault_fuse_mount.h), which unmounts it:
//
//   plenwick_fault_fuse BACKING MOUNTPOINT [flush=NAME,NAME...] [fsync=NAME,...]
//
// NAME is a file's last path component; "*" matches every file, "NAME*" every name beginning
// with NAME.

#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Set once in main before fuse_main runs. The *at calls resolve their paths against this
// descriptor, so what they are given must be relative.
static int gBacking = -1;
static const char *gFlushNames = "";
static const char *gFsyncNames = "";

// The path below the backing folder for a FUSE path ("/a/b" gives "a/b", "/" gives ".").
static const char *Below(const char *path)
{
    // An absolute path would make openat and its kin ignore gBacking and reach the host's own
    // tree, so the leading slashes go.
    while (*path == '/')
        ++path;
    // An empty path would fail with ENOENT, so the root is named ".".
    return *path != '\0' ? path : ".";
}

// Whether the last component of path is one of the comma-separated names.
static int Chosen(const char *names, const char *path)
{
    // Only the last component counts: "/a/b.txt" is compared as "b.txt", in whatever folder it
    // lies.
    const char *slash = strrchr(path, '/');
    const char *base = slash != NULL ? slash + 1 : path;
    const size_t length = strlen(base);
    for (const char *at = names; *at != '\0';) {
        const char *comma = strchr(at, ',');
        const size_t part = comma != NULL ? (size_t)(comma - at) : strlen(at);
        // Lengths are compared before the bytes, so "ab" does not match a file "abc". With names
        // "log,db*" and "/x/db1", "log" differs, then "db*" differs as a literal name and is left
        // to the prefix test below, which compares the two bytes "db" and matches.
        if ((part == 1 && at[0] == '*') || (part == length && strncmp(at, base, part) == 0))
            return 1;
        // "NAME*": every name beginning with NAME.
        if (part > 1 && at[part - 1] == '*' && length >= part - 1 &&
            strncmp(at, base, part - 1) == 0)
            return 1;
        if (comma == NULL)
            break;
        at = comma + 1;
    }
    return 0;
}

// Turns the -1 of a system call into the negative errno that FUSE expects; ENOENT (2) becomes -2.
// It reads errno, so nothing may run between the call and this. A positive result becomes 0, which
// is why reads and writes return their byte counts themselves.
static int Answer(int result)
{
    return result < 0 ? -errno : 0;
}

static int DoGetattr(const char *path, struct stat *info, struct fuse_file_info *fi)
{
    // An open file is asked through its descriptor, which stays right even after the file was
    // renamed or unlinked.
    if (fi != NULL)
        return Answer(fstat((int)fi->fh, info));
    // A symbolic link is described as itself; the kernel follows it on its own by way of
    // DoReadlink.
    return Answer(fstatat(gBacking, Below(path), info, AT_SYMLINK_NOFOLLOW));
}

static int DoReadlink(const char *path, char *buffer, size_t size)
{
    // readlinkat writes no terminator, so one byte is kept for it: a 4096-byte buffer takes at
    // most 4095 bytes of target, and a longer one is cut.
    const ssize_t length = readlinkat(gBacking, Below(path), buffer, size - 1);
    if (length < 0)
        return -errno;
    buffer[length] = '\0';
    return 0;
}

static int DoMkdir(const char *path, mode_t mode)
{
    return Answer(mkdirat(gBacking, Below(path), mode));
}

static int DoUnlink(const char *path)
{
    return Answer(unlinkat(gBacking, Below(path), 0));
}

static int DoRmdir(const char *path)
{
    // Without AT_REMOVEDIR unlinkat refuses a folder.
    return Answer(unlinkat(gBacking, Below(path), AT_REMOVEDIR));
}

static int DoSymlink(const char *target, const char *path)
{
    // The target is text stored in the link, so it is kept as given and does not go through Below.
    return Answer(symlinkat(target, gBacking, Below(path)));
}

static int DoRename(const char *from, const char *to, unsigned int flags)
{
    // The flags, such as RENAME_NOREPLACE, need renameat2; plain renameat has no place for them.
    return Answer(renameat2(gBacking, Below(from), gBacking, Below(to), flags));
}

static int DoLink(const char *from, const char *to)
{
    return Answer(linkat(gBacking, Below(from), gBacking, Below(to), 0));
}

static int DoChmod(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    if (fi != NULL)
        return Answer(fchmod((int)fi->fh, mode));
    return Answer(fchmodat(gBacking, Below(path), mode, 0));
}

static int DoChown(const char *path, uid_t uid, gid_t gid, struct fuse_file_info *fi)
{
    if (fi != NULL)
        return Answer(fchown((int)fi->fh, uid, gid));
    return Answer(fchownat(gBacking, Below(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

static int DoTruncate(const char *path, off_t size, struct fuse_file_info *fi)
{
    if (fi != NULL)
        return Answer(ftruncate((int)fi->fh, size));
    // Truncating by path needs a descriptor for the moment. O_NOFOLLOW makes a symbolic link fail
    // instead of cutting its target.
    const int fd = openat(gBacking, Below(path), O_WRONLY | O_NOFOLLOW);
    if (fd < 0)
        return -errno;
    // The errno is taken here, before close can change it.
    const int result = Answer(ftruncate(fd, size));
    close(fd);
    return result;
}

static int DoUtimens(const char *path, const struct timespec times[2], struct fuse_file_info *fi)
{
    if (fi != NULL)
        return Answer(futimens((int)fi->fh, times));
    return Answer(utimensat(gBacking, Below(path), times, AT_SYMLINK_NOFOLLOW));
}

static int DoOpen(const char *path, struct fuse_file_info *fi)
{
    const int fd = openat(gBacking, Below(path), fi->flags & ~O_NOFOLLOW);
    if (fd < 0)
        return -errno;
    // The descriptor travels in fh to the later calls on this open file and belongs to it until
    // DoRelease closes it.
    fi->fh = (uint64_t)fd;
    return 0;
}

static int DoCreate(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    const int fd = openat(gBacking, Below(path), fi->flags | O_CREAT, mode);
    if (fd < 0)
        return -errno;
    // Creating also opens, so the descriptor is kept as in DoOpen.
    fi->fh = (uint64_t)fd;
    return 0;
}

static int DoRead(const char *path, char *buffer, size_t size, off_t offset,
                  struct fuse_file_info *fi)
{
    (void)path;
    // pread takes the offset with the call, so the descriptor's own position plays no part. Fewer
    // bytes than asked, or 0 at the end of the file, are passed on as they are.
    const ssize_t done = pread((int)fi->fh, buffer, size, offset);
    return done < 0 ? -errno : (int)done;
}

static int DoWrite(const char *path, const char *buffer, size_t size, off_t offset,
                   struct fuse_file_info *fi)
{
    (void)path;
    const ssize_t done = pwrite((int)fi->fh, buffer, size, offset);
    return done < 0 ? -errno : (int)done;
}

static int DoStatfs(const char *path, struct statvfs *info)
{
    (void)path;
    return Answer(fstatvfs(gBacking, info));
}

// Called at every close of a descriptor of the file: the error is what close() answers.
static int DoFlush(const char *path, struct fuse_file_info *fi)
{
    (void)fi;
    // The descriptor stays open here, since one open file may be flushed several times, once for
    // each duplicate closed. What DoWrite passed on is already in the backing file, so a chosen
    // file reports a failed close with its bytes in place.
    return Chosen(gFlushNames, path) ? -EIO : 0;
}

static int DoRelease(const char *path, struct fuse_file_info *fi)
{
    (void)path;
    // Runs once, after the last descriptor of the open file is gone. Its result does not reach the
    // program's close(), so a close can only be made to fail in DoFlush.
    close((int)fi->fh);
    return 0;
}

static int DoFsync(const char *path, int dataOnly, struct fuse_file_info *fi)
{
    // A chosen file fails before anything is synced.
    if (Chosen(gFsyncNames, path))
        return -EIO;
    return Answer(dataOnly ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int DoOpendir(const char *path, struct fuse_file_info *fi)
{
    const int fd = openat(gBacking, Below(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -errno;
    // On success the stream owns fd, and closedir will close both. On failure fd is still ours,
    // and errno is saved first because close may overwrite it.
    DIR *dir = fdopendir(fd);
    if (dir == NULL) {
        const int error = errno;
        close(fd);
        return -error;
    }
    // For folders fh holds the DIR pointer, not a descriptor, so the folder calls below must cast
    // it back and never use it as a number.
    fi->fh = (uint64_t)(uintptr_t)dir;
    return 0;
}

static int DoReaddir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t offset,
                     struct fuse_file_info *fi, enum fuse_readdir_flags flags)
{
    (void)path;
    (void)offset;
    (void)flags;
    DIR *dir = (DIR *)(uintptr_t)fi->fh;
    // Each call lists the whole folder and ignores the offset, so it must start from the first
    // entry even when the handle was read before.
    rewinddir(dir);
    for (struct dirent *entry = readdir(dir); entry != NULL; entry = readdir(dir)) {
        struct stat info;
        memset(&info, 0, sizeof info);
        info.st_ino = entry->d_ino;
        // Only the inode and the type bits are known here; a type the backing file system leaves
        // unknown stays 0.
        info.st_mode = (mode_t)DTTOIF(entry->d_type);
        // An offset of 0 tells FUSE that the listing comes in a single pass; a nonzero answer
        // means it takes no more entries.
        if (fill(buffer, entry->d_name, &info, 0, 0) != 0)
            break;
    }
    return 0;
}

static int DoReleasedir(const char *path, struct fuse_file_info *fi)
{
    (void)path;
    closedir((DIR *)(uintptr_t)fi->fh);
    return 0;
}

static int DoFsyncdir(const char *path, int dataOnly, struct fuse_file_info *fi)
{
    (void)dataOnly;
    // The same list as in DoFsync, matched against the folder's own name, so "*" fails folders as
    // well as files.
    if (Chosen(gFsyncNames, path))
        return -EIO;
    return Answer(fsync(dirfd((DIR *)(uintptr_t)fi->fh)));
}

static const struct fuse_operations kOperations = {
    .getattr = DoGetattr,
    .readlink = DoReadlink,
    .mkdir = DoMkdir,
    .unlink = DoUnlink,
    .rmdir = DoRmdir,
    .symlink = DoSymlink,
    .rename = DoRename,
    .link = DoLink,
    .chmod = DoChmod,
    .chown = DoChown,
    .truncate = DoTruncate,
    .open = DoOpen,
    .read = DoRead,
    .write = DoWrite,
    .statfs = DoStatfs,
    .flush = DoFlush,
    .release = DoRelease,
    .fsync = DoFsync,
    .opendir = DoOpendir,
    .readdir = DoReaddir,
    .releasedir = DoReleasedir,
    .fsyncdir = DoFsyncdir,
    .create = DoCreate,
    .utimens = DoUtimens,
};

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s BACKING MOUNTPOINT [flush=NAMES] [fsync=NAMES]\n", argv[0]);
        return 2;
    }
    // Opened before mounting, and held for the whole run, so every call reaches the same folder.
    gBacking = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (gBacking < 0) {
        perror(argv[1]);
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        if (strncmp(argv[i], "flush=", 6) == 0) {
            // Points into argv, which lives as long as the program. A list given twice is not
            // joined: the last one counts.
            gFlushNames = argv[i] + 6;
        } else if (strncmp(argv[i], "fsync=", 6) == 0) {
            gFsyncNames = argv[i] + 6;
        } else {
            fprintf(stderr, "%s: unknown argument %s\n", argv[0], argv[i]);
            return 2;
        }
    }
    // In the foreground, so that the test that started it is its parent and ends it by
    // unmounting; one call at a time, which is all a test needs; every user may look, as on the
    // backing folder.
    char *fuseArgs[] = {argv[0], argv[2], "-f", "-s", "-o", "allow_other,default_permissions",
                        NULL};
    // The 6 counts the arguments without the closing NULL. FUSE gets this list instead of argv,
    // because it would not know the backing folder or the fault lists.
    return fuse_main(6, fuseArgs, &kOperations, NULL);
}
