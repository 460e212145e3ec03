#include "engine/verify.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"
#include "tests/support/watchdog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The expected bytes of every case: offset i holds i * 7 mod 251.
void Content(qint64 offset, char *data, qint64 length)
{
    // A byte depends on its absolute offset alone, so a reader may start anywhere: offset 36 gives
    // 252 mod 251 = 1 whether it is the first byte asked for or the 37th. The pattern repeats
    // every 251 bytes and so does not line up with power-of-two blocks.
    for (qint64 i = 0; i < length; ++i)
        data[i] = char(((offset + i) * 7) % 251);
}

QByteArray ContentBytes(qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    Content(0, bytes.data(), length);
    return bytes;
}

// The bytes of another job: what a wrong seed gives.
void OtherContent(qint64 offset, char *data, qint64 length)
{
    for (qint64 i = 0; i < length; ++i)
        data[i] = char(((offset + i) * 7 + 1) % 251);
}

// 1052675 bytes. The flipped byte at kLength - 5000 lies 901 bytes before the 1 MiB mark, the cut
// at kLength - 10 after it.
constexpr qint64 kLength = (qint64(1) << 20) + 4099; // more than one read

enum class TDamage
{
    None,
    Remove,
    Truncate,
    Append,
    Flip,
    FlipFirst,
    Folder,
    Fifo,
    LinkToNothing,
};

// What the job tells of the file.
enum class TKnown
{
    Nothing,
    Job,       // its size and content
    OtherSize, // the content, and a size it does not have
    OtherJob,  // another job's size and content, as with a wrong seed
};

struct TVerifyCase
{
    const char *sName;
    TDamage iDamage;
    TKnown iKnown;
    TFileVerdict iVerdict;
    qint64 iFirstDifference;
    bool bNotTheJobsFile = false;
    const char *sReason = nullptr; // the reason told, where it is not the system's
};

class VerifyFile : public ::testing::TestWithParam<TVerifyCase>
{
};

TEST_P(VerifyFile, NamesWhatIsWrong)
{
    const TVerifyCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("f"));
    QByteArray bytes = ContentBytes(kLength);
    const QByteArray hex = HashHex(THashKind::Xxh128, bytes);
    switch (c.iDamage) {
    case TDamage::None:
    case TDamage::Remove:
    case TDamage::Folder:
    case TDamage::Fifo:
    case TDamage::LinkToNothing:
        break;
    case TDamage::Truncate:
        bytes.truncate(kLength - 10);
        break;
    case TDamage::Append:
        bytes.append("x");
        break;
    case TDamage::Flip:
        bytes[kLength - 5000] = char(bytes[kLength - 5000] ^ 1);
        break;
    case TDamage::FlipFirst:
        bytes[0] = char(bytes[0] ^ 1);
        break;
    }
    switch (c.iDamage) {
    case TDamage::Remove:
        break;
    case TDamage::Folder:
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("f")));
        break;
    case TDamage::Fifo:
        // No writer ever comes: an open that waited for one would never end.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        break;
    case TDamage::LinkToNothing:
        ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), path));
        break;
    default:
        ASSERT_TRUE(WriteFile(path, bytes));
    }

    TExpectedFile expected{.sPath = path, .iKind = THashKind::Xxh128, .aHex = hex};
    switch (c.iKnown) {
    case TKnown::Nothing:
        break;
    case TKnown::Job:
        expected.iSize = kLength;
        expected.aContent = Content;
        break;
    case TKnown::OtherSize:
        expected.iSize = kLength + 100;
        expected.aContent = Content;
        break;
    case TKnown::OtherJob:
        expected.iSize = kLength - 7;
        expected.aContent = OtherContent;
        break;
    }
    TWatchdog watchdog("verify");
    watchdog.Arm(60);
    const TFileCheck check = CheckFile(expected);
    watchdog.Disarm();
    EXPECT_EQ(VerdictName(check.iVerdict), VerdictName(c.iVerdict));
    EXPECT_EQ(check.iFirstDifference, c.iFirstDifference);
    EXPECT_EQ(check.bNotTheJobsFile, c.bNotTheJobsFile);
    if (c.sReason != nullptr) {
        EXPECT_EQ(check.sReason, QString::fromUtf8(c.sReason));
    } else if (c.iVerdict == TFileVerdict::Unreadable) {
        EXPECT_FALSE(check.sReason.isEmpty());
    }
    // A file read whole tells its size, whatever the verdict.
    const bool bRead =
        c.iVerdict != TFileVerdict::Missing && c.iVerdict != TFileVerdict::Unreadable;
    EXPECT_EQ(check.iSize, bRead ? bytes.size() : -1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VerifyFile,
    ::testing::Values(
        TVerifyCase{"Good", TDamage::None, TKnown::Nothing, TFileVerdict::Good, -1},
        TVerifyCase{"GoodKnown", TDamage::None, TKnown::Job, TFileVerdict::Good, -1},
        // The digest decides: the job's idea of the file does not make a good one bad.
        TVerifyCase{"GoodOfAnotherSize", TDamage::None, TKnown::OtherSize, TFileVerdict::Good, -1},
        TVerifyCase{"GoodOfAnotherJob", TDamage::None, TKnown::OtherJob, TFileVerdict::Good, -1},
        TVerifyCase{"Missing", TDamage::Remove, TKnown::Job, TFileVerdict::Missing, -1},
        TVerifyCase{"FolderInItsPlace", TDamage::Folder, TKnown::Nothing, TFileVerdict::Unreadable,
                    -1, false, "Not a regular file"},
        TVerifyCase{"FifoInItsPlace", TDamage::Fifo, TKnown::Job, TFileVerdict::Unreadable, -1,
                    false, "Not a regular file"},
        TVerifyCase{"LinkToNothing", TDamage::LinkToNothing, TKnown::Job, TFileVerdict::Unreadable,
                    -1, false, "Not a regular file"},
        TVerifyCase{"ShortKnown", TDamage::Truncate, TKnown::Job, TFileVerdict::Short,
                    kLength - 10},
        TVerifyCase{"ShortByHashOnly", TDamage::Truncate, TKnown::Nothing, TFileVerdict::Changed,
                    -1},
        TVerifyCase{"LongKnown", TDamage::Append, TKnown::Job, TFileVerdict::Long, kLength},
        TVerifyCase{"FlippedKnown", TDamage::Flip, TKnown::Job, TFileVerdict::Changed,
                    kLength - 5000},
        TVerifyCase{"FirstByteFlippedKnown", TDamage::FlipFirst, TKnown::Job, TFileVerdict::Changed,
                    0},
        TVerifyCase{"FlippedByHashOnly", TDamage::Flip, TKnown::Nothing, TFileVerdict::Changed, -1},
        // Another job's bytes do not have the manifest's digest: where the file differs from
        // them says nothing, so only the digest tells.
        TVerifyCase{"FlippedOfAnotherJob", TDamage::Flip, TKnown::OtherJob, TFileVerdict::Changed,
                    -1, true},
        TVerifyCase{"ShortOfAnotherJob", TDamage::Truncate, TKnown::OtherJob, TFileVerdict::Changed,
                    -1, true}),
    TRowName());

// Names checked below a folder, found from its descriptor: never outside it, however long.
struct TBelowCase
{
    const char *sName = "";
    // Makes what is at the name in folder, with outside a folder beside it holding the same
    // bytes as a file "f".
    std::function<void(const QString &folder, const QString &outside)> aMake{};
    QString sFileName;
    TFileVerdict iVerdict = TFileVerdict::Good;
    const char *sReason = "";
};

void PrintTo(const TBelowCase &row, std::ostream *out)
{
    *out << row.sName;
}

const QByteArray kBelowBytes = ContentBytes(5000);

void Link(const QString &target, const QString &at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()),
              0);
}

// A name of some 4,800 bytes: more than PATH_MAX, as only a folder's descriptor reaches it.
const QString kDeepName = [] {
    QString name;
    for (int i = 0; i < 24; ++i)
        name += QString(200, QLatin1Char(char('a' + i))) + QLatin1Char('/');
    return name + QStringLiteral("f");
}();

const TBelowCase kBelowCases[] = {
    {"Plain",
     [](const QString &in, const QString &) { ASSERT_TRUE(WriteFile(in + "/f", kBelowBytes)); },
     QStringLiteral("f"), TFileVerdict::Good, ""},
    {"LongerThanPathMax",
     [](const QString &in, const QString &) {
         ASSERT_TRUE(WriteFileBelow(in, kDeepName, kBelowBytes));
     },
     kDeepName, TFileVerdict::Good, ""},
    {"MissingLongerThanPathMax",
     [](const QString &in, const QString &) {
         ASSERT_TRUE(WriteFileBelow(in, kDeepName + QStringLiteral("x"), kBelowBytes));
     },
     kDeepName, TFileVerdict::Missing, ""},
    {"LinkInsideTheFolder",
     [](const QString &in, const QString &) {
         ASSERT_TRUE(QDir(in).mkpath(QStringLiteral("d")));
         ASSERT_TRUE(WriteFile(in + "/d/f", kBelowBytes));
         Link(QStringLiteral("d"), in + "/up");
         Link(QStringLiteral("../d/f"), in + "/d/g");
     },
     QStringLiteral("up/g"), TFileVerdict::Good, ""},
    {"FolderLinkOut", [](const QString &in, const QString &out) { Link(out, in + "/d"); },
     QStringLiteral("d/f"), TFileVerdict::Refused,
     "a symbolic link on the name's path is absolute or leads out of the folder"},
    {"RelativeFolderLinkOut",
     [](const QString &in, const QString &) { Link(QStringLiteral("../out"), in + "/d"); },
     QStringLiteral("d/f"), TFileVerdict::Refused,
     "a symbolic link on the name's path is absolute or leads out of the folder"},
    {"FileLinkOut", [](const QString &in, const QString &out) { Link(out + "/f", in + "/f"); },
     QStringLiteral("f"), TFileVerdict::Refused,
     "a symbolic link on the name's path is absolute or leads out of the folder"},
    {"FileOnTheWay",
     [](const QString &in, const QString &) { ASSERT_TRUE(WriteFile(in + "/d", kBelowBytes)); },
     QStringLiteral("d/f"), TFileVerdict::Missing, ""},
    {"FifoAtTheName",
     [](const QString &in, const QString &) {
         ASSERT_EQ(::mkfifo(QFile::encodeName(in + "/f").constData(), 0644), 0);
     },
     QStringLiteral("f"), TFileVerdict::Unreadable, "Not a regular file"},
};

class VerifyBelowFolder : public ::testing::TestWithParam<TBelowCase>
{
};

TEST_P(VerifyBelowFolder, FindsTheNameInsideTheFolderOnly)
{
    const TBelowCase &row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in"));
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(in));
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(WriteFile(out + QStringLiteral("/f"), kBelowBytes));
    row.aMake(in, out);

    const std::vector<TExpectedFile> files = {{.sPath = in + QLatin1Char('/') + row.sFileName,
                                               .sName = row.sFileName,
                                               .iKind = THashKind::Sha256,
                                               .aHex = HashHex(THashKind::Sha256, kBelowBytes)}};
    TWatchdog watchdog("verify below a folder");
    watchdog.Arm(60);
    const std::vector<TFileCheck> checks = CheckFiles(files, 1, {}, in);
    watchdog.Disarm();
    // QTemporaryDir cannot remove what is deeper than PATH_MAX; rm walks it by descriptors.
    RunProcess({.sProgram = QStringLiteral("rm"), .aArguments = {QStringLiteral("-rf"), in}});
    ASSERT_EQ(checks.size(), 1U);
    EXPECT_EQ(VerdictName(checks[0].iVerdict), VerdictName(row.iVerdict));
    EXPECT_EQ(checks[0].sReason, QString::fromUtf8(row.sReason));
}

INSTANTIATE_TEST_SUITE_P(Names, VerifyBelowFolder, ::testing::ValuesIn(kBelowCases), TRowName());

// Many files over several readers: each result is the file's own, and they come out in order.
TEST(VerifyFiles, ResultsComeInTheFilesOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<TExpectedFile> files;
    for (int i = 0; i < 40; ++i) {
        const QString path = dir.filePath(QStringLiteral("f%1").arg(i));
        const QByteArray bytes = ContentBytes(1000 + i);
        // Files 3, 10, 17, 24, 31 and 38 are not written and must come out as Missing between
        // their good neighbours.
        if (i % 7 != 3) {
            ASSERT_TRUE(WriteFile(path, bytes));
        }
        files.push_back(
            {.sPath = path, .iKind = THashKind::Sha256, .aHex = HashHex(THashKind::Sha256, bytes)});
    }
    // The callback appends to this without a lock, so the test relies on CheckFiles making its
    // calls one at a time.
    std::vector<qsizetype> order;
    const std::vector<TFileCheck> checks =
        CheckFiles(files, 4, [&](qsizetype i, const TFileCheck &) { order.push_back(i); });
    ASSERT_EQ(checks.size(), files.size());
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(order[size_t(i)], i);
        EXPECT_EQ(VerdictName(checks[size_t(i)].iVerdict),
                  VerdictName(i % 7 == 3 ? TFileVerdict::Missing : TFileVerdict::Good))
            << i;
        if (i % 7 != 3) {
            EXPECT_EQ(checks[size_t(i)].iSize, 1000 + i);
        }
    }
}

// Verify reads what the file services give, by path and below a folder: here files kept in
// memory that are nowhere on disk.
TEST(VerifyFiles, ReadThroughTheFileServices)
{
    TFakeFileSystem fs(nullptr);
    const QByteArray bytes = ContentBytes(5000);
    QByteArray changed = bytes;
    changed[4321] = char(changed[4321] ^ 1);
    fs.aMemoryFiles[QStringLiteral("/memory/f")] = bytes;
    fs.aMemoryFiles[QStringLiteral("/memory/g")] = changed;
    std::vector<TExpectedFile> files;
    for (const QString &name : {QStringLiteral("f"), QStringLiteral("g"), QStringLiteral("h")})
        files.push_back({.sPath = QStringLiteral("/memory/") + name,
                         .sName = name,
                         .iKind = THashKind::Sha256,
                         .aHex = HashHex(THashKind::Sha256, bytes),
                         .iSize = 5000,
                         .aContent = Content});
    for (const QString &folder : {QString(), QStringLiteral("/memory")}) {
        SCOPED_TRACE(folder.toStdString());
        const std::vector<TFileCheck> checks = CheckFiles(files, 2, {}, folder, fs);
        ASSERT_EQ(checks.size(), 3u);
        EXPECT_EQ(VerdictName(checks[0].iVerdict), VerdictName(TFileVerdict::Good));
        EXPECT_EQ(VerdictName(checks[1].iVerdict), VerdictName(TFileVerdict::Changed));
        EXPECT_EQ(checks[1].iFirstDifference, 4321);
        EXPECT_EQ(VerdictName(checks[2].iVerdict), VerdictName(TFileVerdict::Missing));
    }
}

// What the file services do while a file is read, and what verify then tells of it.
struct TReadFaultCase
{
    const char *sName;
    TReadFault iFault;
    qint64 iAt;
    TFileVerdict iVerdict;
    qint64 iSize;            // -1: not read to its end
    qint64 iFirstDifference; // -1: none told
    bool bFaultReason;       // the reason told is the fault's
};

void PrintTo(const TReadFaultCase &row, std::ostream *out)
{
    *out << row.sName;
}

class VerifyReadFault : public ::testing::TestWithParam<TReadFaultCase>
{
};

// A read that fails part-way is the file's failure with the reason, never a file read whole; a
// read that gives fewer bytes than asked is no end of the file; a file that ends early is short.
// Each by its path and below a folder, while the other file beside it stays good.
TEST_P(VerifyReadFault, IsTheFilesOwnOutcome)
{
    const TReadFaultCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray bytes = ContentBytes(kLength);
    const QByteArray hex = HashHex(THashKind::Xxh128, bytes);
    std::vector<TExpectedFile> files;
    for (const QString &name : {QStringLiteral("f"), QStringLiteral("g")}) {
        ASSERT_TRUE(WriteFile(dir.filePath(name), bytes));
        files.push_back({.sPath = dir.filePath(name),
                         .sName = name,
                         .iKind = THashKind::Xxh128,
                         .aHex = hex,
                         .iSize = kLength,
                         .aContent = Content});
    }
    TFaultyFileSystem fs;
    fs.iReadFault = c.iFault;
    fs.iReadAt = c.iAt;
    fs.sReadName = QStringLiteral("f");
    fs.sFaultReason = QStringLiteral("Input/output error at the test's offset");
    for (const bool bBelowFolder : {false, true}) {
        SCOPED_TRACE(bBelowFolder ? "below the folder" : "by its path");
        fs.iFaultsMade = 0;
        const std::vector<TFileCheck> checks =
            CheckFiles(files, 2, {}, bBelowFolder ? dir.path() : QString(), fs);
        ASSERT_EQ(checks.size(), 2u);
        const TFileCheck &check = checks[0];
        EXPECT_EQ(VerdictName(check.iVerdict), VerdictName(c.iVerdict));
        EXPECT_EQ(check.iSize, c.iSize);
        EXPECT_EQ(check.iFirstDifference, c.iFirstDifference);
        if (c.bFaultReason) {
            EXPECT_EQ(check.sReason, fs.sFaultReason);
            EXPECT_GT(fs.iFaultsMade.load(), 0);
        }
        EXPECT_EQ(VerdictName(checks[1].iVerdict), VerdictName(TFileVerdict::Good));
        EXPECT_EQ(checks[1].iSize, kLength);
    }
    // CheckFile reads through the same services.
    const TFileCheck alone = CheckFile(files[0], fs);
    EXPECT_EQ(VerdictName(alone.iVerdict), VerdictName(c.iVerdict));
}

INSTANTIATE_TEST_SUITE_P(
    Table, VerifyReadFault,
    ::testing::Values(TReadFaultCase{"ReadFailsPastTheFirstRead", TReadFault::FailAt, kLength - 100,
                                     TFileVerdict::Unreadable, -1, -1, true},
                      TReadFaultCase{"ReadFailsInTheFirstRead", TReadFault::FailAt, 4096,
                                     TFileVerdict::Unreadable, -1, -1, true},
                      TReadFaultCase{"ReadFailsAtTheStart", TReadFault::FailAt, 0,
                                     TFileVerdict::Unreadable, -1, -1, true},
                      TReadFaultCase{"CloseFails", TReadFault::FailClose, 0,
                                     TFileVerdict::Unreadable, -1, -1, true},
                      TReadFaultCase{"ShortReads", TReadFault::Pieces, 4093, TFileVerdict::Good,
                                     kLength, -1, false},
                      TReadFaultCase{"OddPieces", TReadFault::Pieces, 511, TFileVerdict::Good,
                                     kLength, -1, false},
                      TReadFaultCase{"FileEndsEarly", TReadFault::EndAt, 1000, TFileVerdict::Short,
                                     1000, 1000, false},
                      TReadFaultCase{"FileEndsAfterOneRead", TReadFault::EndAt, qint64(1) << 20,
                                     TFileVerdict::Short, qint64(1) << 20, qint64(1) << 20, false}),
    TRowName());

} // namespace

namespace {

// A run's content is the same asked for whole or in pieces in any order, as readers ask for it.
struct TContentCase
{
    const char *sName = "";
    TContentKind iKind = TContentKind::Zero;
};

void PrintTo(const TContentCase &row, std::ostream *out)
{
    *out << row.sName;
}

class JobContent : public ::testing::TestWithParam<TContentCase>
{
};

TEST_P(JobContent, PiecesInAnyOrderMatchTheWhole)
{
    TJobSettings settings;
    settings.iContent = GetParam().iKind;
    settings.sLetter = QLatin1Char('k');
    settings.iFileStreamSeed = 5;
    constexpr qint64 kFile = 40000; // letters: ten runs of 10000
    const auto content = JobFileContent(settings, 3, kFile);
    ASSERT_TRUE(content);
    QByteArray whole(kFile, Qt::Uninitialized);
    content(0, whole.data(), kFile);
    // Filled with a byte other than zero, so a part left unwritten shows even where the content is
    // zeros.
    QByteArray pieces(kFile, '\xFF');
    // Last piece first: content that carried state on from the call before would come out
    // different here.
    for (const auto &[from, to] : {std::pair{30000, 40000}, {5000, 30000}, {0, 5000}})
        content(from, pieces.data() + from, to - from);
    EXPECT_EQ(pieces, whole);
    // The content is the run's: another file of it differs, where it is random.
    if (settings.iContent == TContentKind::RandomLetters ||
        settings.iContent == TContentKind::RandomBytes) {
        QByteArray other(kFile, Qt::Uninitialized);
        JobFileContent(settings, 4, kFile)(0, other.data(), kFile);
        EXPECT_NE(other, whole);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, JobContent,
                         ::testing::Values(TContentCase{"Zero", TContentKind::Zero},
                                           TContentCase{"Letter", TContentKind::Letter},
                                           TContentCase{"Letters", TContentKind::RandomLetters},
                                           TContentCase{"RandomBytes", TContentKind::RandomBytes}),
                         TRowName());

TEST(JobContent, RandomContentWithoutFileStreamsIsNotKnown)
{
    // No iFileStreamSeed is set here, unlike above. JobFileContent then gives an empty function,
    // and ExpectJobFiles returns 0 and leaves the file's size unset.
    TJobSettings settings;
    settings.iContent = TContentKind::RandomBytes;
    EXPECT_FALSE(JobFileContent(settings, 0, 100));
    std::vector<TExpectedFile> files(1);
    EXPECT_EQ(ExpectJobFiles(settings, std::vector<QString>{QStringLiteral("File0.txt")}, files),
              0);
    EXPECT_FALSE(files[0].iSize);
}

} // namespace
