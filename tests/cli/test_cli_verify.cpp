// plenwick-cli verify: every file a manifest names read again, the bad ones told by kind.
#include "cli/cli_options.h"
#include "cli/cli_verify.h"
#include "engine/file_hash.h"
#include "tests/support/file_checks.h"
#include "tests/support/json_schema.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The files every check starts from: some hashed by sha256sum, some by xxhsum -H2, one in a
// subfolder and one whose name sha256sum has to escape.
const QStringList kShaNames = {QStringLiteral("a.txt"), QStringLiteral("sub/b.bin"),
                               QStringLiteral("back\\slash.txt")};
// The blank in "sub/d e.txt" checks that a name runs to the end of its manifest line. Tests that
// need a position in the output rely on the order kShaNames then kXxhNames, which makes "c.txt"
// the fourth file.
const QStringList kXxhNames = {QStringLiteral("c.txt"), QStringLiteral("sub/d e.txt")};

// The name comes first in the bytes, so two files with names of equal length still differ and a
// mix-up between them changes the digest. The size is the name's UTF-8 length plus 3000, which the
// JSON test compares with the size verify tells.
QByteArray Content(const QString &name)
{
    QByteArray bytes;
    // Steps of 7 through 26 letters visit each letter before repeating. For "a.txt", of length 5,
    // the letters start at 'a' + 5 = 'f', then 'a' + 12 = 'm'.
    for (int i = 0; i < 3000; ++i)
        bytes += char('a' + (i * 7 + name.size()) % 26);
    return name.toUtf8() + bytes;
}

// Runs a hashing tool over names in folder; its output is the manifest's lines.
QByteArray ToolLines(const QString &tool, const QStringList &extra, const QStringList &names,
                     const QString &folder)
{
    // The tool runs inside the folder, so the names it prints stay relative, as verify needs them
    // below the manifest's folder.
    const TProcessRun run =
        RunProcess({.sProgram = tool, .aArguments = extra + names, .sWorkDir = folder});
    // An ASSERT cannot be used in a function that returns a value, so a failing tool is only
    // recorded here and the test goes on with whatever lines came out.
    EXPECT_TRUE(run.bFinished && run.iExitStatus == 0) << tool.toStdString() << run.aErr.data();
    return run.aOut;
}

// Makes the files in folder and returns a manifest of them from the real tools, sha256 and
// xxh128 lines mixed, with a blank line between.
QByteArray MakeFiles(const QString &folder, const QStringList &shaNames = kShaNames,
                     const QStringList &xxhNames = kXxhNames)
{
    // The files are written before either tool runs, since the tools hash what is on disk at that
    // moment.
    for (const QString &name : shaNames + xxhNames) {
        // Makes the parent folder of names such as "sub/b.bin"; for "a.txt" that is the folder
        // itself, where mkpath succeeds without doing anything.
        QDir(folder).mkpath(QFileInfo(folder + QLatin1Char('/') + name).path());
        EXPECT_TRUE(WriteFile(folder + QLatin1Char('/') + name, Content(name)));
    }
    // A tool given no names would read its input instead.
    QByteArray lines;
    if (!shaNames.isEmpty())
        lines += ToolLines(QStringLiteral("sha256sum"), {}, shaNames, folder) + "\n";
    if (!xxhNames.isEmpty())
        lines += ToolLines(QStringLiteral("xxhsum"), {QStringLiteral("-H2")}, xxhNames, folder);
    return lines;
}

const QString kVerify = QString::fromLatin1(kVerifyCommand);

// One way of damaging a file, and the kind verify must tell.
struct TDamage
{
    const char *sName = "";
    // One of the names MakeFiles writes by default, relative to the test's folder and unescaped;
    // ShownLine escapes it for the comparison.
    const char *sFile = "";
    // The rows use "missing", "changed" and "unreadable". The kinds "short" and "long" take the
    // options of the run that made the files, which this table's command line does not give.
    const char *sKind = "";
    // Receives the full path and returns nothing, so that ASSERT macros can be used in it. A
    // failed ASSERT leaves just this function, not the test that called it.
    std::function<void(const QString &path)> aDamage{};
    bool bNotAsRoot = false;       // root reads a file whatever its mode
    const char *sReason = nullptr; // the reason told after the kind, where it is ours
};

// Changes one bit and keeps the length, so only the content can give the damage away. The file
// must have more than 100 bytes; those from Content have over 3000. A second call on the same file
// would undo the first.
void FlipByte(const QString &path)
{
    QByteArray bytes = FileBytes(path);
    bytes[100] = char(bytes[100] ^ 0x01);
    ASSERT_TRUE(WriteFile(path, bytes));
}

// GoogleTest finds this overload by the argument's type and shows the row by its name; without it
// the row would be printed as raw bytes.
void PrintTo(const TDamage &damage, std::ostream *out)
{
    *out << damage.sName;
}

// Damage to files of both digest kinds, to those in a subfolder and to the escaped name. Cut and
// lengthened files are expected as "changed", because a manifest line carries a digest and no
// size. The rows that put something else at the name expect "unreadable": the name is still there,
// so it is not "missing".
const TDamage kDamages[] = {
    {"RemovedSha", "a.txt", "missing", [](const QString &p) { ASSERT_TRUE(QFile::remove(p)); }},
    {"RemovedXxh", "sub/d e.txt", "missing",
     [](const QString &p) { ASSERT_TRUE(QFile::remove(p)); }},
    {"TruncatedSha", "sub/b.bin", "changed",
     [](const QString &p) { ASSERT_TRUE(QFile::resize(p, 10)); }},
    {"TruncatedXxh", "c.txt", "changed",
     [](const QString &p) { ASSERT_TRUE(QFile::resize(p, 0)); }},
    {"LongerSha", "a.txt", "changed",
     [](const QString &p) { ASSERT_TRUE(WriteFile(p, FileBytes(p) + "x")); }},
    {"FlippedSha", "back\\slash.txt", "changed", FlipByte},
    {"FlippedXxh", "c.txt", "changed", FlipByte},
    {"FolderInstead", "a.txt", "unreadable",
     [](const QString &p) {
         // The file has to go first, as mkdir fails on a name that exists.
         ASSERT_TRUE(QFile::remove(p));
         ASSERT_TRUE(QDir().mkdir(p));
     },
     false, "Not a regular file"},
    {"LinkToNothing", "sub/b.bin", "unreadable",
     [](const QString &p) {
         ASSERT_TRUE(QFile::remove(p));
         // The target is relative, so it is looked up in "sub", where nothing is called
         // b.bin.gone. The link itself exists, which is why the row expects "unreadable".
         ASSERT_EQ(::symlink("b.bin.gone", QFile::encodeName(p).constData()), 0);
     },
     false, "Not a regular file"},
    // No writer ever comes: an open that waited for one would never end.
    {"FifoInstead", "c.txt", "unreadable",
     [](const QString &p) {
         // mkfifo does not replace an existing file, so the name is freed first.
         ASSERT_TRUE(QFile::remove(p));
         ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0);
     },
     false, "Not a regular file"},
    {"NoPermission", "sub/d e.txt", "unreadable",
     [](const QString &p) { ASSERT_TRUE(QFile::setPermissions(p, QFileDevice::Permissions())); },
     true},
};

// The line verify prints for a name: escaped as sha256sum escapes it.
QString ShownLine(const QString &name, const QString &kind)
{
    // A leading backslash marks the line as escaped and each backslash in the name is doubled:
    // back\slash.txt with "changed" becomes \back\\slash.txt: changed. A newline would need
    // escaping too, but no name in these tests has one.
    if (name.contains(QLatin1Char('\\')))
        return QLatin1Char('\\') +
               QString(name).replace(QStringLiteral("\\"), QStringLiteral("\\\\")) +
               QStringLiteral(": ") + kind;
    return name + QStringLiteral(": ") + kind;
}

class CliVerifyDamage : public ::testing::TestWithParam<TDamage>
{
};

// Builds five good files and their manifest, damages one, then expects exactly two lines: the
// damaged file with its kind, and a summary in which that kind alone counts 1.
TEST_P(CliVerifyDamage, NamesTheDamagedFileWithItsKindAndNoOther)
{
    const TDamage &damage = GetParam();
#ifdef Q_OS_UNIX
    // Checked before anything is made: for root the file without permissions would read as good,
    // and the row would fail for no fault of verify.
    if (damage.bNotAsRoot && geteuid() == 0)
        GTEST_SKIP() << "root reads a file whatever its mode";
#endif
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The digests are taken here, while the files are whole. Damaging one before this line would
    // put the damaged digest in the manifest, and verify would find it good.
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("MANIFEST")), MakeFiles(dir.path())));
    const QString damaged = QString::fromUtf8(damage.sFile);
    damage.aDamage(dir.filePath(damaged));

    // The time limit is what exposes an open that waits on the FIFO row: the run is then not
    // finished and the next check fails.
    const TProcessRun run = RunCliProgram({kVerify, QStringLiteral("MANIFEST")}, dir.path(), 60000);
    ASSERT_TRUE(run.bFinished);
    // 4 is the status for a manifest that was read but has bad files; 2 is kept for manifests that
    // cannot be used and 1 for output that cannot be written.
    EXPECT_EQ(run.iExitStatus, 4) << run.aErr.data();
    const QStringList lines = TextLines(run.aOut);
    // Without -v the four good files are not listed, so only the bad file and the summary remain.
    ASSERT_EQ(lines.size(), 2) << run.aOut.data();
    // The reason, where the system gives one, follows the kind.
    const QString told = ShownLine(damaged, QString::fromUtf8(damage.sKind));
    // Where the row gives a reason the whole line is compared; elsewhere the text in parentheses
    // may come from the system, so it may be there or not and its wording is left open.
    if (damage.sReason != nullptr) {
        EXPECT_EQ(lines.at(0), told + QStringLiteral(" (%1)").arg(QLatin1String(damage.sReason)));
    } else {
        EXPECT_TRUE(lines.at(0) == told || lines.at(0).startsWith(told + QStringLiteral(" (")))
            << lines.at(0).toStdString();
    }
    const QString kind = QString::fromUtf8(damage.sKind);
    // For kind "missing" the loop gives "verify: 5 files, 4 good, 1 missing, 0 unreadable, 0
    // short, 0 long, 0 changed". The order in the loop is the order in which verify prints the
    // counts.
    QString summary = QStringLiteral("verify: 5 files, 4 good");
    for (const char *other : {"missing", "unreadable", "short", "long", "changed"})
        summary += QStringLiteral(", %1 %2")
                       .arg(kind == QLatin1String(other) ? 1 : 0)
                       .arg(QLatin1String(other));
    EXPECT_EQ(lines.at(1), summary);
#ifdef Q_OS_UNIX
    // Gives the file its mode back after the row that took all permissions. The result is not
    // looked at, since in other rows nothing may be left at that name.
    QFile::setPermissions(dir.filePath(damaged), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
}

INSTANTIATE_TEST_SUITE_P(Damages, CliVerifyDamage, ::testing::ValuesIn(kDamages), TRowName());

// Runs verify on undamaged files, first plainly and then with -v. The second output must be one
// "good" line per file in manifest order, followed by the same summary as the first.
TEST(CliVerify, AllGoodExitsZeroAndVerboseListsEveryFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Blank lines anywhere are skipped.
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("MANIFEST")),
                          "\n" + MakeFiles(dir.path()) + "\n  \n"));

    // Plain here means no options at all, not -q: the summary is still printed.
    const TProcessRun quiet =
        RunCliProgram({kVerify, QStringLiteral("MANIFEST")}, dir.path(), 60000);
    ASSERT_TRUE(quiet.bFinished);
    EXPECT_EQ(quiet.iExitStatus, 0) << quiet.aErr.data();
    EXPECT_EQ(TextLines(quiet.aOut),
              QStringList{QStringLiteral("verify: 5 files, 5 good, 0 missing, 0 unreadable, 0 "
                                         "short, 0 long, 0 changed")});
    // Also shows that blank lines, even those holding spaces, are not counted as improperly
    // formatted, because that would give a warning here.
    EXPECT_TRUE(quiet.aErr.isEmpty()) << quiet.aErr.data();

    const TProcessRun verbose = RunCliProgram(
        {kVerify, QStringLiteral("-v"), QStringLiteral("MANIFEST")}, dir.path(), 60000);
    ASSERT_TRUE(verbose.bFinished);
    EXPECT_EQ(verbose.iExitStatus, 0);
    QStringList expected;
    // MakeFiles writes the SHA lines before the XXH128 lines, so this order is the manifest's own.
    for (const QString &name : kShaNames + kXxhNames)
        expected << ShownLine(name, QStringLiteral("good"));
    expected << TextLines(quiet.aOut);
    EXPECT_EQ(TextLines(verbose.aOut), expected);
}

// A run's files checked with the run's options: a damaged file is told with the offset of its
// first byte that differs, whatever the content and wherever the file lies.
struct TKnownRun
{
    const char *sName = "";
    // Goes to the run that makes the files and again to verify, which needs the same options to
    // work out the bytes each file should have.
    QStringList aContent; // the run's content, naming and layout options
    // Must leave its first difference exactly at the offset that the row's line ends with.
    std::function<void(const QString &path)> aDamage{};
    const char *sLine = ""; // what verify tells of the damaged file, after "NAME: "
};

void PrintTo(const TKnownRun &row, std::ostream *out)
{
    *out << row.sName;
}

// The length stays the same, so the row expects "changed" and not "short" or "long".
void FlipAt5000(const QString &path)
{
    QByteArray bytes = FileBytes(path);
    // Guards the index below: the runs make files of 10K, which is 10240 bytes, but a smaller size
    // would put byte 5000 past the end.
    ASSERT_GT(bytes.size(), 5000);
    bytes[5000] = char(bytes[5000] ^ 0x01);
    ASSERT_TRUE(WriteFile(path, bytes));
}

// Offset 0 is the edge case: it must be told as a real offset and not be taken for "no
// difference".
void FlipFirst(const QString &path)
{
    QByteArray bytes = FileBytes(path);
    bytes[0] = char(bytes[0] ^ 0x01);
    ASSERT_TRUE(WriteFile(path, bytes));
}

// Defined before kKnownRuns because that table copies it while being initialised, and objects in
// one source file are initialised in the order they are written.
const QStringList kRandomBytes = {QStringLiteral("-c"), QStringLiteral("random-bytes")};

// Each line ends in the offset, which the test cuts out again for the JSON check. A file cut to
// 3000 bytes still matches at 0 to 2999, so its first difference is 3000, its new length. A 10K
// file with one byte added matches at 0 to 10239, so the extra byte is at offset 10240.
const TKnownRun kKnownRuns[] = {
    {"RandomBytesFlipped", kRandomBytes, FlipAt5000, "changed, first difference at offset 5000"},
    {"FirstByteFlipped", kRandomBytes, FlipFirst, "changed, first difference at offset 0"},
    {"CompressibleDedupeInTree",
     kRandomBytes + QStringList{QStringLiteral("--compressible=40"), QStringLiteral("--dedupe=30"),
                                QStringLiteral("--tree=2,2")},
     FlipAt5000, "changed, first difference at offset 5000"},
    {"LettersFlipped",
     {QStringLiteral("--content=letters")},
     FlipAt5000,
     "changed, first difference at offset 5000"},
    {"LetterShort",
     {QStringLiteral("-c"), QStringLiteral("letter:q")},
     [](const QString &p) { ASSERT_TRUE(QFile::resize(p, 3000)); },
     "short, first difference at offset 3000"},
    {"ZeroLongRandomNames",
     {QStringLiteral("--naming"), QStringLiteral("random")},
     [](const QString &p) { ASSERT_TRUE(WriteFile(p, FileBytes(p) + "x")); },
     "long, first difference at offset 10240"},
};

class CliVerifyKnownRun : public ::testing::TestWithParam<TKnownRun>
{
};

// Makes four files with a known seed, damages one, and verifies three times: without the run's
// options, with them, and with them as JSON. Only the runs that know the options can tell "short",
// "long" or an offset.
TEST_P(CliVerifyKnownRun, TellsTheFirstDifferingOffset)
{
    const TKnownRun &row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Everything that decides names and bytes is in this list, which is handed unchanged to both
    // the making run and verify. The fixed seed makes the bytes repeatable; -q, --manifest and the
    // folder are added only for the making run.
    const QStringList job =
        QStringList{QStringLiteral("-n"), QStringLiteral("4"), QStringLiteral("--size=10K"),
                    QStringLiteral("--seed"), QStringLiteral("99")} +
        row.aContent;
    const TProcessRun made =
        RunCliProgram(job + QStringList{QStringLiteral("-q"), QStringLiteral("--manifest=MANIFEST"),
                                        QStringLiteral(".")},
                      dir.path(), 60000);
    ASSERT_TRUE(made.bFinished && made.iExitStatus == 0) << made.aErr.data();
    // The third file of the manifest is damaged.
    const QStringList entries = TextLines(FileBytes(dir.filePath(QStringLiteral("MANIFEST"))));
    // Must hold before the third entry is taken by its index.
    ASSERT_EQ(entries.size(), 4);
    // An entry is 64 hex digits of SHA-256, two separator characters and the name, so the name
    // starts at 66. It is read from the manifest because random naming and --tree make it hard to
    // know beforehand.
    const QString name = entries.at(2).mid(66);
    row.aDamage(dir.filePath(name));

    // The same damage without the run's options, to show that the kind and offset in the next run
    // come from them.
    const TProcessRun plain =
        RunCliProgram({kVerify, QStringLiteral("MANIFEST")}, dir.path(), 60000);
    ASSERT_TRUE(plain.bFinished);
    EXPECT_EQ(plain.iExitStatus, 4);
    // Without the run, only the digest tells: the file is changed, whatever its length.
    EXPECT_EQ(TextLines(plain.aOut).value(0), name + QStringLiteral(": changed"));

    const TProcessRun known = RunCliProgram(
        QStringList{kVerify} + job + QStringList{QStringLiteral("MANIFEST")}, dir.path(), 60000);
    ASSERT_TRUE(known.bFinished);
    EXPECT_EQ(known.iExitStatus, 4) << known.aErr.data();
    // The warning about options that do not describe the manifest's files must not appear here,
    // since these do.
    EXPECT_TRUE(known.aErr.isEmpty()) << known.aErr.data();
    const QStringList lines = TextLines(known.aOut);
    ASSERT_EQ(lines.size(), 2) << known.aOut.data();
    EXPECT_EQ(lines.at(0), name + QStringLiteral(": ") + QString::fromUtf8(row.sLine));

    // The offset is in the JSON line too.
    const TProcessRun json = RunCliProgram(QStringList{kVerify, QStringLiteral("--json")} + job +
                                               QStringList{QStringLiteral("MANIFEST")},
                                           dir.path(), 60000);
    ASSERT_TRUE(json.bFinished);
    // The last word of the expected line: "short, first difference at offset 3000" gives "3000".
    const QString offset = QString::fromUtf8(row.sLine).section(QLatin1Char(' '), -1);
    const QList<QJsonObject> objects = JsonLines(json.aOut);
    // Four files and the summary. Unlike the plain output, JSON lists the good files too, so the
    // damaged file is at index 2 here and not at 0.
    ASSERT_EQ(objects.size(), 5) << json.aOut.data();
    EXPECT_EQ(PathBelowTarget(objects.at(2)), name);
    EXPECT_EQ(objects.at(2).value(QStringLiteral("first_difference")).toInteger(),
              offset.toLongLong());
}

INSTANTIATE_TEST_SUITE_P(Contents, CliVerifyKnownRun, ::testing::ValuesIn(kKnownRuns), TRowName());

// The options name a run of two files, while the manifest comes from the hashing tools. Verify
// must fall back on the digests, still find the damaged file, and say once how many names did not
// belong to the run.
TEST(CliVerify, FilesOfAnotherRunAreCheckedByTheirDigestAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("MANIFEST")), MakeFiles(dir.path())));
    FlipByte(dir.filePath(QStringLiteral("a.txt")));
    // No file of this run bears these names.
    const TProcessRun run =
        RunCliProgram({kVerify, QStringLiteral("-n"), QStringLiteral("2"), QStringLiteral("--seed"),
                       QStringLiteral("1"), QStringLiteral("MANIFEST")},
                      dir.path(), 60000);
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 4);
    EXPECT_EQ(TextLines(run.aOut).value(0), QStringLiteral("a.txt: changed"));
    // The count covers all five names, not just the damaged one, because it is about names that
    // the run would not make.
    EXPECT_EQ(TextLines(run.aErr),
              QStringList{QStringLiteral("plenwick-cli verify: 5 of the 5 files named are no "
                                         "files of the run the options give; they are checked "
                                         "by their digest alone")});
}

// A manifest of some shape, and what verify makes of it.
// The options given describe other files than the manifest's (another seed, another size):
// the digest still decides, and a bad file is told by its digest alone, that said once.
TEST(CliVerify, OptionsOfAnotherRunDoNotMakeGoodFilesBad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Size and seed are left out on purpose, so that each call of verify below can give them right
    // or wrong.
    const QStringList job = {QStringLiteral("-n"), QStringLiteral("5"), QStringLiteral("-c"),
                             QStringLiteral("random-bytes")};
    const TProcessRun made =
        RunCliProgram(job + QStringList{QStringLiteral("--size=10K"), QStringLiteral("--seed=99"),
                                        QStringLiteral("-q"), QStringLiteral("--manifest=MANIFEST"),
                                        QStringLiteral(".")},
                      dir.path(), 60000);
    ASSERT_TRUE(made.bFinished && made.iExitStatus == 0) << made.aErr.data();
    // The first arg call fills the good count and the second the changed count, so
    // summary.arg(3).arg(2) reads "3 good" and "2 changed".
    const QString summary = QStringLiteral("verify: 5 files, %1 good, 0 missing, 0 unreadable, 0 "
                                           "short, 0 long, %2 changed");
    const auto verify = [&](const QStringList &options) {
        return RunCliProgram(QStringList{kVerify} + job + options +
                                 QStringList{QStringLiteral("MANIFEST")},
                             dir.path(), 60000);
    };
    // Each set has one wrong option, the seed or the size, and the other one right.
    for (const QStringList &other :
         {QStringList{QStringLiteral("--size=10K"), QStringLiteral("--seed=98")},
          QStringList{QStringLiteral("--size=20K"), QStringLiteral("--seed=99")}}) {
        SCOPED_TRACE(other.join(QLatin1Char(' ')).toStdString());
        const TProcessRun run = verify(other);
        ASSERT_TRUE(run.bFinished);
        EXPECT_EQ(run.iExitStatus, 0) << run.aOut.data();
        EXPECT_EQ(TextLines(run.aOut), QStringList{summary.arg(5).arg(0)});
        // Wrong options go unmentioned as long as every digest matches; the warning is for files
        // that differ.
        EXPECT_TRUE(run.aErr.isEmpty()) << run.aErr.data();
    }

    // Two files damaged: the wrong seed's bytes do not have their digests either.
    ASSERT_TRUE(QFile::resize(dir.filePath(QStringLiteral("File1.txt")), 3000));
    FlipAt5000(dir.filePath(QStringLiteral("File3.txt")));
    // The same damaged files are now checked with the wrong seed and, further down, with the right
    // one. The wrong seed must not yield made-up offsets.
    const TProcessRun wrong = verify({QStringLiteral("--size=10K"), QStringLiteral("--seed=98")});
    ASSERT_TRUE(wrong.bFinished);
    EXPECT_EQ(wrong.iExitStatus, 4);
    // File1.txt was cut to 3000 bytes, yet it is told as "changed" and counted so: without the
    // run's true bytes there is no "short" or "long".
    EXPECT_EQ(TextLines(wrong.aOut),
              (QStringList{QStringLiteral("File1.txt: changed"),
                           QStringLiteral("File3.txt: changed"), summary.arg(3).arg(2)}));
    EXPECT_EQ(TextLines(wrong.aErr),
              QStringList{QStringLiteral(
                  "plenwick-cli verify: the options given do not describe the manifest's files: "
                  "the bytes they give for 2 of the files that differ do not have the manifest's "
                  "digest either, so those are told by their digest alone")});
    // With the run's own options, how each differs.
    const TProcessRun right = verify({QStringLiteral("--size=10K"), QStringLiteral("--seed=99")});
    ASSERT_TRUE(right.bFinished);
    EXPECT_EQ(right.iExitStatus, 4);
    EXPECT_TRUE(right.aErr.isEmpty()) << right.aErr.data();
    // Only the two file lines are compared; the summary line after them is left out.
    EXPECT_EQ(TextLines(right.aOut).mid(0, 2),
              (QStringList{QStringLiteral("File1.txt: short, first difference at offset 3000"),
                           QStringLiteral("File3.txt: changed, first difference at offset "
                                          "5000")}));
}

// Names that lead out of the folder through a link inside it are refused and never read, those
// whose link stays inside are read; a name with a NUL is refused on one line.
TEST(CliVerify, NamesLeadingOutThroughALinkAreRefused)
{
    // The folder "in" holds the manifest and the links, and the file outside lies one level above
    // it. Names that reach that file through a link must be refused, although reading it would
    // give a matching digest.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("in"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    // What is outside is there and matches the manifest: read, it would be good.
    const QByteArray lines =
        MakeFiles(dir.path(), {QStringLiteral("outside.txt")}, {}).left(64) + "  ";
    // Gives the manifest's first two lines: the entry for sub/a.txt and a blank one.
    const QByteArray inside = MakeFiles(folder, {QStringLiteral("sub/a.txt")}, {});
    // The link's place is given below the folder, but its target is passed on as written, so a
    // relative target is resolved from where the link stands. A failed ASSERT only leaves the
    // lambda.
    const auto link = [&](const char *target, const char *at) {
        ASSERT_EQ(
            ::symlink(target,
                      QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(at)).constData()),
            0);
    };
    // The four links cover a relative way out, an absolute target, a link that is itself the named
    // file, and one that stays inside. The last must still be read.
    link("..", "up");
    link(QFile::encodeName(dir.path()).constData(), "abs");
    link("../outside.txt", "out.txt");
    link("sub", "same");
    // The lines end up as 1 sub/a.txt, 2 blank, 3 up/outside.txt, 4 abs/outside.txt, 5 out.txt, 6
    // same/a.txt and 7 the name with the NUL. The expected messages carry these numbers.
    QByteArray manifest = inside; // and a blank line
    manifest += lines + "up/outside.txt\n";
    manifest += lines + "abs/outside.txt\n";
    manifest += lines + "out.txt\n";
    // same/a.txt is sub/a.txt reached through the inner link, so the digest of that file fits.
    manifest += inside.left(64) + "  same/a.txt\n";
    // The explicit length 3 keeps the NUL and the "b"; without it the array would end at the NUL
    // and the name would be just "a".
    manifest += lines + QByteArray("a\0b", 3) + "\n";
    ASSERT_TRUE(WriteFile(folder + QStringLiteral("/MANIFEST"), manifest));

    const TProcessRun run =
        RunCliProgram({kVerify, QStringLiteral("in/MANIFEST")}, dir.path(), 60000);
    ASSERT_TRUE(run.bFinished);
    // Both files that were read are good, so the status 4 comes from the refusals alone.
    EXPECT_EQ(run.iExitStatus, 4);
    const QString prefix = QStringLiteral("plenwick-cli verify: in/MANIFEST:");
    const QString out = QStringLiteral(": refused, not read (a symbolic link on the name's path "
                                       "is absolute or leads out of the folder): ");
    EXPECT_EQ(TextLines(run.aErr),
              (QStringList{prefix + QStringLiteral("7: refused, not read (the name holds a NUL "
                                                   "byte, which no file name can): a?b"),
                           prefix + QStringLiteral("3") + out + QStringLiteral("up/outside.txt"),
                           prefix + QStringLiteral("4") + out + QStringLiteral("abs/outside.txt"),
                           prefix + QStringLiteral("5") + out + QStringLiteral("out.txt")}));
    // Refused names are not part of the file count: two files were read, and the four refusals get
    // their own figure at the end of the line.
    EXPECT_EQ(TextLines(run.aOut),
              QStringList{QStringLiteral("verify: 2 files, 2 good, 0 missing, 0 unreadable, 0 "
                                         "short, 0 long, 0 changed, 4 refused")});
}

// FIFOs put at the files' names while verify reads them, each renamed over a file and the file
// back over it again and again: whenever one is there at the open, verify tells it unreadable
// and goes on, never waiting for a writer that does not come.
TEST(CliVerify, NeverWaitsOnAFifoSwappedInAtAName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList names;
    // With 100 repetitions of the manifest, these 40 names give 4000 entries in each run, and so
    // many chances for an open to meet a FIFO.
    for (int i = 0; i < 40; ++i)
        names << QStringLiteral("f%1").arg(i);
    // Each name 100 times over: many opens in each run.
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("MANIFEST")),
                          MakeFiles(dir.path(), names, {}).repeated(100)));
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    // The thread uses dir, stop and swaps by reference, so it must be joined before they go away.
    // Until then nothing in the test may return early: destroying a thread that can still be
    // joined ends the whole program. That is why the loop below uses EXPECT and break, not ASSERT.
    std::thread swapper([&] {
        const QByteArray folder = QFile::encodeName(dir.path()) + '/';
        while (!stop) {
            for (int i = 0; i < 40 && !stop; ++i) {
                const QByteArray name = folder + 'f' + QByteArray::number(i);
                const QByteArray kept = name + ".kept";
                const QByteArray fifo = name + ".fifo";
                // Four steps in a fixed order: make the FIFO beside the file, move the file away,
                // move the FIFO to its name, and move the file back over the FIFO. Between the
                // second and third step the name is empty, so verify may also tell "missing". The
                // last rename removes the FIFO, which frees its side name for the next pass. If a
                // step fails the thread ends.
                if (::mkfifo(fifo.constData(), 0644) != 0 ||
                    ::rename(name.constData(), kept.constData()) != 0 ||
                    ::rename(fifo.constData(), name.constData()) != 0 ||
                    ::rename(kept.constData(), name.constData()) != 0)
                    return;
                ++swaps;
            }
        }
    });
    int finished = 0;
    for (int round = 0; round < 20; ++round) {
        // -q leaves out the summary, so each line of output is about a bad file. The limit of 20
        // seconds turns a wait on a FIFO into an unfinished run.
        const TProcessRun run = RunCliProgram(
            {kVerify, QStringLiteral("-q"), QStringLiteral("-j4"), QStringLiteral("MANIFEST")},
            dir.path(), 20000);
        // Leaves the loop but not the test, so that the thread is still stopped and joined.
        if (!run.bFinished)
            break;
        // 0 when no open of this round met a swap, 4 when at least one did.
        EXPECT_TRUE(run.iExitStatus == 0 || run.iExitStatus == 4) << run.aErr.data();
        // "changed" would be wrong here: the files are moved about, but their bytes stay as they
        // were.
        for (const QString &line : TextLines(run.aOut))
            EXPECT_TRUE(line.endsWith(QStringLiteral(": unreadable (Not a regular file)")) ||
                        line.endsWith(QStringLiteral(": missing")))
                << line.toStdString();
        ++finished;
    }
    // Has to come before the join, since the thread loops until it sees the flag.
    stop = true;
    swapper.join();
    EXPECT_EQ(finished, 20) << "verify waited on a FIFO; " << swaps << " swaps";
    // Without a single swap the rounds would prove nothing, for instance when the first mkfifo
    // failed.
    EXPECT_GT(swaps, 0);
}

// A name longer than PATH_MAX, as a run makes it through a folder's descriptor, is found.
TEST(CliVerify, NamesLongerThanPathMaxAreRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString deep;
    // 24 parts of 200 letters and a slash make 4824 bytes, more than the 4096 of Linux's PATH_MAX,
    // while each part stays under the 255 a single name may have.
    for (int i = 0; i < 24; ++i)
        deep += QString(200, QLatin1Char(char('a' + i))) + QLatin1Char('/');
    const QByteArray bytes = Content(deep);
    ASSERT_TRUE(WriteFileBelow(dir.path(), deep + QStringLiteral("f"), bytes));
    // Hashed in the test's own process, because sha256sum could not open the file by so long a
    // path.
    const QByteArray digest = HashHex(THashKind::Sha256, bytes);
    // Two entries with the same digest: "f" exists and "g" does not. The second shows that an
    // absent file with an overlong name is told as missing and not as unreadable.
    ASSERT_TRUE(
        WriteFile(dir.filePath(QStringLiteral("MANIFEST")),
                  digest + "  " + deep.toUtf8() + "f\n" + digest + "  " + deep.toUtf8() + "g\n"));
    const TProcessRun run = RunCliProgram({kVerify, QStringLiteral("MANIFEST")}, dir.path(), 60000);
    // QTemporaryDir cannot remove what is deeper than PATH_MAX; rm walks it by descriptors.
    RunProcess({.sProgram = QStringLiteral("rm"),
                .aArguments = {QStringLiteral("-rf"),
                               dir.filePath(deep.section(QLatin1Char('/'), 0, 0))}});
    // Checked only after rm has run, since a failed ASSERT returns at once and would leave the
    // deep folders behind.
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 4);
    EXPECT_EQ(TextLines(run.aOut),
              (QStringList{deep + QStringLiteral("g: missing"),
                           QStringLiteral("verify: 2 files, 1 good, 1 missing, 0 unreadable, 0 "
                                          "short, 0 long, 0 changed")}));
}

struct TManifestShape
{
    const char *sName = "";
    // Written to the manifest byte for byte, so line ends and missing newlines in a row matter.
    QByteArray aManifest;
    bool bStrict = false;
    int iExitStatus = 0;
    QStringList aErr;               // after "plenwick-cli verify: "
    const char *sSummary = nullptr; // nullptr: no file is read, nothing is told on stdout
};

void PrintTo(const TManifestShape &row, std::ostream *out)
{
    *out << row.sName;
}

// The digest of an empty file, named e.
const QByteArray kGoodLine = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  e";

// Starts with the manifest's name and ": ", ten characters that the test for an empty pipe cuts
// off to put "-" in their place. A change to this beginning has to be made there as well.
const QString kNoLines = QStringLiteral("MANIFEST: no properly formatted manifest lines found "
                                        "(\"<hex>  <name>\" with a SHA-256 or XXH128 digest); no "
                                        "file was checked");

class CliVerifyManifestShape : public ::testing::TestWithParam<TManifestShape>
{
};

// The folder holds one empty file, "e", which kGoodLine describes. Each row then varies only the
// manifest's lines and whether --strict is given.
TEST_P(CliVerifyManifestShape, IsCheckedAsSha256sumChecksIt)
{
    const TManifestShape &row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("e")), QByteArray()));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("MANIFEST")), row.aManifest));
    QStringList arguments = {kVerify, QStringLiteral("MANIFEST")};
    // Index 1 puts the option between the command word and the manifest's name.
    if (row.bStrict)
        arguments.insert(1, QStringLiteral("--strict"));
    const TProcessRun run = RunCliProgram(arguments, dir.path(), 60000);
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, row.iExitStatus) << run.aErr.data();
    QStringList err;
    for (const QString &line : row.aErr)
        err << QStringLiteral("plenwick-cli verify: ") + line;
    EXPECT_EQ(TextLines(run.aErr), err);
    // A null summary stands for a manifest that was turned down as a whole, so stdout must have
    // nothing at all, not even a line of zeros.
    if (row.sSummary == nullptr) {
        EXPECT_TRUE(run.aOut.isEmpty()) << run.aOut.data();
    } else {
        EXPECT_EQ(TextLines(run.aOut), QStringList{QString::fromUtf8(row.sSummary)});
    }
}

const char kOneGood[] = "verify: 1 files, 1 good, 0 missing, 0 unreadable, 0 short, 0 long, 0 "
                        "changed";

INSTANTIATE_TEST_SUITE_P(
    Shapes, CliVerifyManifestShape,
    ::testing::Values(
        // A manifest that names no file checks nothing: that is no success.
        TManifestShape{"Empty", "", false, 2, {kNoLines}},
        TManifestShape{"BlankLines", "\n  \n\r\n", false, 2, {kNoLines}},
        TManifestShape{
            "CommentsOnly", "# plenwick-cli shard 0/2\n# made by hand\n", false, 2, {kNoLines}},
        TManifestShape{
            "ImproperOnly", "abc  f\n" + kGoodLine.left(66) + "\n", false, 2, {kNoLines}},
        // Improperly formatted lines are counted and told, and the files are checked.
        TManifestShape{"OneImproper",
                       kGoodLine + "\n\nabc  f\n",
                       false,
                       0,
                       {QStringLiteral("WARNING: 1 line is improperly formatted (line 3 of "
                                       "MANIFEST)")},
                       kOneGood},
        TManifestShape{"TwoImproper",
                       "zz" + kGoodLine.mid(2) + "\n" + kGoodLine + "\n" + kGoodLine.left(66) +
                           "\n",
                       false,
                       0,
                       {QStringLiteral("WARNING: 2 lines are improperly formatted (the first is "
                                       "line 1 of MANIFEST)")},
                       kOneGood},
        TManifestShape{"ImproperStrict",
                       kGoodLine + "\nabc  f\n",
                       true,
                       2,
                       {QStringLiteral("WARNING: 1 line is improperly formatted (line 2 of "
                                       "MANIFEST)"),
                        QStringLiteral("MANIFEST: refused with --strict; no file was checked")}},
        TManifestShape{
            "WellFormedStrict", "# a comment\n" + kGoodLine + "\n", true, 0, {}, kOneGood}),
    TRowName());

// The manifest from a pipe, a FIFO and standard input: read whole, even when it comes slowly
// and is larger than a pipe holds, its names below the current folder as sha256sum -c takes
// them.
struct TPipedManifest
{
    const char *sName = "";
    // The shell that runs the script. Most rows use /bin/sh; process substitution, "<( )", is not
    // part of the standard sh, so that row names bash.
    QString sProgram;
    QString sScript; // "$0" is the program, M the manifest
};

void PrintTo(const TPipedManifest &row, std::ostream *out)
{
    *out << row.sName;
}

const QString kShell = QStringLiteral("/bin/sh");
// The manifest's first line, then the rest once the reader has found the pipe empty.
const QString kSlowly = QStringLiteral("{ head -n 1 M; sleep 0.3; tail -n +2 M; }");

class CliVerifyPipedManifest : public ::testing::TestWithParam<TPipedManifest>
{
};

// Each row brings the same large manifest to verify by another way, and all must give the same
// result. Data lost at the pause or at the pipe's capacity would show as a lower file count.
TEST_P(CliVerifyPipedManifest, IsReadWhole)
{
    const TPipedManifest &row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Some 200 KiB of lines, more than a pipe holds, naming 3001 files: one of them damaged.
    QByteArray manifest = MakeFiles(dir.path());
    // Each line is 64 + 2 + 1 characters and a newline, 68 bytes, so 3000 of them make 204000
    // bytes. With the five entries from MakeFiles the manifest has 3005 entries.
    for (int i = 0; i < 3000; ++i)
        manifest += kGoodLine + '\n';
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("e")), QByteArray()));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("M")), manifest));
    FlipByte(dir.filePath(QStringLiteral("c.txt")));

    // With -c, the shell takes the first argument after the script as "$0", which is how the
    // script gets the program's path. The working folder matters as well: a manifest from a pipe
    // has no folder of its own, so its names are looked up here.
    const TProcessRun run =
        RunProcess({.sProgram = row.sProgram,
                    .aArguments = {QStringLiteral("-c"), row.sScript, CliProgramPath()},
                    .sWorkDir = dir.path(),
                    .iTimeoutMs = 60000});
    ASSERT_TRUE(run.bFinished);
    // The shell passes on the status of its last command, and in each script that is verify.
    EXPECT_EQ(run.iExitStatus, 4) << run.aErr.data();
    EXPECT_TRUE(run.aErr.isEmpty()) << run.aErr.data();
    EXPECT_EQ(TextLines(run.aOut),
              (QStringList{QStringLiteral("c.txt: changed"),
                           QStringLiteral("verify: 3005 files, 3004 good, 0 missing, 0 "
                                          "unreadable, 0 short, 0 long, 1 changed")}));
}

// In the "Fifo" row the writer runs in the background, because opening a FIFO for writing waits
// for a reader, and verify, the reader, starts after it. "DashFromAFile" gives standard input that
// is a regular file, without a pause.
INSTANTIATE_TEST_SUITE_P(
    Ways, CliVerifyPipedManifest,
    ::testing::Values(
        TPipedManifest{"DevStdin", kShell, kSlowly + QStringLiteral(" | \"$0\" verify /dev/stdin")},
        TPipedManifest{"Dash", kShell, kSlowly + QStringLiteral(" | \"$0\" verify -")},
        TPipedManifest{"DashFromAFile", kShell, QStringLiteral("\"$0\" verify - < M")},
        TPipedManifest{"Fifo", kShell,
                       QStringLiteral("mkfifo p && { ") + kSlowly +
                           QStringLiteral(" > p & } && \"$0\" verify p")},
        TPipedManifest{"ProcessSubstitution", QStringLiteral("/bin/bash"),
                       QStringLiteral("\"$0\" verify <(") + kSlowly + QStringLiteral(")")}),
    TRowName());

TEST(CliVerify, NothingOnAPipeIsAnError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The command ":" writes nothing and ends, so verify meets the end of its input at once.
    const TProcessRun run =
        RunCliFromShell(QStringLiteral(": | \"$0\" verify -"), dir.path(), 60000);
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 2);
    EXPECT_TRUE(run.aOut.isEmpty()) << run.aOut.data();
    // A manifest read by "-" is called "-" in messages, so the first ten characters of kNoLines,
    // "MANIFEST: ", are replaced.
    EXPECT_EQ(TextLines(run.aErr),
              QStringList{QStringLiteral("plenwick-cli verify: -: ") + kNoLines.mid(10)});
}

TEST(CliVerify, ManifestThatCannotBeReadExitsTwo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun missing =
        RunCliProgram({kVerify, QStringLiteral("nothing")}, dir.path(), 60000);
    EXPECT_EQ(missing.iExitStatus, 2);
    // Only the beginning is compared; the rest is the reason the file could not be opened.
    EXPECT_TRUE(missing.aErr.startsWith("plenwick-cli verify: nothing: ")) << missing.aErr.data();
    const TProcessRun folder = RunCliProgram({kVerify, QStringLiteral(".")}, dir.path(), 60000);
    EXPECT_EQ(folder.iExitStatus, 2);
    EXPECT_EQ(folder.aErr, "plenwick-cli verify: .: is a folder, not a manifest\n");
}

// Like the test with links, but here the name alone shows that it leads outside: by a leading
// "..", by one further in, or by being absolute.
TEST(CliVerify, NamesOutsideTheFolderAreRefusedNotRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("in"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The files outside are really there and match the manifest: read, they would be good.
    const QByteArray outside =
        MakeFiles(dir.path(), {QStringLiteral("outside.txt")}, {QStringLiteral("x.txt")});
    const QByteArray inside = MakeFiles(folder, {QStringLiteral("a.txt")}, {});
    // The absolute path is passed in the place of the extra options, with no names after it. The
    // tool gets it as its only argument and prints the line with the absolute name.
    const QByteArray absolute = ToolLines(
        QStringLiteral("sha256sum"), {dir.filePath(QStringLiteral("outside.txt"))}, {}, folder);
    QByteArray manifest = inside;
    manifest += outside.left(64) + "  ../outside.txt\n";
    manifest += outside.left(64) + "  sub/../../outside.txt\n";
    manifest += absolute;
    ASSERT_TRUE(WriteFile(folder + QStringLiteral("/MANIFEST"), manifest));

    const TProcessRun run =
        RunCliProgram({kVerify, QStringLiteral("in/MANIFEST")}, dir.path(), 60000);
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 4);
    const QString prefix = QStringLiteral("plenwick-cli verify: in/MANIFEST:");
    EXPECT_EQ(
        TextLines(run.aErr),
        (QStringList{prefix + QStringLiteral("3: refused, not read (the name holds a '..' "
                                             "part): ../outside.txt"),
                     prefix + QStringLiteral("4: refused, not read (the name holds a '..' "
                                             "part): sub/../../outside.txt"),
                     prefix + QStringLiteral("5: refused, not read (the name is absolute): ") +
                         dir.filePath(QStringLiteral("outside.txt"))}));
    EXPECT_EQ(TextLines(run.aOut),
              QStringList{QStringLiteral("verify: 1 files, 1 good, 0 missing, 0 unreadable, 0 "
                                         "short, 0 long, 0 changed, 3 refused")});
}

// Leaves the five files in four states: a.txt missing, c.txt changed, a folder in place of "sub/d
// e.txt", and the other two good. Each object is checked for the fields that its state should and
// should not have.
TEST(CliVerify, JsonTellsEachFileAndTheCounts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("MANIFEST")), MakeFiles(dir.path())));
    FlipByte(dir.filePath(QStringLiteral("c.txt")));
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("a.txt"))));
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("sub/d e.txt"))));
    ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("sub/d e.txt"))));

    // The manifest is given by its full path, which makes its folder and so each "path" value
    // absolute, as compared below.
    const TProcessRun run =
        RunCliProgram({kVerify, QStringLiteral("--json"), dir.filePath(QStringLiteral("MANIFEST"))},
                      dir.path(), 60000);
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 4);
    const QList<QJsonObject> lines = JsonLines(run.aOut);
    ASSERT_EQ(lines.size(), 6);
    const QStringList names = kShaNames + kXxhNames;
    // Runs in step with names: the first status belongs to a.txt and the last to "sub/d e.txt".
    const QStringList statuses = {QStringLiteral("missing"), QStringLiteral("good"),
                                  QStringLiteral("good"), QStringLiteral("changed"),
                                  QStringLiteral("unreadable")};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(names.at(i).toStdString());
        EXPECT_EQ(PathBelowTarget(lines.at(i)), names.at(i));
        EXPECT_EQ(lines.at(i).value(QStringLiteral("path")).toString(), dir.filePath(names.at(i)));
        EXPECT_EQ(lines.at(i).value(QStringLiteral("status")).toString(), statuses.at(i));
        // A size is told only for files whose bytes were read. Content still gives the right one
        // for c.txt, because FlipByte keeps the length.
        const bool read =
            statuses.at(i) == QLatin1String("good") || statuses.at(i) == QLatin1String("changed");
        EXPECT_EQ(lines.at(i).contains(QStringLiteral("size")), read);
        if (read) {
            EXPECT_EQ(lines.at(i).value(QStringLiteral("size")).toInteger(),
                      Content(names.at(i)).size());
        }
        EXPECT_EQ(lines.at(i).contains(QStringLiteral("reason")),
                  statuses.at(i) == QLatin1String("unreadable"));
    }
    const QJsonObject summary = lines.at(5);
    EXPECT_EQ(summary.value(QStringLiteral("files")).toInteger(), 5);
    EXPECT_EQ(summary.value(QStringLiteral("good")).toInteger(), 2);
    EXPECT_EQ(summary.value(QStringLiteral("missing")).toInteger(), 1);
    EXPECT_EQ(summary.value(QStringLiteral("changed")).toInteger(), 1);
    EXPECT_EQ(summary.value(QStringLiteral("unreadable")).toInteger(), 1);
    EXPECT_EQ(summary.value(QStringLiteral("refused")).toInteger(), 0);
    EXPECT_EQ(summary.value(QStringLiteral("exit_status")).toInteger(), 4);

    // Quiet leaves out the good files and the summary.
    const TProcessRun quiet = RunCliProgram(
        {kVerify, QStringLiteral("--json"), QStringLiteral("-q"), QStringLiteral("MANIFEST")},
        dir.path(), 60000);
    EXPECT_EQ(quiet.iExitStatus, 4);
    QStringList quietNames;
    for (const QJsonObject &line : JsonLines(quiet.aOut))
        quietNames << PathBelowTarget(line);
    // The bad files keep the manifest's order. The summary would have added a further entry to
    // this list.
    EXPECT_EQ(quietNames, (QStringList{QStringLiteral("a.txt"), QStringLiteral("c.txt"),
                                       QStringLiteral("sub/d e.txt")}));
}

// With four readers the files may be finished in any order, yet the output has to be the same,
// byte for byte, as with one reader.
TEST(CliVerify, OneReaderAndFourGiveTheSameOutput)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList sha;
    QStringList xxh;
    // Every third name goes to XXH128, 14 of the 40. The manifest therefore lists the 26 SHA names
    // first, starting with f1.txt.
    for (int i = 0; i < 40; ++i)
        (i % 3 == 0 ? xxh : sha) << QStringLiteral("f%1.txt").arg(i);
    ASSERT_TRUE(
        WriteFile(dir.filePath(QStringLiteral("MANIFEST")), MakeFiles(dir.path(), sha, xxh)));
    // Flips f0, f7, f14, f21, f28 and f35, which are spread over both digest kinds; f11 is then
    // removed, so that two kinds of damage appear in the output.
    for (int i = 0; i < 40; i += 7)
        FlipByte(dir.filePath(QStringLiteral("f%1.txt").arg(i)));
    QFile::remove(dir.filePath(QStringLiteral("f11.txt")));

    QByteArray outputs[2];
    int slot = 0;
    for (const char *jobs : {"1", "4"}) {
        const TProcessRun run = RunCliProgram({kVerify, QStringLiteral("-v"), QStringLiteral("-j"),
                                               QLatin1String(jobs), QStringLiteral("MANIFEST")},
                                              dir.path(), 60000);
        EXPECT_EQ(run.iExitStatus, 4);
        outputs[slot++] = run.aOut;
    }
    EXPECT_EQ(TextLines(outputs[0]).size(), 41);
    // The newline in front makes this a match of a whole line, not the end of a longer name. It
    // works because f11.txt is not the first line of the output.
    EXPECT_TRUE(outputs[0].contains("\nf11.txt: missing\n"));
    EXPECT_TRUE(outputs[0].contains("\nf7.txt: changed\n"));
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(CliVerify, FolderGivenOrTheManifestsOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("lists"))));
    // The same manifest is put beside the files and in "lists", so the runs below differ only in
    // the folder the names are taken from.
    const QByteArray manifest = MakeFiles(data);
    ASSERT_TRUE(WriteFile(data + QStringLiteral("/MANIFEST"), manifest));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("lists/MANIFEST")), manifest));
    FlipByte(data + QStringLiteral("/sub/b.bin"));

    // By default the names are below the manifest's folder.
    const TProcessRun own =
        RunCliProgram({kVerify, QStringLiteral("data/MANIFEST")}, dir.path(), 60000);
    EXPECT_EQ(own.iExitStatus, 4);
    // The name is shown with the folder in front of it, as it can be reached from where verify was
    // started.
    EXPECT_EQ(TextLines(own.aOut).value(0), QStringLiteral("data/sub/b.bin: changed"));
    // The manifest kept elsewhere, FOLDER given.
    const TProcessRun given = RunCliProgram(
        {kVerify, QStringLiteral("lists/MANIFEST"), QStringLiteral("data/")}, dir.path(), 60000);
    EXPECT_EQ(given.iExitStatus, 4);
    // Equal output also shows that the slash at the end of "data/" is not doubled in the names.
    EXPECT_EQ(given.aOut, own.aOut);
    // Without FOLDER that manifest's files are missing.
    const TProcessRun wrong =
        RunCliProgram({kVerify, QStringLiteral("lists/MANIFEST")}, dir.path(), 60000);
    EXPECT_EQ(wrong.iExitStatus, 4);
    // None of the files exist below "lists", so the first entry, a.txt, is already missing there.
    EXPECT_TRUE(wrong.aOut.startsWith("lists/a.txt: missing\n")) << wrong.aOut.data();
}

// The names sha256sum -c reports as failed, from its output.
QSet<QString> ShaFailures(const QByteArray &out)
{
    // A set, because the manifest repeats its names and the comparison is about which files fail,
    // not how often.
    QSet<QString> names;
    for (const QString &line : TextLines(out)) {
        // The beginning ": FAILED" matches both a wrong digest and "FAILED open or read". Lines
        // that end in ": OK" do not have it and are skipped.
        const qsizetype at = line.lastIndexOf(QStringLiteral(": FAILED"));
        if (at >= 0)
            names << line.left(at);
    }
    return names;
}

// Uses sha256sum -c as the reference on the same damaged files. Four fail, each in its own way:
// missing, changed, cut short and replaced by a folder. The files b and c stay good.
TEST(CliVerify, AgreesWithSha256sumOnWhichFilesFail)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList names = {QStringLiteral("a"),     QStringLiteral("b"), QStringLiteral("c"),
                               QStringLiteral("sub/d"), QStringLiteral("e"), QStringLiteral("f")};
    // Each name 100 times over: many opens in each run.
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("MANIFEST")),
                          MakeFiles(dir.path(), names, {}).repeated(100)));
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("a"))));
    FlipByte(dir.filePath(QStringLiteral("sub/d")));
    ASSERT_TRUE(QFile::resize(dir.filePath(QStringLiteral("e")), 1));
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("f"))));
    ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("f"))));

    const TProcessRun sha =
        RunProcess({.sProgram = QStringLiteral("sha256sum"),
                    .aArguments = {QStringLiteral("-c"), QStringLiteral("MANIFEST")},
                    .sWorkDir = dir.path()});
    EXPECT_EQ(sha.iExitStatus, 1);
    const TProcessRun run = RunCliProgram({kVerify, QStringLiteral("MANIFEST")}, dir.path(), 60000);
    EXPECT_EQ(run.iExitStatus, 4);
    QSet<QString> ours;
    // Drops the last line, the summary, and keeps the text before the first ": ". That is enough
    // for these names, which hold neither a colon nor anything to escape.
    for (const QString &line : TextLines(run.aOut).mid(0, TextLines(run.aOut).size() - 1))
        ours << line.left(line.indexOf(QStringLiteral(": ")));
    EXPECT_EQ(ours, ShaFailures(sha.aOut)) << sha.aOut.data() << run.aOut.data();
    // Keeps two empty or equally incomplete sets from passing as agreement.
    EXPECT_EQ(ours.size(), 4);
}

TEST(CliVerify, OutputThatCannotBeWrittenExitsOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("MANIFEST")), MakeFiles(dir.path())));
    // Each write to /dev/full fails for lack of room. The files are all good, so the status 1 can
    // only come from the output.
    const TProcessRun run =
        RunCliFromShell(QStringLiteral("\"$0\" verify -v MANIFEST >/dev/full"), dir.path(), 60000);
    EXPECT_EQ(run.iExitStatus, 1);
    EXPECT_EQ(run.aErr, "plenwick-cli verify: write error: " + ErrnoText(ENOSPC).toUtf8() + "\n");
}

TEST(CliVerify, HelpAndTheFolderNamedVerify)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun help = RunCliProgram({kVerify, QStringLiteral("--help")}, dir.path(), 60000);
    EXPECT_EQ(help.iExitStatus, 0);
    EXPECT_EQ(QString::fromUtf8(help.aOut), VerifyHelpText());
    EXPECT_TRUE(help.aOut.startsWith("Usage: plenwick-cli verify [OPTIONS] MANIFEST [FOLDER]\n"));

    // After "--" the word is a folder to fill.
    const TProcessRun fill = RunCliProgram({QStringLiteral("--size"), QStringLiteral("1"),
                                            QStringLiteral("-q"), QStringLiteral("--"), kVerify},
                                           dir.path(), 60000);
    EXPECT_EQ(fill.iExitStatus, 0) << fill.aErr.data();
    // The run must fill a folder called "verify" with its one file, which shows that the word was
    // not taken as the command.
    EXPECT_EQ(FileNames(dir.filePath(QStringLiteral("verify"))),
              QStringList{QStringLiteral("File0.txt")});
}

// The parser in-process: arguments after the program's name.
struct TVerifyParseCase
{
    const char *sName = "";
    QStringList aArguments;
    TVerifyParseKind iKind = TVerifyParseKind::Error;
    // Compared only in rows of kind Run; for the others it keeps its defaults and is not looked
    // at.
    TVerifyOptions aOptions{};
    // Only the middle of the message: the test adds the program's name before it and the hint
    // about --help after it.
    const char *sError = "";
};

void PrintTo(const TVerifyParseCase &row, std::ostream *out)
{
    *out << row.sName;
}

class CliVerifyParse : public ::testing::TestWithParam<TVerifyParseCase>
{
};

TEST_P(CliVerifyParse, ReadsTheArguments)
{
    const TVerifyParseCase &row = GetParam();
    // The command word is put in front, as the parser expects it, so rows list just what follows
    // it.
    const TVerifyParseResult result =
        ParseVerifyArguments(QStringList{QStringLiteral("verify")} + row.aArguments);
    ASSERT_EQ(result.iKind, row.iKind) << result.sText.toStdString();
    if (row.iKind == TVerifyParseKind::Run) {
        // The whole structure is compared, so an option a row does not name must have kept its
        // default.
        EXPECT_EQ(result.aOptions, row.aOptions);
    }
    if (row.iKind == TVerifyParseKind::Error) {
        EXPECT_EQ(result.sText, QStringLiteral("plenwick-cli verify: %1 (see plenwick-cli verify "
                                               "--help)")
                                    .arg(QString::fromUtf8(row.sError)));
    }
}

const QString kM = QStringLiteral("M");

// Without a FOLDER argument the folder follows from the manifest's path: "M" and "-" give ".",
// "/d/e/M" gives "/d/e". For --jobs the limits are tried on both sides: 1024 is taken, while 0,
// 1025 and the signed "+2" are refused.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CliVerifyParse,
    ::testing::Values(
        TVerifyParseCase{"ManifestOnly",
                         {kM},
                         TVerifyParseKind::Run,
                         {.sManifest = kM, .sFolder = QStringLiteral(".")}},
        TVerifyParseCase{
            "ManifestsFolder",
            {QStringLiteral("/d/e/M")},
            TVerifyParseKind::Run,
            {.sManifest = QStringLiteral("/d/e/M"), .sFolder = QStringLiteral("/d/e")}},
        TVerifyParseCase{"FolderGiven",
                         {kM, QStringLiteral("x")},
                         TVerifyParseKind::Run,
                         {.sManifest = kM, .sFolder = QStringLiteral("x"), .bFolderGiven = true}},
        TVerifyParseCase{
            "StrictStandardInput",
            {QStringLiteral("--strict"), QStringLiteral("-")},
            TVerifyParseKind::Run,
            {.sManifest = QStringLiteral("-"), .sFolder = QStringLiteral("."), .bStrict = true}},
        TVerifyParseCase{"Options",
                         {QStringLiteral("-j"), QStringLiteral("3"), QStringLiteral("--json"), kM,
                          QStringLiteral("-q")},
                         TVerifyParseKind::Run,
                         {.sManifest = kM,
                          .sFolder = QStringLiteral("."),
                          .iJobs = 3,
                          .bJson = true,
                          .bQuiet = true}},
        TVerifyParseCase{
            "JobsLong",
            {QStringLiteral("--jobs=1024"), QStringLiteral("-v"), kM},
            TVerifyParseKind::Run,
            {.sManifest = kM, .sFolder = QStringLiteral("."), .iJobs = 1024, .bVerbose = true}},
        TVerifyParseCase{"Help", {QStringLiteral("-h")}, TVerifyParseKind::Help},
        TVerifyParseCase{"JobsZero",
                         {QStringLiteral("-j0"), kM},
                         TVerifyParseKind::Error,
                         {},
                         "invalid value for --jobs: '0'"},
        TVerifyParseCase{"JobsTooMany",
                         {QStringLiteral("-j"), QStringLiteral("1025"), kM},
                         TVerifyParseKind::Error,
                         {},
                         "invalid value for --jobs: '1025'"},
        TVerifyParseCase{"JobsSigned",
                         {QStringLiteral("--jobs=+2"), kM},
                         TVerifyParseKind::Error,
                         {},
                         "invalid value for --jobs: '+2'"},
        TVerifyParseCase{
            "NoManifest", {QStringLiteral("-v")}, TVerifyParseKind::Error, {}, "no MANIFEST given"},
        TVerifyParseCase{"ThreeWords",
                         {kM, kM, kM},
                         TVerifyParseKind::Error,
                         {},
                         "too many arguments: give MANIFEST and at most one FOLDER"},
        TVerifyParseCase{"QuietVerbose",
                         {QStringLiteral("-qv"), kM},
                         TVerifyParseKind::Error,
                         {},
                         "--quiet and --verbose cannot be combined"},
        TVerifyParseCase{"RunOptions",
                         {QStringLiteral("-n3"), kM, QStringLiteral("--size"), QStringLiteral("1K"),
                          QStringLiteral("-crandom-bytes"), QStringLiteral("--tree=1,2"),
                          QStringLiteral("--seed=7")},
                         TVerifyParseKind::Run,
                         {.sManifest = kM,
                          .sFolder = QStringLiteral("."),
                          .aJob =
                              [] {
                                  // Starts from the command line's defaults and changes what the
                                  // row's options set, so a further difference in the parsed job
                                  // would fail the comparison.
                                  TJobSettings job = TCliOptions::DefaultCliSettings();
                                  // Verify names no folder to fill, and the parsed job is expected
                                  // to hold "/" in that place.
                                  job.sFolder = QStringLiteral("/");
                                  job.iCount = 3;
                                  // --size 1K stands for 1024 bytes.
                                  job.aSizes.iFirst = 1024;
                                  job.iContent = TContentKind::RandomBytes;
                                  job.aTree = {.iDepth = 1, .iFanout = 2};
                                  // A single --seed=7 has to reach both seeds, the one for the
                                  // file stream and the one for random bytes.
                                  job.iFileStreamSeed = 7;
                                  job.iRandomBytesSeed = 7;
                                  return job;
                              }()}},
        TVerifyParseCase{"RunOptionsWithoutSeed",
                         {QStringLiteral("-n3"), kM},
                         TVerifyParseKind::Error,
                         {},
                         "the options of the run need its --seed, which tells its files (the "
                         "run's summary shows it)"},
        TVerifyParseCase{"RunOptionRefused",
                         {QStringLiteral("--naming=bogus"), QStringLiteral("--seed=1"), kM},
                         TVerifyParseKind::Error,
                         {},
                         "invalid value for --naming: 'bogus' (ordinal, size or random)"},
        TVerifyParseCase{"RunOptionsClash",
                         {QStringLiteral("--size=1"), QStringLiteral("--grow=1,1"),
                          QStringLiteral("--seed=1"), kM},
                         TVerifyParseKind::Error,
                         {},
                         "--size and --grow cannot be combined; give only one of them"}),
    TRowName());

} // namespace
