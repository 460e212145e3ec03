/*
 * Damages files in known ways and checks that CheckFile names the damage, that CheckFiles returns
 * many results in the files' order, and that JobFileContent gives the same bytes in pieces as in
 * one go. The verdict table hashes bytes made by Content before it damages them, then hands over
 * either the hash alone or the size and content as well. The content tests write no files and
 * compare generated bytes with each other.
 */
#include "engine/verify.h"
#include "tests/support/file_checks.h"
#include "tests/support/named_rows.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    Folder,
};

struct TVerifyCase
{
    const char *sName;
    TDamage iDamage;
    bool bKnown; // size and content known from the job
    TFileVerdict iVerdict;
    qint64 iFirstDifference;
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
    // Taken before the damage, so it describes the intact content in every case.
    const QByteArray hex = HashHex(THashKind::Xxh128, bytes);
    switch (c.iDamage) {
    case TDamage::None:
    case TDamage::Remove:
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
    case TDamage::Folder:
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("f")));
        break;
    }
    if (c.iDamage != TDamage::Remove && c.iDamage != TDamage::Folder) {
        ASSERT_TRUE(WriteFile(path, bytes));
    }

    TExpectedFile expected{.sPath = path, .iKind = THashKind::Xxh128, .aHex = hex};
    // Without these the hash is all there is to go by: a cut file then counts as Changed, not
    // Short, and no offset can be told, hence -1.
    if (c.bKnown) {
        expected.iSize = kLength;
        expected.aContent = Content;
    }
    const TFileCheck check = CheckFile(expected);
    EXPECT_EQ(VerdictName(check.iVerdict), VerdictName(c.iVerdict));
    EXPECT_EQ(check.iFirstDifference, c.iFirstDifference);
    if (c.iVerdict == TFileVerdict::Unreadable) {
        EXPECT_FALSE(check.sReason.isEmpty());
    }
}

// The offset is where file and expectation part: the first missing byte of a short file, the first
// extra one of a long file (kLength, as offsets start at 0), or the flipped byte itself.
INSTANTIATE_TEST_SUITE_P(
    Table, VerifyFile,
    ::testing::Values(
        TVerifyCase{"Good", TDamage::None, false, TFileVerdict::Good, -1},
        TVerifyCase{"GoodKnown", TDamage::None, true, TFileVerdict::Good, -1},
        TVerifyCase{"Missing", TDamage::Remove, true, TFileVerdict::Missing, -1},
        TVerifyCase{"FolderInItsPlace", TDamage::Folder, false, TFileVerdict::Unreadable, -1},
        TVerifyCase{"ShortKnown", TDamage::Truncate, true, TFileVerdict::Short, kLength - 10},
        TVerifyCase{"ShortByHashOnly", TDamage::Truncate, false, TFileVerdict::Changed, -1},
        TVerifyCase{"LongKnown", TDamage::Append, true, TFileVerdict::Long, kLength},
        TVerifyCase{"FlippedKnown", TDamage::Flip, true, TFileVerdict::Changed, kLength - 5000},
        TVerifyCase{"FlippedByHashOnly", TDamage::Flip, false, TFileVerdict::Changed, -1}),
    TRowName());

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
