#include "engine/file_system.h"
#include "engine/io_engine.h"
#include "tests/support/file_checks.h"

#include <QtGlobal>

#ifndef Q_OS_WIN

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Every check runs with each back end of the system's file services.
class FileSystemTest : public ::testing::TestWithParam<TIoEngine>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aDir.isValid());
        QString reason;
        if (GetParam() == TIoEngine::Uring && !UringAvailable(&reason))
            GTEST_SKIP() << "no io_uring here: " << reason.toStdString();
    }

    // Joins by plain text and cleans nothing, so "..", "//" and a trailing slash in the name reach
    // the services as written. An empty name gives the temporary folder with a slash after it.
    QString PathOf(const char *name) const
    {
        return aDir.path() + QLatin1Char('/') + QString::fromLatin1(name);
    }

    // The leading :: is needed: inside the class the plain name finds this member, which takes a
    // const char * first. A failed ASSERT leaves only this helper; the test is marked failed but
    // goes on.
    void WriteFile(const char *name, const QByteArray &data)
    {
        ASSERT_TRUE(::WriteFile(PathOf(name), data));
    }

    // The target is stored in the link as given and need not exist, which is how dangling links
    // are made. A relative target is resolved from the folder that holds the link.
    void Link(const QString &target, const char *name)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(PathOf(name)).constData()),
                  0);
    }

    // Creates, writes and closes; returns the first failure's reason, empty when all went well.
    QString CreateAndWrite(const QString &path, const QByteArray &data)
    {
        QString reason;
        // The prefix tells which step failed, so an expected text such as "create: Not a
        // directory" also checks that the failure came before any write.
        std::unique_ptr<TOutputFile> file = aFs.CreateOutputFile(path, &reason);
        if (!file)
            return QStringLiteral("create: ") + reason;
        if (!file->Write(data.constData(), data.size(), &reason))
            return QStringLiteral("write: ") + reason;
        if (!file->Close(&reason))
            return QStringLiteral("close: ") + reason;
        return QString();
    }

    QTemporaryDir aDir;
    TFileSystem &aFs = SystemFileSystem(TIoSettings{.iEngine = GetParam()});
};

TEST_P(FileSystemTest, CreatesAndReplacesRegularFiles)
{
    EXPECT_EQ(CreateAndWrite(PathOf("new.bin"), "abc"), QString());
    EXPECT_EQ(FileBytes(PathOf("new.bin")), QByteArray("abc"));

    WriteFile("old.bin", QByteArray(10000, 'o'));
    EXPECT_EQ(CreateAndWrite(PathOf("old.bin"), "xy"), QString());
    EXPECT_EQ(FileBytes(PathOf("old.bin")), QByteArray("xy"));

    // An empty write and an empty file are fine.
    EXPECT_EQ(CreateAndWrite(PathOf("empty.bin"), QByteArray()), QString());
    EXPECT_TRUE(QFileInfo::exists(PathOf("empty.bin")));
    EXPECT_EQ(QFileInfo(PathOf("empty.bin")).size(), 0);
}

TEST_P(FileSystemTest, NewFilesTakeTheUmask)
{
    const mode_t previous = ::umask(027);
    const QString result = CreateAndWrite(PathOf("masked.bin"), "m");
    ::umask(previous);
    ASSERT_EQ(result, QString());
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(PathOf("masked.bin")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_P(FileSystemTest, LinksAreReplacedNeverFollowed)
{
    WriteFile("victim.txt", "keep me");
    Link(PathOf("victim.txt"), "link-to-file");
    Link(PathOf("missing.txt"), "dangling");
    QDir().mkpath(PathOf("folder"));
    Link(PathOf("folder"), "link-to-folder");
    Link(QStringLiteral("link-to-self"), "link-to-self");

    for (const char *name : {"link-to-file", "dangling", "link-to-folder", "link-to-self"}) {
        EXPECT_EQ(CreateAndWrite(PathOf(name), "new"), QString()) << name;
        EXPECT_FALSE(QFileInfo(PathOf(name)).isSymLink()) << name;
        EXPECT_EQ(FileBytes(PathOf(name)), QByteArray("new")) << name;
    }
    EXPECT_EQ(FileBytes(PathOf("victim.txt")), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo::exists(PathOf("missing.txt")));
    EXPECT_TRUE(QDir(PathOf("folder")).isEmpty());
}

TEST_P(FileSystemTest, FailuresCarryTheSystemReason)
{
    WriteFile("a-file", "x");

    // A device is never opened; write failures are told in AFailedWriteTellsWhatWentOut.
    const std::pair<QString, const char *> cases[] = {
        {PathOf("a-file/sub"), "create: Not a directory"},
        {PathOf("missing/sub"), "create: No such file or directory"},
        {QStringLiteral("/dev/full"), "create: Not a regular file"},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(CreateAndWrite(path, "data"), QString::fromLatin1(expected))
            << path.toStdString();
}

TEST_P(FileSystemTest, SecondCloseFails)
{
    QString reason;
    std::unique_ptr<TOutputFile> file = aFs.CreateOutputFile(PathOf("twice"), &reason);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->Close(&reason));
    EXPECT_FALSE(file->Close(&reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(file->Write("x", 1, &reason));
}

TEST_P(FileSystemTest, FreeSpaceOfTheNearestExistingFolder)
{
    const qint64 here = aFs.FreeSpaceOfFolder(aDir.path() + QLatin1Char('/'));
    EXPECT_GT(here, 0);
    const qint64 deeper = aFs.FreeSpaceOfFolder(PathOf("not/yet/made/"));
    EXPECT_GT(deeper, 0);
    // Same file system: the two answers differ at most by what others wrote in between.
    EXPECT_LT(std::abs(deeper - here), qint64(1) << 30);
    EXPECT_EQ(aFs.FreeSpaceOfFolder(QString()), -1);
    for (int drive : {0, 3, 28})
        EXPECT_EQ(aFs.FreeSpaceOfDrive(drive), -1);
}

TEST_P(FileSystemTest, MountPointHoldsTheFolder)
{
    EXPECT_EQ(aFs.MountPoint(QStringLiteral("/")), QStringLiteral("/"));
    const QString mount = aFs.MountPoint(PathOf("not/yet"));
    ASSERT_FALSE(mount.isEmpty());
    const QString canonical = QFileInfo(aDir.path()).canonicalFilePath();
    EXPECT_TRUE(canonical.startsWith(mount)) << mount.toStdString();
    EXPECT_EQ(aFs.MountPoint(QString()), QString());
}

TEST_P(FileSystemTest, MakePathCreatesEveryLevel)
{
    EXPECT_TRUE(aFs.MakePath(PathOf("a/b/c/"), nullptr));
    EXPECT_TRUE(QFileInfo(PathOf("a/b/c")).isDir());
    EXPECT_TRUE(aFs.MakePath(PathOf("a/b/c"), nullptr)); // already there
    EXPECT_TRUE(aFs.MakePath(PathOf("a//b/./d"), nullptr));
    EXPECT_TRUE(QFileInfo(PathOf("a/b/d")).isDir());

    // Through a link to a folder.
    Link(PathOf("a"), "link-to-a");
    EXPECT_TRUE(aFs.MakePath(PathOf("link-to-a/e/"), nullptr));
    EXPECT_TRUE(QFileInfo(PathOf("a/e")).isDir());

    // A file in the way stops the walk at that level.
    WriteFile("blocker", "x");
    EXPECT_FALSE(aFs.MakePath(PathOf("blocker/x/y/"), nullptr));
    EXPECT_FALSE(QFileInfo::exists(PathOf("blocker/x")));
    EXPECT_FALSE(aFs.MakePath(QString(), nullptr));
}

// The folder is made as the system will resolve it when the files are opened in it: a ".." after
// a level goes up from that level, also when the level is a link.
TEST_P(FileSystemTest, MakePathMakesTheFolderTheFilesAreOpenedIn)
{
    ASSERT_TRUE(QDir().mkpath(PathOf("deep/inner")));
    Link(PathOf("deep/inner"), "link-to-inner");
    struct TCase
    {
        const char *sFolder;
        QStringList aMade; // folders that exist afterwards
    };
    const TCase cases[] = {
        {"x/../y/", {"x", "y"}},
        {"p/q/../../r", {"p", "p/q", "r"}},
        {"link-to-inner/../z/", {"deep/z"}},
        {"s/./t//u/", {"s/t/u"}},
    };
    for (const TCase &item : cases) {
        const QString folder = PathOf(item.sFolder);
        const std::string where = item.sFolder;
        QString reason = QStringLiteral("untouched");
        EXPECT_TRUE(aFs.MakePath(folder, &reason)) << where;
        EXPECT_EQ(reason, QStringLiteral("untouched")) << where;
        for (const QString &made : item.aMade)
            EXPECT_TRUE(QFileInfo(aDir.path() + QLatin1Char('/') + made).isDir())
                << where << ": " << made.toStdString();
        const QString file =
            folder + (folder.endsWith(QLatin1Char('/')) ? "" : "/") + QStringLiteral("File0.txt");
        EXPECT_EQ(CreateAndWrite(file, "abc"), QString()) << where;
        EXPECT_EQ(FileBytes(file), QByteArray("abc")) << where;
    }
    EXPECT_FALSE(QFileInfo::exists(PathOf("z")));
}

TEST_P(FileSystemTest, MakePathTellsWhyAFolderCannotBeMade)
{
    WriteFile("blocker", "x");
    const std::pair<QString, const char *> cases[] = {
        {PathOf("blocker"), "Not a directory"},
        {PathOf("blocker/x/y/"), "Not a directory"},
        {PathOf("missing/../blocker/z"), "Not a directory"},
        {QString(), "No such file or directory"},
    };
    for (const auto &[folder, expected] : cases) {
        QString reason;
        EXPECT_FALSE(aFs.MakePath(folder, &reason)) << folder.toStdString();
        EXPECT_EQ(reason, QString::fromLatin1(expected)) << folder.toStdString();
        EXPECT_FALSE(aFs.MakePath(folder, nullptr)) << folder.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(PathOf("blocker/x")));
}

// A file-size limit takes part of a write, like a full disk: the bytes that went out are told.
TEST_P(FileSystemTest, AFailedWriteTellsWhatWentOut)
{
    QString reason;
    std::unique_ptr<TOutputFile> file = aFs.CreateOutputFile(PathOf("limited"), &reason);
    ASSERT_TRUE(file) << reason.toStdString();
    ASSERT_TRUE(file->Write("abcd", 4, &reason));

    struct rlimit previous;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit limited = previous;
    limited.rlim_cur = 4096;
    void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const QByteArray data(10000, 'w');
    const bool written = file->Write(data.constData(), data.size(), &reason);
    const qint64 wentOut = file->WrittenBeforeFailure();
    const bool again = file->Write(data.constData(), data.size(), &reason);
    const qint64 wentOutAgain = file->WrittenBeforeFailure();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(wentOut, 4092);
    EXPECT_FALSE(again);
    EXPECT_EQ(wentOutAgain, 0);
    EXPECT_EQ(reason, QStringLiteral("File too large"));
    EXPECT_TRUE(file->Close(&reason));
    EXPECT_EQ(QFileInfo(PathOf("limited")).size(), 4096);
}

// Only a regular file (or a link) at the name is replaced. A named pipe, with or without a
// reader, a socket or a folder is left as it is, without waiting on anyone, and nothing is
// written into it.
TEST_P(FileSystemTest, AnythingButARegularFileIsLeftUntouched)
{
    const QByteArray pipe = QFile::encodeName(PathOf("pipe-with-reader"));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    const int reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(PathOf("pipe-alone")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(PathOf("folder")));
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(PathOf("socket"));
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    const std::pair<const char *, mode_t> cases[] = {{"pipe-with-reader", S_IFIFO},
                                                     {"pipe-alone", S_IFIFO},
                                                     {"folder", S_IFDIR},
                                                     {"socket", S_IFSOCK}};
    for (const auto &[name, type] : cases) {
        QString reason;
        EXPECT_FALSE(aFs.CreateOutputFile(PathOf(name), &reason)) << name;
        EXPECT_EQ(reason, QStringLiteral("Not a regular file")) << name;
        struct stat info;
        ASSERT_EQ(::lstat(QFile::encodeName(PathOf(name)).constData(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & S_IFMT, type) << name;
    }
    char byte = 0;
    EXPECT_EQ(::read(reader, &byte, 1), 0) << "something was written into the pipe";
    ::close(reader);
    ::close(socketFd);
}

// A path whose text would be cut or changed on its way to the system names another file: the
// services refuse it, and nothing under the shorter name is touched.
TEST_P(FileSystemTest, PathsNotCarriedWholeAreRefused)
{
    WriteFile("victim", "keep me");
    const QString nulFolder = PathOf("victim") + QChar(u'\0') + QStringLiteral("/sub");
    const QString nulFile = PathOf("victim") + QChar(u'\0') + QStringLiteral(".txt");
    const QString surrogate = PathOf("odd") + QChar(char16_t(0xDC00));

    for (const QString &path : {nulFile, surrogate, nulFolder + QStringLiteral("/File0.txt")}) {
        QString reason;
        EXPECT_FALSE(aFs.CreateOutputFile(path, &reason));
        EXPECT_FALSE(reason.isEmpty());
    }
    QString reason;
    EXPECT_FALSE(aFs.MakePath(nulFolder, &reason));
    EXPECT_FALSE(aFs.MakePath(surrogate, &reason));
    EXPECT_FALSE(aFs.FolderExists(PathOf("") + QChar(u'\0')));
    EXPECT_EQ(aFs.FreeSpaceOfFolder(nulFolder), -1);
    EXPECT_EQ(FileBytes(PathOf("victim")), QByteArray("keep me"));
    EXPECT_EQ(QDir(aDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("victim")});
}

TEST_P(FileSystemTest, FolderExistsFollowsLinks)
{
    QDir().mkpath(PathOf("folder"));
    WriteFile("file", "x");
    Link(PathOf("folder"), "link-to-folder");
    Link(PathOf("file"), "link-to-file");
    const std::pair<const char *, bool> cases[] = {
        {"folder", true},         {"folder/", true},       {"file", false},
        {"link-to-folder", true}, {"link-to-file", false}, {"missing", false}};
    for (const auto &[name, exists] : cases)
        EXPECT_EQ(aFs.FolderExists(PathOf(name)), exists) << name;
    EXPECT_FALSE(aFs.FolderExists(QString()));
}

TEST_P(FileSystemTest, FolderWritableWhereFilesCanBeMade)
{
    QDir().mkpath(PathOf("folder"));
    QDir().mkpath(PathOf("locked"));
    WriteFile("file", "x");
    Link(PathOf("folder"), "link-to-folder");
    ASSERT_EQ(::chmod(QFile::encodeName(PathOf("locked")).constData(), 0555), 0);
    // The permission bits do not hold back the superuser.
    const bool bSuperuser = ::geteuid() == 0;
    const std::pair<const char *, bool> cases[] = {{"folder", true},         {"folder/", true},
                                                   {"link-to-folder", true}, {"locked", bSuperuser},
                                                   {"file", false},          {"missing", false}};
    for (const auto &[name, writable] : cases)
        EXPECT_EQ(aFs.FolderWritable(PathOf(name)), writable) << name;
    EXPECT_FALSE(aFs.FolderWritable(QString()));
    ::chmod(QFile::encodeName(PathOf("locked")).constData(), 0755);
}

// A held folder makes its files as their whole paths do: the same reason, the same bytes, the
// same things left alone, for each kind of entry already at the name.
TEST_P(FileSystemTest, AHeldFolderMakesFilesAsTheirPathsDo)
{
    enum class TAt
    {
        Nothing,
        File,
        LinkToFile,
        DanglingLink,
        Pipe,
        Folder,
    };
    struct TCase
    {
        const char *sName;
        TAt iAt;
        bool bNew; // made only when nothing is there
    };
    const TCase cases[] = {
        {"new", TAt::Nothing, false},
        {"new-only", TAt::Nothing, true},
        {"file", TAt::File, false},
        {"file-kept", TAt::File, true},
        {"link", TAt::LinkToFile, false},
        {"link-kept", TAt::LinkToFile, true},
        {"dangling", TAt::DanglingLink, false},
        {"pipe", TAt::Pipe, false},
        {"folder", TAt::Folder, false},
    };
    // Each way in a folder of its own, with the same entries in it.
    const auto prepare = [this](const QString &folder, const TCase &item) {
        const QString path = folder + QString::fromLatin1(item.sName);
        const QString target = folder + QString::fromLatin1(item.sName) + QStringLiteral(".target");
        switch (item.iAt) {
        case TAt::Nothing:
            break;
        case TAt::File:
            ASSERT_TRUE(::WriteFile(path, "old"));
            break;
        case TAt::LinkToFile:
            ASSERT_TRUE(::WriteFile(target, "target"));
            [[fallthrough]];
        case TAt::DanglingLink:
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                                QFile::encodeName(path).constData()),
                      0);
            break;
        case TAt::Pipe:
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case TAt::Folder:
            ASSERT_TRUE(QDir().mkpath(path));
            break;
        }
    };
    struct TResult
    {
        QString sReason;
        bool bExists = false;
        QStringList aEntries;
        QByteArray aBytes;
    };
    const auto make = [](TFolder *held, TFileSystem &fs, const QString &folder, const TCase &item) {
        TResult result;
        const QString name = QString::fromLatin1(item.sName);
        std::unique_ptr<TOutputFile> file;
        if (item.bNew)
            file = held != nullptr
                       ? held->CreateNewOutputFile(name, &result.sReason, &result.bExists)
                       : fs.CreateNewOutputFile(folder + name, &result.sReason, &result.bExists);
        else
            file = held != nullptr ? held->CreateOutputFile(name, &result.sReason)
                                   : fs.CreateOutputFile(folder + name, &result.sReason);
        if (file) {
            EXPECT_TRUE(file->Write("new", 3, &result.sReason));
            EXPECT_TRUE(file->Close(&result.sReason));
        }
        result.aEntries = EntriesBelow(folder);
        // Only regular files are read: reading the pipe would wait for a writer.
        for (const QString &entry : result.aEntries)
            if (QFileInfo(folder + entry).isFile())
                result.aBytes += entry.toUtf8() + ':' + FileBytes(folder + entry) + ';';
        return result;
    };

    const QString byPath = PathOf("by-path/");
    const QString byHeld = PathOf("held/");
    ASSERT_TRUE(QDir().mkpath(byPath));
    ASSERT_TRUE(QDir().mkpath(byHeld));
    const std::unique_ptr<TFolder> held = aFs.OpenFolder(byHeld);
    for (const TCase &item : cases) {
        prepare(byPath, item);
        prepare(byHeld, item);
        const TResult path = make(nullptr, aFs, byPath, item);
        const TResult fromHeld = make(held.get(), aFs, byHeld, item);
        EXPECT_EQ(fromHeld.sReason.toStdString(), path.sReason.toStdString()) << item.sName;
        EXPECT_EQ(fromHeld.bExists, path.bExists) << item.sName;
        EXPECT_EQ(fromHeld.aEntries.join(u' ').toStdString(),
                  path.aEntries.join(u' ').toStdString())
            << item.sName;
        EXPECT_EQ(fromHeld.aBytes, path.aBytes) << item.sName;
    }
    // The cases tell apart what they are meant to.
    EXPECT_EQ(FileBytes(byHeld + QStringLiteral("link")), QByteArray("new"));
    EXPECT_FALSE(QFileInfo(byHeld + QStringLiteral("link")).isSymLink());
    EXPECT_EQ(FileBytes(byHeld + QStringLiteral("link.target")), QByteArray("target"));
    EXPECT_EQ(FileBytes(byHeld + QStringLiteral("file-kept")), QByteArray("old"));
    EXPECT_TRUE(QFileInfo(byHeld + QStringLiteral("link-kept")).isSymLink());
}

// Many new files at once, from a held folder as from one named by its path: each written whole
// or told why not, whatever happened to the others; whatever is at a name is left alone.
TEST_P(FileSystemTest, ManyNewFilesAtOnceGoAsOneAtATime)
{
    using TState = TNewFileResult::TState;
    struct TCase
    {
        QString sName;
        qint64 iLength;
        TState iState;
        qint64 iWritten; // bytes on disk after
        const char *sReason = "";
    };
    // Writes beyond 64 KiB fail (File too large) while the files are made.
    constexpr qint64 kLimit = 65536;
    std::vector<TCase> cases = {
        {QStringLiteral("empty"), 0, TState::Written, 0},
        {QStringLiteral("small"), 100, TState::Written, 100},
        {QStringLiteral("too-long"), 70000, TState::Failed, kLimit, "File too large"},
        {QStringLiteral("file"), 10, TState::Exists, 3, "File exists"},
        {QStringLiteral("link"), 10, TState::Exists, 0, "File exists"},
        {QStringLiteral("pipe"), 10, TState::Exists, 0, "File exists"},
        {QStringLiteral("folder"), 10, TState::Exists, 0, "File exists"},
        {QString(300, QLatin1Char('n')), 10, TState::Failed, 0, "File name too long"},
        {QStringLiteral("after"), 50, TState::Written, 50},
    };
    // More than the system is handed at once.
    for (int i = 0; i < 70; ++i)
        cases.push_back({QStringLiteral("n%1").arg(i), i * 7, TState::Written, i * 7});
    const QByteArray data(70000, 'd');
    std::vector<TNewFile> files;
    for (const TCase &item : cases)
        files.push_back({item.sName, data.constData(), item.iLength, true});

    const auto prepare = [](const QString &folder) {
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("folder")));
        ASSERT_TRUE(::WriteFile(folder + QStringLiteral("file"), "old"));
        ASSERT_EQ(::symlink("file", QFile::encodeName(folder + QStringLiteral("link")).constData()),
                  0);
        ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("pipe")).constData(), 0600),
                  0);
    };
    const auto make = [&files](TFolder &folder) {
        std::vector<TNewFileResult> results(files.size());
        struct rlimit previous;
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        struct rlimit limited = previous;
        limited.rlim_cur = kLimit;
        void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        folder.MakeNewFiles(files, results);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        return results;
    };

    const QString byPath = PathOf("by-path/");
    const QString byHeld = PathOf("held/");
    prepare(byPath);
    prepare(byHeld);
    const std::unique_ptr<TFolder> pathFolder = PathFolder(aFs, byPath);
    const std::unique_ptr<TFolder> heldFolder = aFs.OpenFolder(byHeld);
    const std::vector<TNewFileResult> path = make(*pathFolder);
    const std::vector<TNewFileResult> held = make(*heldFolder);
    for (size_t i = 0; i < cases.size(); ++i) {
        const TCase &item = cases[i];
        const std::string name = item.sName.toStdString();
        for (const std::vector<TNewFileResult> *results : {&path, &held}) {
            const TNewFileResult &result = (*results)[i];
            const QString folder = results == &path ? byPath : byHeld;
            const QString file = folder + item.sName;
            EXPECT_EQ(result.iState, item.iState) << name;
            if (item.iState == TState::Failed) {
                EXPECT_EQ(result.sReason.toStdString(), item.sReason) << name;
                EXPECT_EQ(result.iWritten, item.iWritten) << name;
                EXPECT_EQ(result.bCreated, item.iWritten > 0) << name;
            }
            if (item.iState == TState::Written) {
                // Which file was made, as the system tells it.
                struct stat info;
                ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0) << name;
                EXPECT_EQ(result.aIdentity,
                          (TFileIdentity{quint64(info.st_dev), quint64(info.st_ino)}))
                    << name;
            }
            if (item.iState != TState::Exists && item.iWritten > 0) {
                EXPECT_EQ(FileBytes(file), data.left(item.iWritten)) << name;
            } else if (item.iState == TState::Written) {
                EXPECT_TRUE(QFileInfo(file).isFile() && QFileInfo(file).size() == 0) << name;
            }
        }
    }
    // What was there is as it was.
    EXPECT_EQ(FileBytes(byHeld + QStringLiteral("file")), QByteArray("old"));
    EXPECT_TRUE(QFileInfo(byHeld + QStringLiteral("link")).isSymLink());
    EXPECT_TRUE(QFileInfo(byHeld + QStringLiteral("folder")).isDir());
    EXPECT_EQ(EntriesBelow(byHeld), EntriesBelow(byPath));
}

// A file made is found again at its name, as the same file, only while it is there: removed,
// replaced by another file or by a link, it is elsewhere; synced when asked.
TEST_P(FileSystemTest, AMadeFileIsFoundAtItsNameWhileItIsThere)
{
    struct TCase
    {
        const char *sName;
        std::function<void(const QString &sPath)> aChange; // after the file is made
        TMadeFileState iState;
        const char *sReason = "";
    };
    const std::vector<TCase> cases = {
        {"kept", [](const QString &) {}, TMadeFileState::Same},
        {"removed", [](const QString &path) { ASSERT_TRUE(QFile::remove(path)); },
         TMadeFileState::Elsewhere, "It is no longer there"},
        {"replaced",
         [](const QString &path) {
             ASSERT_TRUE(::WriteFile(path + QStringLiteral(".new"), "other"));
             ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                                QFile::encodeName(path).constData()),
                       0);
         },
         TMadeFileState::Elsewhere, "Another file took its name"},
        {"linked",
         [](const QString &path) {
             ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".moved")));
             ASSERT_EQ(::symlink(QFile::encodeName(path + QStringLiteral(".moved")).constData(),
                                 QFile::encodeName(path).constData()),
                       0);
         },
         TMadeFileState::Elsewhere, "A link took its name"},
    };
    const QString root = PathOf("held/");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("sub")));
    const std::unique_ptr<TFolder> folder = aFs.OpenFolder(root);
    for (const TCase &item : cases) {
        for (const QString &below : {QString(), QStringLiteral("sub/")}) {
            const QString name = below + QString::fromLatin1(item.sName);
            const std::string label = name.toStdString();
            QString reason;
            std::unique_ptr<TOutputFile> file = folder->CreateOutputFile(name, &reason);
            if (below.isEmpty()) {
                ASSERT_TRUE(file) << label << ": " << reason.toStdString();
            } else {
                // Files are made only in the folder itself; one below is made as by a path.
                file = aFs.CreateOutputFile(root + name, &reason);
                ASSERT_TRUE(file) << label << ": " << reason.toStdString();
            }
            ASSERT_TRUE(file->Write("data", 4, &reason)) << label;
            ASSERT_TRUE(file->Sync(&reason)) << label << ": " << reason.toStdString();
            const std::optional<TFileIdentity> identity = file->Identity();
            ASSERT_TRUE(identity) << label;
            ASSERT_TRUE(file->Close(&reason)) << label;
            item.aChange(root + name);
            for (const bool sync : {false, true}) {
                reason.clear();
                EXPECT_EQ(folder->CheckMadeFile(name, identity, sync, &reason), item.iState)
                    << label;
                EXPECT_EQ(reason.toStdString(), item.sReason) << label;
            }
        }
    }
}

// A held folder syncs itself and the folders below it, tells one that is not there, and tells
// when it was removed.
TEST_P(FileSystemTest, AHeldFolderIsSyncedAndToldRemoved)
{
    const QString root = PathOf("held/");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("a/b")));
    const std::unique_ptr<TFolder> folder = aFs.OpenFolder(root);
    QString reason;
    EXPECT_TRUE(folder->SyncFolder(QString(), &reason)) << reason.toStdString();
    EXPECT_TRUE(folder->SyncFolder(QStringLiteral("a/b/"), &reason)) << reason.toStdString();
    EXPECT_FALSE(folder->SyncFolder(QStringLiteral("missing/"), &reason));
    EXPECT_EQ(reason.toStdString(), "No such file or directory");
    EXPECT_FALSE(folder->Removed());
    // Moved away, it is still there.
    ASSERT_TRUE(QDir().rename(root, PathOf("moved")));
    EXPECT_FALSE(folder->Removed());
    ASSERT_TRUE(QDir(PathOf("moved")).removeRecursively());
    EXPECT_TRUE(folder->Removed());
}

// A held folder makes folders below it as their whole paths do: the same levels made, the same
// reason for what is in the way, and a folder its files then go into. Only a link at a level's
// name is never passed through by a held folder, to a folder or not.
TEST_P(FileSystemTest, AHeldFolderMakesFoldersAsTheirPathsDo)
{
    // What a held folder tells for a link; made by path, the link's target is the level.
    static constexpr char kHeldLink[] =
        "Not a directory: a symbolic link is at a folder's name, and it is not followed";
    const std::pair<const char *, const char *> cases[] = {
        // what is made below, the reason ("" when it is made)
        {"new/", ""},
        {"a/b/c/", ""},
        {"existing/", ""},
        {"existing/sub/", ""},
        {"link/", kHeldLink},
        {"link/sub/", kHeldLink},
        {"x/../y/", ""},
        {"file/", "Not a directory"},
        {"file/sub/", "Not a directory"},
        {"dangling/", kHeldLink},
        {"dangling/sub/", kHeldLink},
        {"pipe/", "Not a directory"},
    };
    const auto prepare = [](const QString &root) {
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("existing")));
        ASSERT_TRUE(::WriteFile(root + QStringLiteral("file"), "x"));
        ASSERT_EQ(::symlink("existing", QFile::encodeName(root + QStringLiteral("link"))), 0);
        ASSERT_EQ(::symlink("nowhere", QFile::encodeName(root + QStringLiteral("dangling"))), 0);
        ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("pipe")), 0600), 0);
    };
    int round = 0;
    for (const auto &[below, expected] : cases) {
        // Each way in a folder of its own, with the same entries in it.
        const QString byPath = PathOf("path-") + QString::number(round) + u'/';
        const QString byHeld = PathOf("held-") + QString::number(round) + u'/';
        ++round;
        prepare(byPath);
        prepare(byHeld);
        const QString name = QString::fromLatin1(below);
        QString pathReason;
        QString heldReason;
        const std::unique_ptr<TFolder> fromPath =
            PathFolder(aFs, byPath)->MakeFolder(name, &pathReason);
        const std::unique_ptr<TFolder> fromHeld =
            aFs.OpenFolder(byHeld)->MakeFolder(name, &heldReason);
        EXPECT_EQ(heldReason.toStdString(), expected) << below;
        EXPECT_EQ(bool(fromHeld), heldReason.isEmpty()) << below;
        if (std::string_view(expected) == kHeldLink) {
            EXPECT_EQ(pathReason.toStdString(), name.startsWith(u'l') ? "" : "Not a directory")
                << below;
            continue;
        }
        EXPECT_EQ(pathReason.toStdString(), expected) << below;
        if (fromHeld && fromPath) {
            QString reason;
            EXPECT_TRUE(fromPath->CreateOutputFile(QStringLiteral("made"), &reason));
            EXPECT_TRUE(fromHeld->CreateOutputFile(QStringLiteral("made"), &reason));
        }
        EXPECT_EQ(EntriesBelow(byHeld).join(u' ').toStdString(),
                  EntriesBelow(byPath).join(u' ').toStdString())
            << below;
    }
    // The cases tell apart what they are meant to.
    EXPECT_TRUE(QFileInfo::exists(PathOf("held-1/a/b/c/made")));
    EXPECT_TRUE(QFileInfo::exists(PathOf("held-3/existing/sub/made")));
    EXPECT_TRUE(QFileInfo(PathOf("path-5/existing/sub")).isDir());
    EXPECT_TRUE(QFileInfo::exists(PathOf("held-6/y/made")));
    EXPECT_TRUE(QFileInfo(PathOf("held-9/dangling")).isSymLink());
    // Nothing was made through the link.
    EXPECT_EQ(EntriesBelow(PathOf("held-5/")).join(u' ').toStdString(),
              "dangling existing file link pipe");

    // Only folders below it: nothing is made for a path from the root or for none.
    const QString root = PathOf("refused/");
    prepare(root);
    const QStringList before = EntriesBelow(root);
    for (const QString &name : {QStringLiteral("/new/"), QString()}) {
        QString reason;
        EXPECT_FALSE(aFs.OpenFolder(root)->MakeFolder(name, &reason)) << name.toStdString();
        EXPECT_EQ(reason, ErrnoText(EINVAL)) << name.toStdString();
    }
    EXPECT_EQ(EntriesBelow(root), before);
}

// Files made through a held folder stay in it; a folder that is not there is named by its path,
// so its files fail as theirs would; and the free space is that of the folder's file system.
TEST_P(FileSystemTest, AHeldFolderKeepsItsFilesAndTellsItsFreeSpace)
{
    ASSERT_TRUE(QDir().mkpath(PathOf("held/sub")));
    const std::unique_ptr<TFolder> held = aFs.OpenFolder(PathOf("held/"));
    const QString nul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
    for (const QString &name : {QStringLiteral("sub/x"), QStringLiteral("../x"), QString(), nul}) {
        QString reason;
        bool exists = true;
        EXPECT_FALSE(held->CreateOutputFile(name, &reason)) << name.toStdString();
        EXPECT_EQ(reason.toStdString(), ErrnoText(EINVAL).toStdString()) << name.toStdString();
        EXPECT_FALSE(held->CreateNewOutputFile(name, &reason, &exists)) << name.toStdString();
        EXPECT_FALSE(exists) << name.toStdString();
    }
    EXPECT_EQ(EntriesBelow(aDir.path()),
              (QStringList{QStringLiteral("held"), QStringLiteral("held/sub")}));

    const qint64 free = held->FreeSpace();
    EXPECT_GT(free, 0);
    EXPECT_LT(std::abs(free - aFs.FreeSpaceOfFolder(PathOf("held/"))), qint64(1) << 30);

    const std::unique_ptr<TFolder> missing = aFs.OpenFolder(PathOf("not/yet/"));
    EXPECT_GT(missing->FreeSpace(), 0);
    QString reason;
    EXPECT_FALSE(missing->CreateOutputFile(QStringLiteral("x"), &reason));
    EXPECT_EQ(reason, ErrnoText(ENOENT));
    EXPECT_EQ(aFs.OpenFolder(QString())->FreeSpace(), -1);
}

// The flags (open(2)'s) of this process's descriptor open on path, as /proc tells them; -1 when
// none is.
int OpenFlagsOf(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QFileInfoList fds =
        QDir(QStringLiteral("/proc/self/fd"))
            .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &fd : fds) {
        if (fd.symLinkTarget() != target)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd.fileName());
        if (!info.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (line.startsWith("flags:"))
                return line.mid(6).trimmed().toInt(nullptr, 8);
        }
    }
    return -1;
}

// Files written with direct I/O, in pieces of any length from memory aligned or not, synced on
// the way or not: each holds exactly its bytes, and is open with O_DIRECT while it is written.
TEST_P(FileSystemTest, DirectFilesHoldExactlyTheirBytes)
{
    TFileSystem &direct = SystemFileSystem(TIoSettings{.iEngine = GetParam(), .bDirect = true});
    QString reason;
    if (!direct.TakesDirectIo(aDir.path(), &reason))
        GTEST_SKIP() << reason.toStdString();
    struct TCase
    {
        const char *sName;
        qint64 iMisalign;              // bytes past an aligned start the pieces are taken from
        std::vector<qint64> aPieces{}; // lengths written one after the other; -1: a Sync
    };
    const TCase cases[] = {
        {"empty", 0},
        {"whole-blocks", 0, {8192, 4096}},
        {"one-byte", 0, {1}},
        {"block-less-one", 0, {4095}},
        {"block-and-one", 0, {4097}},
        {"unaligned-memory", 1, {4097, 8192}},
        {"small-pieces", 0, {100, 3000, 5000, 1, 4096}},
        {"more-than-the-buffer", 3, {(qint64(1) << 20) + 5, 4096}},
        {"synced-midway", 0, {5000, -1, 3000, 4096}},
        {"aligned-after-a-tail", 0, {10, 8192}},
    };
    QByteArray source((qint64(4) << 20), Qt::Uninitialized);
    for (qsizetype i = 0; i < source.size(); ++i)
        source[i] = char((i * 131 + i / 4096) & 0xff);
    // An aligned start in the source.
    const qsizetype aligned = (4096 - qsizetype(quintptr(source.constData()) % 4096)) % 4096;
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.sName);
        const QString path = PathOf(item.sName);
        std::unique_ptr<TOutputFile> file = direct.CreateOutputFile(path, &reason);
        ASSERT_TRUE(file) << reason.toStdString();
        const int flags = OpenFlagsOf(path);
        ASSERT_GE(flags, 0) << "no descriptor open on the file";
        EXPECT_EQ(flags & O_DIRECT, O_DIRECT);
        const char *from = source.constData() + aligned + item.iMisalign;
        QByteArray expected;
        for (const qint64 piece : item.aPieces) {
            if (piece < 0) {
                ASSERT_TRUE(file->Sync(&reason)) << reason.toStdString();
                continue;
            }
            ASSERT_TRUE(file->Write(from, piece, &reason)) << reason.toStdString();
            expected.append(from, piece);
            from += piece;
        }
        ASSERT_TRUE(file->Close(&reason)) << reason.toStdString();
        EXPECT_EQ(QFileInfo(path).size(), expected.size());
        EXPECT_TRUE(FileBytes(path) == expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, FileSystemTest,
                         ::testing::Values(TIoEngine::Sync, TIoEngine::Uring),
                         [](const ::testing::TestParamInfo<TIoEngine> &row) {
                             return IoEngineName(row.param).toStdString();
                         });

} // namespace

#endif
