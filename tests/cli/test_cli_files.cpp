// What ends up on disk: names, sizes and every byte, for each content and naming, and the seed.
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <array>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// Tells CheckBytes what to expect inside the files of a row in kFileCases.
enum class TBytes
{
    // What the program writes when no content is asked for; the rows without -c or --content rely
    // on this default.
    Zero,
    Letter,
    LetterRuns,
    // The bytes cannot be foretold, so the table checks just name and size.
    // RandomBytesLookRandomAndDifferBetweenFiles looks at the bytes themselves.
    Random
};

// A file that must be in the output folder after the run, with its name in UTF-8 and its exact
// size in bytes.
struct TExpectedFile
{
    const char *sName;
    qint64 iSize;
};

// One run of the program and what it must leave behind. The defaults let a row name just what
// differs from a plain run. Designated initializers have to follow the order of declaration, so
// moving a field breaks the rows that use it.
struct TFileCase
{
    const char *sName = "";
    // Without --json and the folder, which the test appends itself.
    QStringList aArguments{};
    TBytes iBytes = TBytes::Zero;
    char cLetter = 0;                    // for TBytes::Letter
    std::vector<TExpectedFile> aFiles{}; // what is on disk afterwards, by name
    int iRows = 1;                       // files reported, including replaced ones
};

// Shows a failing row as the arguments it passes, so the run can be repeated by hand.
void PrintTo(const TFileCase &fileCase, std::ostream *out)
{
    *out << fileCase.aArguments.join(QLatin1Char(' ')).toStdString();
}

// Uses EXPECT throughout, so one wrong file does not keep the others of the row from being
// checked. The label tells which run and file failed.
void CheckBytes(const QByteArray &data, TBytes kind, char letter, const std::string &label)
{
    switch (kind) {
    case TBytes::Zero:
        EXPECT_TRUE(AllBytesAre(data, '\0')) << label;
        break;
    case TBytes::Letter:
        EXPECT_TRUE(AllBytesAre(data, letter)) << label;
        break;
    case TBytes::LetterRuns: {
        // A quarter of the size per run; below 4 bytes one run holds the whole file.
        const qint64 run = data.size() >= 4 ? data.size() / 4 : qMax<qint64>(data.size(), 1);
        // 10 bytes give runs of 2 with 2 bytes left over, 7 bytes give runs of 1, and 3 bytes are
        // a single run of 3. An empty file gives 1, so the run length passed on is never 0.
        EXPECT_TRUE(IsLetterRuns(data, run)) << label << " size " << data.size();
        break;
    }
    case TBytes::Random:
        break;
    }
}

// aFiles lists what remains on disk and iRows what the run reports; they differ where names clash,
// as when two files of 20 MiB named by size leave one. With --grow a,b, file i has a + i * b
// units: 1,2 in KiB gives 1024, 3072, 5120 and 7168 bytes, and 5,-2 gives 5, 3, 1 and then -1,
// which becomes 0. The uneven quarters come from 4000 + 1044579 = 1048579, which leaves 3 when
// divided by 4. Eleven files end at ordinal 10, so automatic digits are two wide.
const TFileCase kFileCases[] = {
    {.sName = "Defaults", .aFiles = {{"File0.txt", 1048576}}},
    {.sName = "ThreeLetterFiles",
     .aArguments = {"--count", "3", "--size", "1", "--unit", "MiB", "--content", "letter:A"},
     .iBytes = TBytes::Letter,
     .cLetter = 'A',
     .aFiles = {{"File0.txt", 1048576}, {"File1.txt", 1048576}, {"File2.txt", 1048576}},
     .iRows = 3},
    {.sName = "GrowingKilobytes",
     .aArguments = {"-n", "4", "--grow", "1,2", "-u", "KiB", "-c", "letter:z"},
     .iBytes = TBytes::Letter,
     .cLetter = 'z',
     .aFiles = {{"File0.txt", 1024}, {"File1.txt", 3072}, {"File2.txt", 5120}, {"File3.txt", 7168}},
     .iRows = 4},
    // A shrinking series reaches sizes below 0, which give empty files.
    {.sName = "ShrinkingToEmpty",
     .aArguments = {"-n", "4", "--grow", "5,-2", "-u", "B"},
     .aFiles = {{"File0.txt", 5}, {"File1.txt", 3}, {"File2.txt", 1}, {"File3.txt", 0}},
     .iRows = 4},
    {.sName = "SizeZero",
     .aArguments = {"-n", "2", "--size", "0", "-c", "letter:Q"},
     .iBytes = TBytes::Letter,
     .cLetter = 'Q',
     .aFiles = {{"File0.txt", 0}, {"File1.txt", 0}},
     .iRows = 2},
    {.sName = "RandomSizeBetweenEqualBounds",
     .aArguments = {"-n", "2", "--random", "7,7", "-u", "bytes"},
     .aFiles = {{"File0.txt", 7}, {"File1.txt", 7}},
     .iRows = 2},
    {.sName = "NameTemplate",
     .aArguments = {"--size", "3", "-u", "kib", "--name", "Data_%s.bin"},
     .aFiles = {{"Data_0.bin", 3072}}},
    {.sName = "SuffixedSizeInDecimalUnits",
     .aArguments = {"--size", "1.5KB", "--name", "Dec_%s.bin"},
     .aFiles = {{"Dec_0.bin", 1500}}},
    {.sName = "SizeNaming",
     .aArguments = {"--size", "2", "-u", "B", "--naming", "size"},
     .aFiles = {{"File2.00Byte.txt", 2}}},
    {.sName = "SizeNamingReplacesTheFileOfTheSameSize",
     .aArguments = {"-n", "2", "--size", "20", "-u", "MiB", "--naming", "size", "-c", "letter:m",
                    "--allow-same-names"},
     .iBytes = TBytes::Letter,
     .cLetter = 'm',
     .aFiles = {{"File20.00MB.txt", 20971520}},
     .iRows = 2},
    {.sName = "ZeroLedOrdinals",
     .aArguments = {"-n", "3", "--size", "1", "-u", "B", "--digits", "3"},
     .aFiles = {{"File000.txt", 1}, {"File001.txt", 1}, {"File002.txt", 1}},
     .iRows = 3},
    {.sName = "ZeroLedOrdinalsAsWideAsTheLast",
     .aArguments = {"-n", "11", "--size", "0", "--digits", "auto", "--name", "%s"},
     .aFiles = {{"00", 0},
                {"01", 0},
                {"02", 0},
                {"03", 0},
                {"04", 0},
                {"05", 0},
                {"06", 0},
                {"07", 0},
                {"08", 0},
                {"09", 0},
                {"10", 0}},
     .iRows = 11},
    {.sName = "BlankTemplateGivesTheDefault",
     .aArguments = {"--name", "  \t "},
     .aFiles = {{"File0.txt", 1048576}}},
    {.sName = "RandomNamingOfATemplateWithoutPlaceholder",
     .aArguments = {"-n", "3", "--name", "fixed.bin", "--size", "5", "-u", "B", "--naming",
                    "random", "--allow-same-names"},
     .aFiles = {{"fixed.bin", 5}},
     .iRows = 3},
    {.sName = "PercentSignInTemplate",
     .aArguments = {"--name", "%%%s.dat", "-n", "2", "--size", "1", "-u", "B"},
     .aFiles = {{"%0.dat", 1}, {"%1.dat", 1}},
     .iRows = 2},
    {.sName = "RandomLetters",
     .aArguments = {"-n", "4", "--size", "10", "-u", "B", "-c", "letters"},
     .iBytes = TBytes::LetterRuns,
     .aFiles = {{"File0.txt", 10}, {"File1.txt", 10}, {"File2.txt", 10}, {"File3.txt", 10}},
     .iRows = 4},
    {.sName = "RandomLettersInCapitals",
     .aArguments = {"--grow", "7,-4", "-n", "2", "-u", "B", "-c", "LETTERS"},
     .iBytes = TBytes::LetterRuns,
     .aFiles = {{"File0.txt", 7}, {"File1.txt", 3}},
     .iRows = 2},
    {.sName = "RandomLettersOfUnevenQuarters",
     .aArguments = {"--grow", "4000,1044579", "-n", "2", "-u", "B", "-c", "letters"},
     .iBytes = TBytes::LetterRuns,
     .aFiles = {{"File0.txt", 4000}, {"File1.txt", 1048579}},
     .iRows = 2},
    {.sName = "RandomBytes",
     .aArguments = {"--size", "3", "-u", "MiB", "-c", "random-bytes"},
     .iBytes = TBytes::Random,
     .aFiles = {{"File0.txt", 3145728}}},
};

class CliFileTable : public ::testing::TestWithParam<TFileCase>
{
};

// Runs the row in an empty folder of its own, then compares the names, the sizes and bytes, and
// last the JSON lines with what the row expects.
TEST_P(CliFileTable, ContentAndNamingByteForByte)
{
    const TFileCase &fileCase = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList arguments = fileCase.aArguments;
    // JSON gives one line per file made, which lets replaced files be counted although they are
    // gone from disk. The folder is relative to the temporary folder the program runs in.
    arguments << QStringLiteral("--json") << QStringLiteral("out");
    const std::string label = arguments.join(QLatin1Char(' ')).toStdString();
    const TProcessRun run = RunCliProgram(arguments, dir.path());
    ASSERT_TRUE(run.bFinished) << label;
    EXPECT_EQ(run.iExitStatus, 0) << label << run.aErr.constData();

    const QString folder = dir.filePath(QStringLiteral("out"));
    QStringList expectedNames;
    for (const TExpectedFile &file : fileCase.aFiles)
        expectedNames << QString::fromUtf8(file.sName);
    // Comparing lists takes order into account, so the names are sorted here and a row may list
    // its files in another order.
    expectedNames.sort();
    // Compares the whole list, so a file too many fails the test just as a missing one does.
    EXPECT_EQ(FileNames(folder), expectedNames) << label;
    for (const TExpectedFile &file : fileCase.aFiles) {
        const QByteArray data =
            FileBytes(folder + QLatin1Char('/') + QString::fromUtf8(file.sName));
        // Checked apart from the content, since a file cut short may still hold nothing but the
        // right letter.
        EXPECT_EQ(data.size(), file.iSize) << label << " " << file.sName;
        CheckBytes(data, fileCase.iBytes, fileCase.cLetter, label + " " + file.sName);
    }

    const QList<QJsonObject> lines = JsonLines(run.aOut);
    // One line per file made plus the summary. This has to be an ASSERT because the loop below
    // reads lines by index.
    ASSERT_EQ(lines.size(), fileCase.iRows + 1) << label;
    for (int i = 0; i < fileCase.iRows; ++i)
        EXPECT_EQ(lines.at(i).value(QStringLiteral("status")).toString(), QStringLiteral("done"))
            << label;
}

// Takes the whole array, so a row added to kFileCases becomes a test with no further change.
INSTANTIATE_TEST_SUITE_P(Table, CliFileTable, ::testing::ValuesIn(kFileCases), TRowName());

// The bounds are given as 5,2, the larger first, and must work in either order. The larger one is
// left out, so the possible sizes are 2, 3 and 4.
TEST(CliFiles, RandomSizesStayBetweenTheBoundsExcludingTheLarger)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run =
        RunCliProgram({QStringLiteral("-n"), QStringLiteral("40"), QStringLiteral("--random"),
                       QStringLiteral("5,2"), QStringLiteral("-u"), QStringLiteral("B"),
                       QStringLiteral("--json"), QStringLiteral("out")},
                      dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    const QList<QJsonObject> lines = JsonLines(run.aOut);
    // Forty files and the summary; the loop below leaves the summary out.
    ASSERT_EQ(lines.size(), 41);
    QSet<qint64> seen;
    for (int i = 0; i < 40; ++i) {
        const qint64 size = lines.at(i).value(QStringLiteral("size")).toInteger();
        EXPECT_TRUE(size >= 2 && size <= 4) << size;
        seen.insert(size);
        const QString path = lines.at(i).value(QStringLiteral("path")).toString();
        // Ties the reported size to the length on disk, so the set of sizes seen describes real
        // files.
        EXPECT_EQ(QFileInfo(path).size(), size);
    }
    // Forty draws from three values miss one of them with a chance of about 1e-7.
    EXPECT_EQ(seen.size(), 3);
}

TEST(CliFiles, RandomNamesAreFifteenLettersInTheTemplate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run = RunCliProgram(
        {QStringLiteral("-n"), QStringLiteral("5"), QStringLiteral("--size"), QStringLiteral("1"),
         QStringLiteral("-u"), QStringLiteral("B"), QStringLiteral("--naming"),
         QStringLiteral("random"), QStringLiteral("--name"), QStringLiteral("log-%s.txt"),
         QStringLiteral("out")},
        dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    const QStringList names = FileNames(dir.filePath(QStringLiteral("out")));
    // Two equal names would leave fewer than five files. With 52 letters in 15 places such a clash
    // is not a practical concern.
    ASSERT_EQ(names.size(), 5);
    // Anchored at both ends, so nothing but the fifteen letters may take the place of %s.
    static const QRegularExpression pattern(QStringLiteral("^log-[a-zA-Z]{15}\\.txt$"));
    for (const QString &name : names)
        EXPECT_TRUE(pattern.match(name).hasMatch()) << name.toStdString();
}

TEST(CliFiles, RandomBytesLookRandomAndDifferBetweenFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TProcessRun run = RunCliProgram(
        {QStringLiteral("-n"), QStringLiteral("2"), QStringLiteral("--size"), QStringLiteral("1M"),
         QStringLiteral("-c"), QStringLiteral("random-bytes"), QStringLiteral("out")},
        dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    const QByteArray first = FileBytes(dir.filePath(QStringLiteral("out/File0.txt")));
    const QByteArray second = FileBytes(dir.filePath(QStringLiteral("out/File1.txt")));
    // The counts below assume exactly 1 MiB, so a wrong size ends the test here instead of showing
    // up as odd frequencies.
    ASSERT_EQ(first.size(), 1048576);
    ASSERT_EQ(second.size(), 1048576);
    // Both files come from one run, so this fails if each file starts the same random stream anew.
    EXPECT_NE(first, second);

    // Every byte value shows up about 4,096 times in 1 MiB; the bounds are many standard
    // deviations (about 64) wide.
    std::array<qint64, 256> counts{};
    // Where char is signed, a byte of 0xFF would be the index -1; the cast to uchar makes it 255.
    for (const char c : first)
        ++counts[uchar(c)];
    // 1048576 / 256 = 4096 is the expected count, and both bounds lie more than nine standard
    // deviations from it. The counter is an int because an unsigned char would wrap from 255 to 0
    // and the loop would not end.
    for (int value = 0; value < 256; ++value) {
        EXPECT_GT(counts[value], 3500) << value;
        EXPECT_LT(counts[value], 4700) << value;
    }
    // No 64-byte block repeats the one before it.
    int repeats = 0;
    // Starts at the second block so that there is one before it: 16384 blocks make 16383
    // comparisons. A generator stuck on one block would show here even if its bytes were evenly
    // spread.
    for (qint64 at = 64; at + 64 <= first.size(); at += 64)
        repeats += first.mid(at, 64) == first.mid(at - 64, 64) ? 1 : 0;
    EXPECT_EQ(repeats, 0);
}

// Names, sizes and bytes of every file below folder.
QMap<QString, QByteArray> FolderContents(const QString &folder)
{
    // The map is ordered by name, so comparing two of them with == compares names and bytes
    // whatever order the files were made in. It holds the files in memory as a whole, which
    // matters for rows with large files.
    QMap<QString, QByteArray> contents;
    for (const QString &name : FileNames(folder))
        contents.insert(name, FileBytes(folder + QLatin1Char('/') + name));
    return contents;
}

// The arguments of a run that draws on chance, without a seed or a folder, which the tests add.
struct TSeedCase
{
    const char *sName = "";
    QStringList aArguments{};
};

void PrintTo(const TSeedCase &c, std::ostream *out)
{
    *out << c.aArguments.join(QLatin1Char(' ')).toStdString();
}

// Both tests of this suite run on the same rows, once with given seeds and once with a seed the
// program draws.
class CliSeed : public ::testing::TestWithParam<TSeedCase>
{
};

// Makes three folders: the first two from one seed have to be equal, the third from another seed
// has to differ. The third shows that the seed has an effect at all.
TEST_P(CliSeed, TheSameSeedGivesTheSameFolderTwice)
{
    const QStringList &arguments = GetParam().aArguments;
    const std::string label = arguments.join(QLatin1Char(' ')).toStdString();
    QMap<QString, QByteArray> folders[3];
    // The other seed is the next number, so a program that lost the last digit or bit of the seed
    // would be found out.
    const char *seeds[] = {"12345", "12345", "12346"};
    for (int i = 0; i < 3; ++i) {
        // Lives for one turn of the loop and is deleted with its files at the end of it, so the
        // contents have to be read into folders[i] before that.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QStringList withSeed = arguments;
        withSeed << QStringLiteral("--seed") << QLatin1String(seeds[i]) << QStringLiteral("out");
        const TProcessRun run = RunCliProgram(withSeed, dir.path());
        ASSERT_TRUE(run.bFinished) << label;
        ASSERT_EQ(run.iExitStatus, 0) << label << run.aErr.constData();
        folders[i] = FolderContents(dir.filePath(QStringLiteral("out")));
    }
    // Two empty folders would be equal too, and the comparison below would prove nothing.
    EXPECT_FALSE(folders[0].isEmpty()) << label;
    // Compared inside EXPECT_TRUE so that a failure prints the two file counts and not megabytes
    // of content, as EXPECT_EQ might.
    EXPECT_TRUE(folders[0] == folders[1])
        << label << ": " << folders[0].size() << " vs " << folders[1].size() << " files";
    EXPECT_FALSE(folders[0] == folders[2]) << label << ": another seed, the same folder";
}

// A run given no seed tells the one it drew, in the JSON summary and in the summary line, and
// that seed makes the same names, sizes and bytes again.
TEST_P(CliSeed, ARunWithoutASeedIsRepeatedByTheSeedItTells)
{
    const QStringList &arguments = GetParam().aArguments;
    const std::string label = arguments.join(QLatin1Char(' ')).toStdString();
    QTemporaryDir first;
    ASSERT_TRUE(first.isValid());
    const TProcessRun drawn = RunCliProgram(
        QStringList(arguments) << QStringLiteral("--json") << QStringLiteral("out"), first.path());
    ASSERT_TRUE(drawn.bFinished) << label;
    ASSERT_EQ(drawn.iExitStatus, 0) << label << drawn.aErr.constData();
    const QList<QJsonObject> lines = JsonLines(drawn.aOut);
    // Guards constLast below, which must not be called on an empty list.
    ASSERT_FALSE(lines.isEmpty()) << label;
    // Read as a string: a JSON number is commonly held as a double, which is exact just up to
    // 2^53. For a number, toString would give an empty string and the digits check would fail.
    const QString seed = lines.constLast().value(QStringLiteral("seed")).toString();
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    ASSERT_TRUE(digits.match(seed).hasMatch()) << label << ": seed '" << seed.toStdString() << "'";

    QTemporaryDir second;
    ASSERT_TRUE(second.isValid());
    // This run leaves out --json, so one pass covers both places where the seed is told: the JSON
    // summary of the first run and the text summary of this one.
    const TProcessRun repeated = RunCliProgram(
        QStringList(arguments) << QStringLiteral("--seed") << seed << QStringLiteral("out"),
        second.path());
    ASSERT_TRUE(repeated.bFinished) << label;
    ASSERT_EQ(repeated.iExitStatus, 0) << label << repeated.aErr.constData();
    const QStringList text = TextLines(repeated.aOut);
    ASSERT_FALSE(text.isEmpty()) << label;
    // The seed has to close the last line of the output, and it is the one passed in, which shows
    // that it was taken over unchanged.
    EXPECT_TRUE(text.constLast().endsWith(QStringLiteral(", seed ") + seed))
        << label << ": " << text.constLast().toStdString();

    // The first folder is read this late because its QTemporaryDir lives until the end of the
    // test.
    const QMap<QString, QByteArray> made = FolderContents(first.filePath(QStringLiteral("out")));
    EXPECT_FALSE(made.isEmpty()) << label;
    EXPECT_TRUE(made == FolderContents(second.filePath(QStringLiteral("out"))))
        << label << ": seed " << seed.toStdString() << " made another folder";
}

// The rows differ in what is drawn: names, sizes, letters or bytes. A new row needs something
// random in it, or the check that another seed gives another folder fails. Growing by 1,1 makes
// files of 1, 2 and 3 MiB.
INSTANTIATE_TEST_SUITE_P(
    Table, CliSeed,
    ::testing::Values(
        TSeedCase{.sName = "LettersAndRandomNames",
                  .aArguments = {"-n", "6", "--random", "1,50", "-u", "KiB", "-c", "letters",
                                 "--naming", "random"}},
        // Size names of sizes this close may clash for some seeds; the run is
        // still repeated as it was.
        TSeedCase{.sName = "BytesAndRandomSizes",
                  .aArguments = {"-n", "4", "--random", "100,3000", "-u", "B", "-c", "random-bytes",
                                 "--naming", "size", "--allow-same-names"}},
        TSeedCase{.sName = "BytesOfGrowingSizes",
                  .aArguments = {"-n", "3", "--grow", "1,1", "-u", "MiB", "-c", "random-bytes",
                                 "--naming", "random"}},
        TSeedCase{.sName = "LettersOfMoreThanOneChunk",
                  .aArguments = {"-n", "3", "--size", "21", "-u", "MiB", "-c", "letters"}}),
    TRowName());

TEST(CliFiles, WithoutASeedTwoRunsDiffer)
{
    QMap<QString, QByteArray> folders[2];
    // Taken by reference so that the assignment at the end of the body fills the array and not a
    // copy.
    for (auto &contents : folders) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const TProcessRun run = RunCliProgram(
            {QStringLiteral("-n"), QStringLiteral("3"), QStringLiteral("--random"),
             QStringLiteral("1,1000"), QStringLiteral("-u"), QStringLiteral("B"),
             QStringLiteral("-c"), QStringLiteral("random-bytes"), QStringLiteral("--naming"),
             QStringLiteral("random"), QStringLiteral("out")},
            dir.path());
        ASSERT_TRUE(run.bFinished);
        ASSERT_EQ(run.iExitStatus, 0);
        contents = FolderContents(dir.filePath(QStringLiteral("out")));
        // Makes sure there are names to compare below; two runs that made nothing would have
        // equal, empty lists.
        EXPECT_EQ(contents.size(), 3);
    }
    // Comparing the names is enough: they are drawn at random, and two runs agreeing on all three
    // by chance is out of the question in practice.
    EXPECT_NE(folders[0].keys(), folders[1].keys());
}

TEST(CliFiles, AnExistingFileIsReplacedAndALinkIsNotFollowed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder is made beforehand to put an old file and a link where the program is about to
    // write.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    // Longer than the 3 bytes to be written, so anything left of the old content would show as a
    // tail of x.
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("out/File0.txt")), QByteArray(100, 'x')));
    // Lies outside the output folder and is reached just through the link, so a change to it means
    // the program wrote through the link.
    const QString victim = dir.filePath(QStringLiteral("victim"));
    ASSERT_TRUE(WriteFile(victim, "keep me"));
    ASSERT_TRUE(QFile::link(victim, dir.filePath(QStringLiteral("out/File1.txt"))));

    const TProcessRun run =
        RunCliProgram({QStringLiteral("-n"), QStringLiteral("2"), QStringLiteral("--size"),
                       QStringLiteral("3"), QStringLiteral("-u"), QStringLiteral("B"),
                       QStringLiteral("-c"), QStringLiteral("letter:k"), QStringLiteral("out")},
                      dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("out/File0.txt"))), QByteArray("kkk"));
    EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("out/File1.txt"))), QByteArray("kkk"));
    // Reading File1.txt gives kkk whether the link was followed or replaced. This check and the
    // one on the victim tell the two apart: the link itself has to give way to an ordinary file.
    EXPECT_FALSE(QFileInfo(dir.filePath(QStringLiteral("out/File1.txt"))).isSymLink());
    EXPECT_EQ(FileBytes(victim), QByteArray("keep me"));
}

} // namespace
