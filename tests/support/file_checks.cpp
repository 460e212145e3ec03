/*
 * Reads back what a test left on disk or printed, and makes the files and special nodes a test
 * starts from. FolderSnapshot builds on the walk of EntriesBelow and takes contents from
 * FileBytes, while ManifestEntries filters what TextLines splits. Failures mostly come back as
 * values the caller can compare, such as false or a marker text; JsonLines instead records them as
 * test failures and goes on. The functions share no state, so they can be called in whatever order
 * a test needs.
 */
#include "tests/support/file_checks.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QStorageInfo>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QStringList FileNames(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// QDir::System brings in what a plain listing leaves out, such as sockets, FIFOs and broken links.
// Links to folders are listed but not entered. The iterator promises no order, so the sort is what
// makes two listings comparable.
QStringList EntriesBelow(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<cannot read " + QFile::encodeName(path) + '>';
    return file.readAll();
}

bool WriteFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

bool WriteFileBelow(const QString &folder, const QString &name, const QByteArray &data)
{
#ifdef Q_OS_UNIX
    // "a/b/c.txt" gives the parts a, b and c.txt: the loop makes and enters a and b, and the last
    // part is the file.
    const QList<QByteArray> parts = QFile::encodeName(name).split('/');
    int at = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool made = at >= 0;
    for (qsizetype i = 0; made && i + 1 < parts.size(); ++i) {
        const char *part = parts[i].constData();
        // EEXIST is accepted whatever the entry is; the openat that follows refuses it unless it
        // is a real folder, as O_DIRECTORY rejects files and O_NOFOLLOW rejects links.
        made = ::mkdirat(at, part, 0755) == 0 || errno == EEXIST;
        const int next =
            made ? ::openat(at, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
        made = next >= 0;
        // The parent is closed only once its child is open, so at is the one folder descriptor
        // carried on. When a step fails, at keeps the last descriptor and is closed at the end.
        if (made) {
            made = ::close(at) == 0;
            at = next;
        }
    }
    const int fd = made ? ::openat(at, parts.last().constData(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644)
                        : -1;
    // A short write counts as a failure. Empty data passes, since 0 bytes written equals its size.
    made = fd >= 0 && ::write(fd, data.constData(), size_t(data.size())) == data.size();
    if (fd >= 0 && ::close(fd) != 0)
        made = false;
    if (at >= 0 && ::close(at) != 0)
        made = false;
    return made;
#else
    Q_UNUSED(folder);
    Q_UNUSED(name);
    Q_UNUSED(data);
    return false;
#endif
}

bool AllBytesAre(const QByteArray &data, char value)
{
    for (const char c : data) {
        if (c != value)
            return false;
    }
    return true;
}

bool IsLetterRuns(const QByteArray &data, qint64 run)
{
    // A run of 0 would never move start forward, so it is refused before the loop.
    if (run <= 0)
        return false;
    for (qint64 start = 0; start < data.size(); start += run) {
        // The first byte of each run sets the letter for the rest. With run 3, "aaabbbc" passes,
        // its last run being one byte long, and "aabbbb" fails at index 2. Neighbouring runs may
        // share a letter, and empty data passes.
        const char letter = data.at(start);
        if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')))
            return false;
        const qint64 end = qMin<qint64>(start + run, data.size());
        for (qint64 i = start; i < end; ++i) {
            if (data.at(i) != letter)
                return false;
        }
    }
    return true;
}

QStringList TextLines(const QByteArray &text)
{
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    // Only one empty line is dropped: "a\nb\n" gives a and b, while "a\n\n" gives a and an empty
    // line. An empty text splits into one empty line and so ends as an empty list.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList ManifestEntries(const QByteArray &manifest)
{
    QStringList entries;
    for (const QString &line : TextLines(manifest))
        if (!line.startsWith(u'#'))
            entries << line;
    return entries;
}

QList<QJsonObject> JsonLines(const QByteArray &out)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // These are EXPECTs, so the remaining lines are still read. A bad line is appended as an
        // empty object, which keeps the list in step with the non-empty lines.
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.constData();
        EXPECT_TRUE(document.isObject()) << line.constData();
        objects.append(document.object());
    }
    return objects;
}

QString ErrnoText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

bool RoomFor(const QString &folder, qint64 iBytes)
{
    // An invalid storage reports -1 bytes, which gives false for every iBytes from 0 up.
    return QStorageInfo(folder).bytesAvailable() > iBytes;
}

bool MakeSpecialNode(TSpecialNode kind, const QString &path, const QString &sTarget)
{
    const QByteArray name = QFile::encodeName(path);
    switch (kind) {
    case TSpecialNode::Fifo:
        return ::mkfifo(name.constData(), 0600) == 0;
    case TSpecialNode::Device:
        return ::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    case TSpecialNode::Link:
        return ::symlink(QFile::encodeName(sTarget).constData(), name.constData()) == 0;
    case TSpecialNode::Socket: {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The name must leave room for a closing zero, which the zeroed address supplies, so a
        // name exactly as long as sun_path is refused too.
        if (size_t(name.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (socket < 0)
            return false;
        const bool bound =
            ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        // The descriptor is closed whether or not bind worked. The node that bind made stays on
        // disk after the close.
        return ::close(socket) == 0 && bound;
    }
    }
    return false;
}

QMap<QString, QByteArray> FolderSnapshot(const QString &folder)
{
    QMap<QString, QByteArray> snapshot;
    for (const QString &entry : EntriesBelow(folder)) {
        const QString path = QDir(folder).filePath(entry);
        struct stat info = {};
        // lstat describes a link itself, so a broken link is recorded like any other entry. The
        // marker covers an entry that vanished after the walk listed it.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
            snapshot.insert(entry, "<gone>");
            continue;
        }
        // The octal mode holds both type and permissions: a regular file with mode 0644 starts
        // with "100644 ", then its bytes. A changed permission therefore shows as a difference.
        // Folders, FIFOs and sockets have the mode alone.
        QByteArray what = QByteArray::number(info.st_mode, 8) + ' ';
        if (S_ISREG(info.st_mode))
            what += FileBytes(path);
        else if (S_ISLNK(info.st_mode))
            what += QFile::encodeName(QFile::symLinkTarget(path));
        else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
            what += QByteArray::number(quint64(info.st_rdev));
        snapshot.insert(entry, what);
    }
    return snapshot;
}
