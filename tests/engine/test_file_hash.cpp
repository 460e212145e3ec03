/*
 * Checks the hashing and manifest code against the command line tools themselves, sha256sum and
 * xxhsum, which must be installed for most of these tests. Generated bytes are written to a
 * temporary folder, hashed both by our code and by the tool run there, and the two results
 * compared. Manifests go both ways: the tools check lines we wrote, and our parser reads lines
 * back, including forms that must be refused. In each test the files have to be on disk before the
 * tool starts, because it is given names relative to its working folder.
 */
#include "engine/file_hash.h"
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"
#include "tests/support/process_runner.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The tool that writes and checks each hash's manifests.
QString ToolOf(THashKind kind)
{
    return kind == THashKind::Sha256 ? QStringLiteral("sha256sum") : QStringLiteral("xxhsum");
}

QStringList ToolHashArguments(THashKind kind)
{
    // -H2 picks the 128-bit XXH3 hash, which is not what xxhsum computes by default. It is needed
    // for hashing only; the manifest checks pass just -c.
    return kind == THashKind::Sha256 ? QStringList{} : QStringList{QStringLiteral("-H2")};
}

// Bytes no two cases share: lengths around the hashes' block and stripe sizes.
QByteArray Pattern(qint64 length)
{
    // The bytes may start uninitialized because the loop below writes every one of them.
    QByteArray bytes(length, Qt::Uninitialized);
    // A xorshift generator: the state must not be zero, or it would stay zero. It starts the same
    // in each call, so Pattern(5) equals the first five bytes of Pattern(1005), and a file's bytes
    // can be made again from its length alone.
    quint32 x = 2463534242u;
    for (char &c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return bytes;
}

struct THashCase
{
    // The name becomes part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char *sName;
    THashKind iKind;
    qint64 iLength;
    // At least 1, as the feeding loop advances by it and would not end on 0.
    qint64 iPiece; // bytes per Add
};

class FileHash : public ::testing::TestWithParam<THashCase>
{
};

// The digest, fed in pieces of any length, is the one the tool prints for the same bytes, and
// the hash starts again empty after each digest.
TEST_P(FileHash, MatchesTheToolForAnyPieces)
{
    const THashCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray bytes = Pattern(c.iLength);
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("f")), bytes));
    const TProcessRun run = RunProcess({.sProgram = ToolOf(c.iKind),
                                        .aArguments = ToolHashArguments(c.iKind) << "f",
                                        .sWorkDir = dir.path()});
    ASSERT_TRUE(run.bFinished && run.iExitStatus == 0) << run.aErr.constData();
    // The tool prints the digest, then a space and the file name, so everything before the first
    // space is the digest.
    const QByteArray expected = run.aOut.left(run.aOut.indexOf(' '));

    TStreamHash hash(c.iKind);
    // The second round uses the same hash object without any reset in between; it matches only if
    // FinishHex left nothing of the first round behind.
    for (int round = 0; round < 2; ++round) {
        // The last piece is cut to what is left: 1000003 bytes in pieces of 4093 make 244 whole
        // ones and a last of 1311. With no bytes the loop does not run, and the digest is that of
        // empty input.
        for (qint64 at = 0; at < bytes.size(); at += c.iPiece)
            hash.Add(bytes.constData() + at, std::min(c.iPiece, bytes.size() - at));
        EXPECT_EQ(hash.FinishHex(), expected) << "round " << round;
    }
    EXPECT_EQ(HashHex(c.iKind, bytes), expected);
}

// 64 bytes fill one SHA-256 block exactly, so the padding needs another block. 241 bytes is one
// more than the longest input XXH3 hashes by its short-input methods. The piece lengths 3, 7 and
// 4093 do not line up with any block.
INSTANTIATE_TEST_SUITE_P(
    Table, FileHash,
    ::testing::Values(THashCase{"Sha256Empty", THashKind::Sha256, 0, 1},
                      THashCase{"Sha256OneBlockInBytes", THashKind::Sha256, 64, 1},
                      THashCase{"Sha256OddPieces", THashKind::Sha256, 1000003, 4093},
                      THashCase{"Xxh128Empty", THashKind::Xxh128, 0, 1},
                      THashCase{"Xxh128Short", THashKind::Xxh128, 17, 3},
                      THashCase{"Xxh128PastOneStripe", THashKind::Xxh128, 241, 7},
                      THashCase{"Xxh128OddPieces", THashKind::Xxh128, 1000003, 4093}),
    TRowName());

class Manifest : public ::testing::TestWithParam<THashKind>
{
};

// A manifest of our lines is checked by the tool in the folder: every file passes, and a file
// changed afterwards is named as failing.
TEST_P(Manifest, IsCheckedByTheTool)
{
    const THashKind kind = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The second name contains the same two spaces that separate digest and name, so a line cannot
    // be split at the last pair; the third needs UTF-8.
    const QStringList names = {QStringLiteral("File0.txt"), QStringLiteral("two  spaces.bin"),
                               QStringLiteral("Größe €.txt")};
    QByteArray manifest;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray bytes = Pattern(1000 * i + 5);
        ASSERT_TRUE(WriteFile(dir.filePath(names[i]), bytes));
        // ManifestLine gives the line without its end, so the line break is added here.
        manifest += ManifestLine(HashHex(kind, bytes), names[i]) + '\n';
    }
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("MANIFEST")), manifest));
    const TProcessOptions check{.sProgram = ToolOf(kind),
                                .aArguments = {QStringLiteral("-c"), QStringLiteral("MANIFEST")},
                                .sWorkDir = dir.path()};
    TProcessRun run = RunProcess(check);
    EXPECT_TRUE(run.bFinished && run.iExitStatus == 0)
        << run.aOut.constData() << run.aErr.constData();

    // The length stays 1005, so only the digest can tell the change. Pattern(1005) gives again
    // what the loop wrote for index 1, with the byte at 500 replaced.
    ASSERT_TRUE(WriteFile(dir.filePath(names[1]), Pattern(1005).replace(500, 1, "!")));
    run = RunProcess(check);
    EXPECT_NE(run.iExitStatus, 0);
    EXPECT_TRUE(run.aOut.contains((names[1] + QStringLiteral(": FAILED")).toUtf8()))
        << run.aOut.constData();
}

INSTANTIATE_TEST_SUITE_P(Kinds, Manifest, ::testing::Values(THashKind::Sha256, THashKind::Xxh128),
                         [](const ::testing::TestParamInfo<THashKind> &row) {
                             // The suffix of the test names comes from the hash's name, as a bare
                             // enum value has no row name to take it from.
                             return HashKindName(row.param).toStdString();
                         });

// A name with a backslash or a line break is written escaped, as sha256sum writes it, and
// sha256sum reads it back; reading our own lines gives back what was written.
TEST(ManifestLineTest, EscapesNamesAsSha256sum)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList names = {QStringLiteral("back\\slash"), QStringLiteral("line\nbreak"),
                               QStringLiteral("carriage\rreturn"), QStringLiteral("plain")};
    QByteArray manifest;
    for (const QString &name : names) {
        ASSERT_TRUE(WriteFile(dir.filePath(name), name.toUtf8()));
        const QByteArray hex = HashHex(THashKind::Sha256, name.toUtf8());
        const QByteArray line = ManifestLine(hex, name);
        manifest += line + '\n';
        // The line is parsed as ManifestLine returned it, without a line break; the raw line break
        // in one of the names must already be escaped in it.
        const std::optional<TManifestEntry> read = ParseManifestLine(line);
        ASSERT_TRUE(read.has_value()) << line.constData();
        EXPECT_EQ(*read, (TManifestEntry{THashKind::Sha256, hex, name}));
    }
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("MANIFEST")), manifest));
    const TProcessRun written = RunProcess(
        {.sProgram = QStringLiteral("sha256sum"), .aArguments = names, .sWorkDir = dir.path()});
    // The tool gets the names in the order of the loop above, so its whole output can be compared
    // byte for byte, escapes and leading backslashes included.
    EXPECT_EQ(written.aOut, manifest);
    const TProcessRun run =
        RunProcess({.sProgram = QStringLiteral("sha256sum"),
                    .aArguments = {QStringLiteral("-c"), QStringLiteral("MANIFEST")},
                    .sWorkDir = dir.path()});
    EXPECT_TRUE(run.bFinished && run.iExitStatus == 0)
        << run.aOut.constData() << run.aErr.constData();
}

struct TParseCase
{
    const char *sName;
    const char *sLine;
    // When false the line must be refused, and the two fields below are only fillers that the test
    // does not look at.
    bool bRead;
    THashKind iKind;
    const char *sFileName;
};

class ManifestParse : public ::testing::TestWithParam<TParseCase>
{
};

TEST_P(ManifestParse, ReadsWhatTheToolsRead)
{
    const TParseCase &c = GetParam();
    const std::optional<TManifestEntry> entry = ParseManifestLine(QByteArray(c.sLine));
    ASSERT_EQ(entry.has_value(), c.bRead);
    // A refused line has no entry to read, so the checks below would use an empty optional.
    if (!entry)
        return;
    EXPECT_EQ(entry->iKind, c.iKind);
    EXPECT_EQ(entry->sName, QString::fromUtf8(c.sFileName));
}

// Macros rather than constants, so that the compiler joins them with the literals beside them into
// one line. They have 64 and 32 hex digits, and the parser tells the two hashes apart by that
// length.
#define SHA64 "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
#define XXH32 "06b05ab6733a618578af5f94892f3950"

// A leading backslash marks an escaped name: the literal a\\\\b\\nc is a\\b\nc in the line and
// reads as a, backslash, b, line break, c. NotHex has the right 32 characters, so it is refused
// for its two z's and not for its length.
INSTANTIATE_TEST_SUITE_P(
    Table, ManifestParse,
    ::testing::Values(
        TParseCase{"TextMode", SHA64 "  a b", true, THashKind::Sha256, "a b"},
        TParseCase{"BinaryMode", SHA64 " *a", true, THashKind::Sha256, "a"},
        TParseCase{"Xxh128ByLength", XXH32 "  x", true, THashKind::Xxh128, "x"},
        TParseCase{"UpperCaseHex",
                   "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD  u", true,
                   THashKind::Sha256, "u"},
        TParseCase{"CarriageReturnEnd", SHA64 "  w\r", true, THashKind::Sha256, "w"},
        TParseCase{"EscapedName", "\\" SHA64 "  a\\\\b\\nc", true, THashKind::Sha256, "a\\b\nc"},
        TParseCase{"UnknownEscape", "\\" SHA64 "  a\\tb", false, THashKind::Sha256, ""},
        TParseCase{"OneSpace", SHA64 " a", false, THashKind::Sha256, ""},
        TParseCase{"NoName", SHA64 "  ", false, THashKind::Sha256, ""},
        TParseCase{"ShortHex", "ba7816bf  a", false, THashKind::Sha256, ""},
        TParseCase{"NotHex", "zz7816bf8f01cfea414140de5dae2223  a", false, THashKind::Sha256, ""},
        TParseCase{"Empty", "", false, THashKind::Sha256, ""}),
    TRowName());

} // namespace
