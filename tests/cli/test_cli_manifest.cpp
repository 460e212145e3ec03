// Files people can check: manifests read by sha256sum and xxhsum, files that are the same from
// the seed and their number alone, content shaped for compressors and deduplicating stores, and
// files spread over folders. All through the real program and the real tools.

#include "engine/file_hash.h"
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"
#include "tests/support/scratch_mount.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonObject>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TManifestCase
{
    const char *sName;
    QStringList aArguments;
    const char *sTool;
    QStringList aToolArguments; // before -c
};

class CliManifest : public ::testing::TestWithParam<TManifestCase>
{
};

// The manifest is checked by the tool in the folder; a damaged file fails there by name; the
// JSON lines carry the manifest's digests.
TEST_P(CliManifest, IsCheckedByTheToolAndNamesADamagedFile)
{
    const TManifestCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList arguments = Words({"-n", "12", "--random", "1,70K", "-c", "random-bytes", "--seed",
                                   "3", "--json", "--manifest", "out/MANIFEST"});
    arguments << c.aArguments << QStringLiteral("out");
    const TProcessRun run = RunCliProgram(arguments, dir.path());
    ASSERT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.constData();

    const QString out = dir.filePath(QStringLiteral("out"));
    const QStringList manifest = ManifestEntries(FileBytes(out + QStringLiteral("/MANIFEST")));
    ASSERT_EQ(manifest.size(), 12);
    const QList<QJsonObject> lines = JsonLines(run.aOut);
    ASSERT_EQ(lines.size(), 13);
    for (int i = 0; i < 12; ++i) {
        const QString key = manifest[i].size() > 64 + 2 && manifest[i].at(64) == u' '
                                ? QStringLiteral("sha256")
                                : QStringLiteral("xxh128");
        const QString relative = lines[i].value(QStringLiteral("folder")).toString() +
                                 lines[i].value(QStringLiteral("name")).toString();
        EXPECT_EQ(manifest[i], lines[i].value(key).toString() + QStringLiteral("  ") + relative)
            << i;
    }

    const TProcessOptions check{.sProgram = QString::fromLatin1(c.sTool),
                                .aArguments = c.aToolArguments + Words({"-c", "MANIFEST"}),
                                .sWorkDir = out};
    TProcessRun tool = RunProcess(check);
    EXPECT_TRUE(tool.bFinished && tool.iExitStatus == 0) << tool.aOut.constData();

    const QString damaged = manifest[5].mid(manifest[5].indexOf(QStringLiteral("  ")) + 2);
    QByteArray bytes = FileBytes(out + u'/' + damaged);
    ASSERT_FALSE(bytes.isEmpty());
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
    ASSERT_TRUE(WriteFile(out + u'/' + damaged, bytes));
    tool = RunProcess(check);
    EXPECT_NE(tool.iExitStatus, 0);
    EXPECT_TRUE(tool.aOut.contains((damaged + QStringLiteral(": FAILED")).toUtf8()))
        << tool.aOut.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliManifest,
    ::testing::Values(TManifestCase{"Sha256", {}, "sha256sum", {}},
                      TManifestCase{"Xxh128", Words({"--hash", "xxh128"}), "xxhsum", {}},
                      TManifestCase{"Sha256InATree", Words({"--tree", "2,3"}), "sha256sum", {}},
                      TManifestCase{"Xxh128InFolders",
                                    Words({"--hash", "xxh128", "--files-per-dir", "5"}),
                                    "xxhsum",
                                    {}}),
    TRowName());

// libcrypto is loaded only by a run that asks for SHA-256: loading it is a good share of the
// start of every other run. The system's loader names every library it loads (glibc).
struct TCryptoLoadCase
{
    const char *sName;
    QStringList aArguments;
    bool bLoaded;
};

class CliCryptoLoad : public ::testing::TestWithParam<TCryptoLoadCase>
{
};

TEST_P(CliCryptoLoad, OnlyWhenSha256IsAskedFor)
{
#ifndef __GLIBC__
    GTEST_SKIP() << "the loader's trace is glibc's";
#endif
    const TCryptoLoadCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessOptions options{
        .sProgram = CliProgramPath(),
        .aArguments = Words({"-q", "-n", "2", "--size", "1KiB"}) + c.aArguments + Words({"out"}),
        .sWorkDir = dir.path(),
        .aEnvironment = {{QStringLiteral("LD_DEBUG"), QStringLiteral("files")}}};
    const TProcessRun run = RunProcess(options);
    ASSERT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.constData();
    // The trace names the loaded libraries as "file=<soname> ...".
    ASSERT_TRUE(run.aErr.contains("file=libQt6Core.so")) << run.aErr.left(2000).constData();
    EXPECT_EQ(run.aErr.contains("file=libcrypto.so"), c.bLoaded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliCryptoLoad,
    ::testing::Values(TCryptoLoadCase{"NoManifest", {}, false},
                      TCryptoLoadCase{"Xxh128Manifest",
                                      Words({"--hash", "xxh128", "--manifest", "M"}), false},
                      TCryptoLoadCase{"Sha256Manifest", Words({"--manifest", "M"}), true}),
    TRowName());

// A job that does not make every file leaves no manifest behind, and says so.
TEST(CliManifestEnd, IsNotWrittenWhenTheJobFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out/File1.txt")));
    const TProcessRun run = RunCliProgram(
        Words({"-n", "3", "--size", "10", "--manifest", "MANIFEST", "out"}), dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 1);
    EXPECT_TRUE(run.aErr.contains("the manifest")) << run.aErr.constData();
    // Neither the manifest nor its temporary file stays.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("out")});
}

// The files a job with a seed makes, by relative path.
QMap<QString, QByteArray> FilesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QFileInfo(path).fileName(), FileBytes(path));
    }
    return files;
}

struct TStreamCase
{
    const char *sName;
    const char *sContent;
};

class CliFileStreams : public ::testing::TestWithParam<TStreamCase>
{
};

// A file is the same whatever the count and wherever it goes: the first 5 of 12 files are the 5
// files of a shorter job, and a tree holds the very same files.
TEST_P(CliFileStreams, AFileIsMadeFromTheSeedAndItsNumber)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto make = [&](const char *count, const char *folder, const QStringList &more) {
        QStringList arguments = Words({"-n", count, "--random", "1,300K", "--naming", "random",
                                       "--seed", "11", "-c", GetParam().sContent, "-q"});
        arguments << more << QString::fromLatin1(folder);
        const TProcessRun run = RunCliProgram(arguments, dir.path());
        EXPECT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.constData();
        return FilesBelow(dir.filePath(QString::fromLatin1(folder)));
    };
    const QMap<QString, QByteArray> longer = make("12", "long", {});
    const QMap<QString, QByteArray> shorter = make("5", "short", {});
    const QMap<QString, QByteArray> tree = make("12", "tree", Words({"--tree", "2,2"}));
    ASSERT_EQ(longer.size(), 12);
    ASSERT_EQ(shorter.size(), 5);
    for (auto it = shorter.begin(); it != shorter.end(); ++it) {
        ASSERT_TRUE(longer.contains(it.key())) << it.key().toStdString();
        EXPECT_TRUE(longer.value(it.key()) == it.value()) << it.key().toStdString();
    }
    EXPECT_TRUE(tree == longer);
}

INSTANTIATE_TEST_SUITE_P(Table, CliFileStreams,
                         ::testing::Values(TStreamCase{"RandomBytes", "random-bytes"},
                                           TStreamCase{"RandomLetters", "letters"}),
                         TRowName());

// Through the program: zstd -1 keeps about (100 - PCT) % of a --compressible file, and the 4 KiB
// blocks of a --dedupe job are (100 - PCT) % distinct, each within 5 points.
TEST(CliShapedContent, CompressesAndDeduplicatesAsAsked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TProcessRun run = RunCliProgram(
        Words({"--size", "4M", "-c", "random-bytes", "--compressible", "60", "-q", "c"}),
        dir.path());
    ASSERT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.constData();
    const TProcessRun zstd = RunProcess({.sProgram = QStringLiteral("zstd"),
                                         .aArguments = Words({"-1", "-c", "File0.txt"}),
                                         .sWorkDir = dir.filePath(QStringLiteral("c"))});
    ASSERT_TRUE(zstd.bFinished && zstd.iExitStatus == 0);
    EXPECT_NEAR(100.0 * double(zstd.aOut.size()) / double(4 << 20), 40.0, 5.0);

    run = RunCliProgram(
        Words({"-n", "8", "--size", "512K", "-c", "random-bytes", "--dedupe", "70", "-q", "d"}),
        dir.path());
    ASSERT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.constData();
    std::set<QByteArray> distinct;
    int blocks = 0;
    for (const QByteArray &bytes : FilesBelow(dir.filePath(QStringLiteral("d")))) {
        for (qsizetype at = 0; at < bytes.size(); at += 4096, ++blocks)
            distinct.insert(HashHex(THashKind::Xxh128, bytes.mid(at, 4096)));
    }
    ASSERT_EQ(blocks, 8 * 128);
    EXPECT_NEAR(100.0 * double(distinct.size()) / double(blocks), 30.0, 5.0);
}

struct TAllocationCase
{
    const char *sName;
    const char *sHow;
    bool bBlocksCoverTheFile; // else: next to no blocks
};

class CliAllocation : public ::testing::TestWithParam<TAllocationCase>
{
};

// Every way gives files of the right length and zero bytes; a reserved file holds blocks for all
// of it, a sparse one next to none.
TEST_P(CliAllocation, GivesTheFilesTheirSpaceAsAsked)
{
    const TAllocationCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run = RunCliProgram(
        Words({"-n", "2", "--size", "8M", "--allocate", c.sHow, "--manifest", "M", "-q", "out"}),
        dir.path());
    ASSERT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.constData();
    for (const char *name : {"File0.txt", "File1.txt"}) {
        const QString path = dir.filePath(QStringLiteral("out/") + QLatin1String(name));
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_size, 8 << 20);
        const qint64 allocated = qint64(info.st_blocks) * 512;
        if (c.bBlocksCoverTheFile) {
            EXPECT_GE(allocated, 8 << 20) << name;
        } else {
            EXPECT_LT(allocated, 1 << 20) << name;
        }
    }
    const TProcessRun check = RunProcess({.sProgram = QStringLiteral("sha256sum"),
                                          .aArguments = Words({"-c", "../M"}),
                                          .sWorkDir = dir.filePath(QStringLiteral("out"))});
    EXPECT_EQ(check.iExitStatus, 0) << check.aOut.constData();
    EXPECT_EQ(HashHex(THashKind::Sha256, QByteArray(8 << 20, '\0')),
              ManifestEntries(FileBytes(dir.filePath(QStringLiteral("M")))).value(0).left(64));
}

// Sparse files need no room for their bytes: they are made on a file system smaller than they
// are, where written files do not fit.
TEST(CliSparse, FitsWhereWrittenFilesDoNot)
{
    TScratchMount mount(QStringLiteral("size=4m"));
    if (!mount.Ready())
        GTEST_SKIP() << mount.SkipReason();
    TProcessRun run = RunCliProgram(
        Words({"-n", "3", "--size", "64M", "--allocate", "sparse", "-q", "sparse"}), mount.Root());
    EXPECT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.constData();
    EXPECT_EQ(FileNames(mount.PathOf(QStringLiteral("sparse"))).size(), 3);
    run = RunCliProgram(Words({"--size", "64M", "-q", "written"}), mount.Root());
    EXPECT_EQ(run.iExitStatus, 3) << run.aErr.constData();
}

INSTANTIATE_TEST_SUITE_P(Table, CliAllocation,
                         ::testing::Values(TAllocationCase{"Write", "write", true},
                                           TAllocationCase{"Preallocate", "preallocate", true},
                                           TAllocationCase{"Sparse", "sparse", false}),
                         TRowName());

// ---- where a manifest may go ---------------------------------------------------------------

struct TManifestPathCase
{
    const char *sName;
    // Makes what the case needs in the folder; false when the system refuses (skips the case).
    std::function<bool(const QDir &)> aPrepare;
    QStringList aArguments;
    const char *sReason; // ends the error line
};

void PrintTo(const TManifestPathCase &row, std::ostream *out)
{
    *out << row.sName;
}

class CliManifestPath : public ::testing::TestWithParam<TManifestPathCase>
{
};

std::function<bool(const QDir &)> Node(TSpecialNode kind, const char *name, const char *target = "")
{
    return [=](const QDir &dir) {
        return WriteFile(dir.filePath(QStringLiteral("victim")), "kept\n") &&
               MakeSpecialNode(kind, dir.filePath(QString::fromUtf8(name)),
                               QString::fromUtf8(target));
    };
}

// A manifest path that is not a new name or a regular file of its own is refused with exit 2
// and the reason before anything is made: nothing in the folder changes, whatever was at the
// path stays what it was.
TEST_P(CliManifestPath, IsRefusedBeforeAnythingIsMade)
{
    const TManifestPathCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    if (c.aPrepare && !c.aPrepare(QDir(dir.path())))
        GTEST_SKIP() << "the system refused to make the case's node: "
                     << ErrnoText(errno).toStdString();
    const QMap<QString, QByteArray> before = FolderSnapshot(dir.path());
    const TProcessRun run = RunCliProgram(c.aArguments, dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 2) << run.aErr.constData();
    const QStringList lines = TextLines(run.aErr);
    ASSERT_EQ(lines.size(), 1) << run.aErr.constData();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("plenwick-cli: cannot write the manifest ")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QString::fromUtf8(c.sReason))) << lines[0].toStdString();
    EXPECT_EQ(FolderSnapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliManifestPath,
    ::testing::Values(
        TManifestPathCase{"OneOfTheJobsFiles",
                          {},
                          Words({"-n", "3", "--size", "10", "--manifest", "o/File1.txt", "o"}),
                          ": is the job's file 1 (File1.txt)"},
        TManifestPathCase{"AJobsFileThroughALinkedTarget",
                          [](const QDir &dir) {
                              return dir.mkdir(QStringLiteral("real")) &&
                                     MakeSpecialNode(TSpecialNode::Link, dir.filePath("o"),
                                                     QStringLiteral("real"));
                          },
                          Words({"-n", "3", "--size", "10", "--manifest", "real/File2.txt", "o"}),
                          ": is the job's file 2 (File2.txt)"},
        TManifestPathCase{"AJobsFileOfAnotherShard",
                          {},
                          Words({"-n", "3", "--size", "10", "--shard", "0/3", "--seed", "1",
                                 "--manifest", "o/File1.txt", "o"}),
                          ": is the job's file 1 (File1.txt)"},
        TManifestPathCase{
            "InsideTheTree",
            {},
            Words({"-n", "4", "--size", "10", "--tree", "1,2", "--manifest", "t/1/MANIFEST", "t"}),
            ": is inside the folder 1/ that the job makes"},
        TManifestPathCase{"TheTargetFolder",
                          {},
                          Words({"-n", "2", "--size", "1", "--manifest", "o", "o/inner"}),
                          ": is the target folder or a folder above it"},
        TManifestPathCase{"AFolder", [](const QDir &dir) { return dir.mkdir(QStringLiteral("d")); },
                          Words({"-n", "2", "--size", "1", "--manifest", "d", "o"}),
                          ": is a folder"},
        TManifestPathCase{"AFifo", Node(TSpecialNode::Fifo, "f"),
                          Words({"-n", "2", "--size", "1", "--manifest", "f", "o"}),
                          ": is a FIFO, not a regular file"},
        TManifestPathCase{"ASocket", Node(TSpecialNode::Socket, "s"),
                          Words({"-n", "2", "--size", "1", "--manifest", "s", "o"}),
                          ": is a socket, not a regular file"},
        TManifestPathCase{"ADevice", Node(TSpecialNode::Device, "null"),
                          Words({"-n", "2", "--size", "1", "--manifest", "null", "o"}),
                          ": is a device, not a regular file"},
        TManifestPathCase{"ALinkToAFile", Node(TSpecialNode::Link, "l", "victim"),
                          Words({"-n", "2", "--size", "1", "--manifest", "l", "o"}),
                          ": is a symbolic link; a manifest is never written through one"},
        TManifestPathCase{"ADanglingLink", Node(TSpecialNode::Link, "l", "nowhere"),
                          Words({"-n", "2", "--size", "1", "--manifest", "l", "o"}),
                          ": is a symbolic link; a manifest is never written through one"},
        TManifestPathCase{"Xxh128OfANameWithABackslash",
                          {},
                          Words({"-n", "2", "--size", "1", "--name", "a\\b%s", "--hash", "xxh128",
                                 "--manifest", "M", "o"}),
                          "its name has a backslash, a line break or a carriage return, which "
                          "xxhsum does not read; use --hash sha256"},
        TManifestPathCase{"Xxh128OfANameWithALineBreak",
                          {},
                          Words({"-n", "2", "--size", "1", "--name", "a\nb%s", "--hash", "xxh128",
                                 "--manifest", "M", "o"}),
                          "which xxhsum does not read; use --hash sha256"},
        TManifestPathCase{"Xxh128OfANameWithACarriageReturn",
                          {},
                          Words({"-n", "2", "--size", "1", "--name", "a\rb%s", "--hash", "xxh128",
                                 "--manifest", "M", "o"}),
                          "which xxhsum does not read; use --hash sha256"}),
    TRowName());

// Beside the job's files, in a folder the job does not make, over a regular file (whose
// permissions it keeps), and with escaped names in a SHA-256 manifest, the manifest is written
// and the tool reads it.
TEST(CliManifestPathTaken, BesideTheFilesOverARegularFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("t/meta")));
    const QString manifest = dir.filePath(QStringLiteral("t/meta/MANIFEST"));
    ASSERT_TRUE(WriteFile(manifest, "old\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(manifest).constData(), 0640), 0);
    const TProcessRun run =
        RunCliProgram(Words({"-n", "4", "--size", "10", "--tree", "1,2", "--name", "a\\b%s", "-q",
                             "--manifest", "t/meta/MANIFEST", "t"}),
                      dir.path());
    ASSERT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.constData();
    EXPECT_EQ(ManifestEntries(FileBytes(manifest)).size(), 4);
    EXPECT_EQ(QFileInfo(manifest).permissions() & 0x0777,
              QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup);
    const TProcessRun tool = RunProcess({.sProgram = QStringLiteral("sha256sum"),
                                         .aArguments = Words({"-c", "meta/MANIFEST"}),
                                         .sWorkDir = dir.filePath(QStringLiteral("t"))});
    EXPECT_TRUE(tool.bFinished && tool.iExitStatus == 0) << tool.aOut.constData();
    EXPECT_EQ(tool.aOut.count(": OK\n"), 4) << tool.aOut.constData();
}

// ---- a manifest that does not fit ----------------------------------------------------------

// What a run whose manifest ran out of room must show: exit 3 with the system's reason, a
// summary that does not say done, and nothing at the manifest's name or beside it.
void ExpectNoRoomForTheManifest(const TProcessRun &run, const QString &folder)
{
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 3) << run.aErr.constData();
    EXPECT_TRUE(run.aErr.contains(": No space left on device")) << run.aErr.constData();
    EXPECT_FALSE(run.aErr.contains("Unknown error")) << run.aErr.constData();
    EXPECT_FALSE(run.aOut.contains("\nDone: ")) << run.aOut.constData();
    const QStringList manifests = QDir(folder).entryList(
        {QStringLiteral("*MANIFEST*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    EXPECT_EQ(manifests, QStringList());
}

// The files fill the disk and the manifest has no room left at its end: the manifest is not
// kept, cut short, and the run does not say it is done.
TEST(CliManifestNoRoom, AtTheEndIsNotKept)
{
    TScratchMount mount(QStringLiteral("size=400k"));
    if (!mount.Ready())
        GTEST_SKIP() << mount.SkipReason();
    const TProcessRun run = RunCliProgram(
        Words({"-n", "99", "--size", "4K", "--manifest", "out/MANIFEST", "out"}), mount.Root());
    ExpectNoRoomForTheManifest(run, mount.PathOf(QStringLiteral("out")));
    EXPECT_TRUE(run.aErr.contains("cannot write the manifest")) << run.aErr.constData();
}

// The manifest's own file system fills while the files are made elsewhere: the run stops
// there, exit 3, and no manifest stays.
TEST(CliManifestNoRoom, MidRunStopsTheRun)
{
    TScratchMount mount(QStringLiteral("size=16k"));
    if (!mount.Ready())
        GTEST_SKIP() << mount.SkipReason();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList arguments = Words({"-n", "3000", "--size", "1", "--manifest"});
    arguments << mount.PathOf(QStringLiteral("MANIFEST")) << QStringLiteral("out");
    const TProcessRun run = RunCliProgram(arguments, dir.path());
    ExpectNoRoomForTheManifest(run, mount.Root());
    EXPECT_EQ(EntriesBelow(mount.Root()), QStringList());
    // The run ended where the manifest failed, long before its last file.
    EXPECT_LT(FileNames(dir.filePath(QStringLiteral("out"))).size(), 2000);
}

// ---- what a stopped run leaves ----------------------------------------------------------------

// A run killed while its manifest is open leaves no file a reader could take for the manifest;
// what may be left has the manifest's temporary pattern, and the next run with the same manifest
// removes it (and only what has that pattern and is a regular file).
TEST(CliManifestLeftovers, TheNextRunRemovesThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    const TProcessRun killed = RunProcess(
        {.sProgram = CliProgramPath(),
         .aArguments =
             Words({"-n", "100000", "--size", "1", "-q", "--manifest", "MANIFEST", "out"}),
         .sWorkDir = dir.path(),
         .aWhileRunning = [&](qint64 pid) {
             for (int i = 0; i < 2000 && FileNames(folder.filePath("out")).size() < 50; ++i)
                 ::usleep(5000);
             ::kill(pid_t(pid), SIGKILL);
         }});
    ASSERT_FALSE(killed.bFinished);
    for (const QString &name : FileNames(dir.path()))
        EXPECT_TRUE(name.startsWith(QStringLiteral(".MANIFEST.plenwick-tmp-")))
            << name.toStdString();

    ASSERT_TRUE(WriteFile(folder.filePath(".MANIFEST.plenwick-tmp-k1ll3d00"), "half a man"));
    ASSERT_TRUE(WriteFile(folder.filePath(".OTHER.plenwick-tmp-k1ll3d00"), "another's"));
    ASSERT_TRUE(WriteFile(folder.filePath(".MANIFEST.plenwick-tmpx"), "not the pattern"));
    ASSERT_TRUE(folder.mkdir(".MANIFEST.plenwick-tmp-folder"));
    const TProcessRun run = RunCliProgram(
        Words({"-n", "3", "--size", "1", "-q", "--manifest", "MANIFEST", "o"}), dir.path());
    ASSERT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.constData();
    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{".MANIFEST.plenwick-tmp-folder", ".MANIFEST.plenwick-tmpx",
                           ".OTHER.plenwick-tmp-k1ll3d00", "MANIFEST", "o", "out"}));
}

// Where a temporary file without a name cannot be named (no /proc, as in some containers; file
// systems without O_TMPFILE), the temporary manifest has a name from the start: a killed run
// leaves it, by the manifest's pattern, and the next run with the same manifest removes it.
TEST(CliManifestLeftovers, ANamedTemporaryIsRemovedByTheNextRun)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime reads its options from /proc and ends the program when its leak
    // check finds no /proc at the end: the build without them runs this.
    GTEST_SKIP() << "a program built with AddressSanitizer cannot run without /proc";
#endif
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun killed = RunCliFromShell(
        QStringLiteral(
            "unshare -m --propagation private sh -c '\n"
            "  umount -l /proc || exit 77\n"
            "  \"$0\" -n 100000 --size 1 -q --manifest MANIFEST out & pid=$!\n"
            "  i=0\n"
            "  while [ \"$(ls out 2>/dev/null | wc -l)\" -lt 50 ] && [ $i -lt 2000 ]; do\n"
            "    sleep 0.01; i=$((i + 1))\n"
            "  done\n"
            "  kill -9 $pid; wait $pid; exit 0' \"$0\" || exit 77\n"),
        dir.path());
    ASSERT_TRUE(killed.bFinished);
    if (killed.iExitStatus == 77)
        GTEST_SKIP() << "no mount namespace without /proc here: " << killed.aErr.constData();
    ASSERT_EQ(killed.iExitStatus, 0) << killed.aErr.constData();
    const QStringList left = QDir(dir.path())
                                 .entryList({QStringLiteral("*MANIFEST*")},
                                            QDir::AllEntries | QDir::Hidden | QDir::System);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left[0].startsWith(QStringLiteral(".MANIFEST.plenwick-tmp-")))
        << left[0].toStdString();

    // The next run, without /proc too, puts its named temporary file in place whole.
    const TProcessRun run = RunCliFromShell(
        QStringLiteral("unshare -m --propagation private sh -c '\n"
                       "  umount -l /proc && exec \"$0\" -n 3 --size 1 -q --manifest MANIFEST o'"
                       " \"$0\"\n"),
        dir.path());
    ASSERT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.constData();
    EXPECT_EQ(QDir(dir.path())
                  .entryList({QStringLiteral("*MANIFEST*")},
                             QDir::AllEntries | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("MANIFEST")});
    EXPECT_EQ(ManifestEntries(FileBytes(dir.filePath(QStringLiteral("MANIFEST")))).size(), 3);
}

} // namespace
