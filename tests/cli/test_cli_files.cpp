// What ends up on disk: names, sizes and every byte, for each content and naming, and the seed.
#include "cli_process.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <array>
#include <gtest/gtest.h>

namespace {

enum class TBytes
{
    Zero,
    Letter,
    LetterRuns,
    Random
};

struct TExpectedFile
{
    const char *sName;
    qint64 iSize;
};

struct TFileCase
{
    QStringList aArguments;
    TBytes iBytes;
    char cLetter;                      // for TBytes::Letter
    std::vector<TExpectedFile> aFiles; // what is on disk afterwards, by name
    int iRows;                         // files reported, including replaced ones
};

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
        EXPECT_TRUE(IsLetterRuns(data, run)) << label << " size " << data.size();
        break;
    }
    case TBytes::Random:
        break;
    }
}

const TFileCase kFileCases[] = {
    {{}, TBytes::Zero, 0, {{"File0.txt", 1048576}}, 1},
    {{"--count", "3", "--size", "1", "--unit", "MiB", "--content", "letter:A"},
     TBytes::Letter,
     'A',
     {{"File0.txt", 1048576}, {"File1.txt", 1048576}, {"File2.txt", 1048576}},
     3},
    {{"-n", "4", "--grow", "1,2", "-u", "KiB", "-c", "letter:z"},
     TBytes::Letter,
     'z',
     {{"File0.txt", 1024}, {"File1.txt", 3072}, {"File2.txt", 5120}, {"File3.txt", 7168}},
     4},
    // A shrinking series reaches sizes below 0, which give empty files.
    {{"-n", "4", "--grow", "5,-2", "-u", "B"},
     TBytes::Zero,
     0,
     {{"File0.txt", 5}, {"File1.txt", 3}, {"File2.txt", 1}, {"File3.txt", 0}},
     4},
    {{"-n", "2", "--size", "0", "-c", "letter:Q"},
     TBytes::Letter,
     'Q',
     {{"File0.txt", 0}, {"File1.txt", 0}},
     2},
    {{"-n", "2", "--random", "7,7", "-u", "bytes"},
     TBytes::Zero,
     0,
     {{"File0.txt", 7}, {"File1.txt", 7}},
     2},
    {{"--size", "3", "-u", "kb", "--name", "Data_%s.bin"},
     TBytes::Zero,
     0,
     {{"Data_0.bin", 3072}},
     1},
    {{"--size", "2", "-u", "B", "--naming", "size"}, TBytes::Zero, 0, {{"File2.00Byte.txt", 2}}, 1},
    {{"-n", "2", "--size", "20", "-u", "MiB", "--naming", "size", "-c", "letter:m"},
     TBytes::Letter,
     'm',
     {{"File20.00MB.txt", 20971520}},
     2},
    {{"--name", "  \t "}, TBytes::Zero, 0, {{"File0.txt", 1048576}}, 1},
    {{"-n", "3", "--name", "fixed.bin", "--size", "5", "-u", "B", "--naming", "random"},
     TBytes::Zero,
     0,
     {{"fixed.bin", 5}},
     3},
    {{"--name", "%%%s.dat", "-n", "2", "--size", "1", "-u", "B"},
     TBytes::Zero,
     0,
     {{"%0.dat", 1}, {"%1.dat", 1}},
     2},
    {{"-n", "4", "--size", "10", "-u", "B", "-c", "letters"},
     TBytes::LetterRuns,
     0,
     {{"File0.txt", 10}, {"File1.txt", 10}, {"File2.txt", 10}, {"File3.txt", 10}},
     4},
    {{"--grow", "7,-4", "-n", "2", "-u", "B", "-c", "LETTERS"},
     TBytes::LetterRuns,
     0,
     {{"File0.txt", 7}, {"File1.txt", 3}},
     2},
    {{"--grow", "4000,1044579", "-n", "2", "-u", "B", "-c", "letters"},
     TBytes::LetterRuns,
     0,
     {{"File0.txt", 4000}, {"File1.txt", 1048579}},
     2},
    {{"--size", "3", "-u", "MiB", "-c", "random-bytes"},
     TBytes::Random,
     0,
     {{"File0.txt", 3145728}},
     1},
};

TEST(CliFiles, EveryContentAndNamingByteForByte)
{
    for (const TFileCase &fileCase : kFileCases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QStringList arguments = fileCase.aArguments;
        arguments << QStringLiteral("--json") << QStringLiteral("out");
        const std::string label = arguments.join(QLatin1Char(' ')).toStdString();
        const TCliRun run = RunCliProgram(arguments, dir.path());
        ASSERT_TRUE(run.bFinished) << label;
        EXPECT_EQ(run.iExitStatus, 0) << label << run.aErr.constData();

        const QString folder = dir.filePath(QStringLiteral("out"));
        QStringList expectedNames;
        for (const TExpectedFile &file : fileCase.aFiles)
            expectedNames << QString::fromUtf8(file.sName);
        expectedNames.sort();
        EXPECT_EQ(FileNames(folder), expectedNames) << label;
        for (const TExpectedFile &file : fileCase.aFiles) {
            const QByteArray data =
                FileBytes(folder + QLatin1Char('/') + QString::fromUtf8(file.sName));
            EXPECT_EQ(data.size(), file.iSize) << label << " " << file.sName;
            CheckBytes(data, fileCase.iBytes, fileCase.cLetter, label + " " + file.sName);
        }

        const QList<QJsonObject> lines = JsonLines(run.aOut);
        ASSERT_EQ(lines.size(), fileCase.iRows + 1) << label;
        for (int i = 0; i < fileCase.iRows; ++i)
            EXPECT_EQ(lines.at(i).value(QStringLiteral("status")).toString(),
                      QStringLiteral("Done"))
                << label;
    }
}

TEST(CliFiles, RandomSizesStayBetweenTheBoundsExcludingTheLarger)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TCliRun run =
        RunCliProgram({QStringLiteral("-n"), QStringLiteral("40"), QStringLiteral("--random"),
                       QStringLiteral("5,2"), QStringLiteral("-u"), QStringLiteral("B"),
                       QStringLiteral("--json"), QStringLiteral("out")},
                      dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    const QList<QJsonObject> lines = JsonLines(run.aOut);
    ASSERT_EQ(lines.size(), 41);
    QSet<qint64> seen;
    for (int i = 0; i < 40; ++i) {
        const qint64 size = lines.at(i).value(QStringLiteral("size")).toInteger();
        EXPECT_TRUE(size >= 2 && size <= 4) << size;
        seen.insert(size);
        const QString path = lines.at(i).value(QStringLiteral("path")).toString();
        EXPECT_EQ(QFileInfo(path).size(), size);
    }
    // Forty draws from three values miss one of them with a chance of about 1e-7.
    EXPECT_EQ(seen.size(), 3);
}

TEST(CliFiles, RandomNamesAreFifteenLettersInTheTemplate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TCliRun run = RunCliProgram(
        {QStringLiteral("-n"), QStringLiteral("5"), QStringLiteral("--size"), QStringLiteral("1"),
         QStringLiteral("-u"), QStringLiteral("B"), QStringLiteral("--naming"),
         QStringLiteral("random"), QStringLiteral("--name"), QStringLiteral("log-%s.txt"),
         QStringLiteral("out")},
        dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    const QStringList names = FileNames(dir.filePath(QStringLiteral("out")));
    ASSERT_EQ(names.size(), 5);
    static const QRegularExpression pattern(QStringLiteral("^log-[a-zA-Z]{15}\\.txt$"));
    for (const QString &name : names)
        EXPECT_TRUE(pattern.match(name).hasMatch()) << name.toStdString();
}

TEST(CliFiles, RandomBytesLookRandomAndDifferBetweenFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TCliRun run = RunCliProgram(
        {QStringLiteral("-n"), QStringLiteral("2"), QStringLiteral("--size"), QStringLiteral("1"),
         QStringLiteral("-c"), QStringLiteral("random-bytes"), QStringLiteral("out")},
        dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    const QByteArray first = FileBytes(dir.filePath(QStringLiteral("out/File0.txt")));
    const QByteArray second = FileBytes(dir.filePath(QStringLiteral("out/File1.txt")));
    ASSERT_EQ(first.size(), 1048576);
    ASSERT_EQ(second.size(), 1048576);
    EXPECT_NE(first, second);

    // Every byte value shows up about 4,096 times in 1 MiB; the bounds are many standard
    // deviations (about 64) wide.
    std::array<qint64, 256> counts{};
    for (const char c : first)
        ++counts[uchar(c)];
    for (int value = 0; value < 256; ++value) {
        EXPECT_GT(counts[value], 3500) << value;
        EXPECT_LT(counts[value], 4700) << value;
    }
    // No 64-byte block repeats the one before it.
    int repeats = 0;
    for (qint64 at = 64; at + 64 <= first.size(); at += 64)
        repeats += first.mid(at, 64) == first.mid(at - 64, 64) ? 1 : 0;
    EXPECT_EQ(repeats, 0);
}

// Names, sizes and bytes of every file below folder.
QMap<QString, QByteArray> FolderContents(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    for (const QString &name : FileNames(folder))
        contents.insert(name, FileBytes(folder + QLatin1Char('/') + name));
    return contents;
}

TEST(CliFiles, TheSameSeedGivesTheSameFolderTwice)
{
    const QStringList cases[] = {
        {"-n", "6", "--random", "1,50", "-u", "KiB", "-c", "letters", "--naming", "random"},
        {"-n", "4", "--random", "100,3000", "-u", "B", "-c", "random-bytes", "--naming", "size"},
        {"-n", "3", "--grow", "1,1", "-u", "MiB", "-c", "random-bytes", "--naming", "random"},
        {"-n", "3", "--size", "21", "-u", "MiB", "-c", "letters"},
    };
    for (const QStringList &arguments : cases) {
        const std::string label = arguments.join(QLatin1Char(' ')).toStdString();
        QMap<QString, QByteArray> folders[3];
        const char *seeds[] = {"12345", "12345", "12346"};
        for (int i = 0; i < 3; ++i) {
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            QStringList withSeed = arguments;
            withSeed << QStringLiteral("--seed") << QLatin1String(seeds[i])
                     << QStringLiteral("out");
            const TCliRun run = RunCliProgram(withSeed, dir.path());
            ASSERT_TRUE(run.bFinished) << label;
            ASSERT_EQ(run.iExitStatus, 0) << label << run.aErr.constData();
            folders[i] = FolderContents(dir.filePath(QStringLiteral("out")));
        }
        EXPECT_FALSE(folders[0].isEmpty()) << label;
        EXPECT_TRUE(folders[0] == folders[1])
            << label << ": " << folders[0].size() << " vs " << folders[1].size() << " files";
        EXPECT_FALSE(folders[0] == folders[2]) << label << ": another seed, the same folder";
    }
}

TEST(CliFiles, WithoutASeedTwoRunsDiffer)
{
    QMap<QString, QByteArray> folders[2];
    for (auto &contents : folders) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const TCliRun run = RunCliProgram(
            {QStringLiteral("-n"), QStringLiteral("3"), QStringLiteral("--random"),
             QStringLiteral("1,1000"), QStringLiteral("-u"), QStringLiteral("B"),
             QStringLiteral("-c"), QStringLiteral("random-bytes"), QStringLiteral("--naming"),
             QStringLiteral("random"), QStringLiteral("out")},
            dir.path());
        ASSERT_TRUE(run.bFinished);
        ASSERT_EQ(run.iExitStatus, 0);
        contents = FolderContents(dir.filePath(QStringLiteral("out")));
        EXPECT_EQ(contents.size(), 3);
    }
    EXPECT_NE(folders[0].keys(), folders[1].keys());
}

TEST(CliFiles, AnExistingFileIsReplacedAndALinkIsNotFollowed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    {
        QFile old(dir.filePath(QStringLiteral("out/File0.txt")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100, 'x'));
    }
    QFile victim(dir.filePath(QStringLiteral("victim")));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("keep me");
    victim.close();
    ASSERT_TRUE(QFile::link(victim.fileName(), dir.filePath(QStringLiteral("out/File1.txt"))));

    const TCliRun run =
        RunCliProgram({QStringLiteral("-n"), QStringLiteral("2"), QStringLiteral("--size"),
                       QStringLiteral("3"), QStringLiteral("-u"), QStringLiteral("B"),
                       QStringLiteral("-c"), QStringLiteral("letter:k"), QStringLiteral("out")},
                      dir.path());
    ASSERT_TRUE(run.bFinished);
    EXPECT_EQ(run.iExitStatus, 0);
    EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("out/File0.txt"))), QByteArray("kkk"));
    EXPECT_EQ(FileBytes(dir.filePath(QStringLiteral("out/File1.txt"))), QByteArray("kkk"));
    EXPECT_FALSE(QFileInfo(dir.filePath(QStringLiteral("out/File1.txt"))).isSymLink());
    EXPECT_EQ(FileBytes(victim.fileName()), QByteArray("keep me"));
}

} // namespace
