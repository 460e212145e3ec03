// Which file a writer takes: its folder's next, else a folder no busy writer is in.

#include "engine/writer_claim.h"
#include "tests/support/named_rows.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace {

// Character i of sFolders and of sTaken describes file kFirst + i, so the two strings have equal
// length.
struct TClaimCase
{
    const char *sName;
    const char *sFolders; // one letter a file: its folder
    const char *sTaken;   // 'x': taken
    std::vector<TWriterPlace> aPlaces;
    qsizetype iWriter;
    qint64 iExpected; // a number counted from kFirst
};

void PrintTo(const TClaimCase &c, std::ostream *out)
{
    *out << c.sName;
}

// Numbers of the planned files start here, not at 0: files before were reported.
constexpr qint64 kFirst = 100;

// next counts from 0 like the columns of the table and kFirst is added here, so code that mixed up
// number and index would be off by 100.
TWriterPlace Busy(const char *folder, qint64 next)
{
    return {QString::fromLatin1(folder), kFirst + next, true};
}

TWriterPlace Idle(const char *folder, qint64 next)
{
    return {QString::fromLatin1(folder), kFirst + next, false};
}

class WriterClaim : public ::testing::TestWithParam<TClaimCase>
{
};

TEST_P(WriterClaim, TakesItsFolderOrOneNoOtherWriterIsIn)
{
    const TClaimCase &c = GetParam();
    // aFolderOf hands out references into this vector, so it is filled before files is made and
    // must outlive it.
    std::vector<QString> folders;
    for (const char *letter = c.sFolders; *letter != '\0'; ++letter)
        folders.push_back(QString(QLatin1Char(*letter)));
    const QByteArray taken(c.sTaken);
    const TPlannedFiles files{
        .iFirst = kFirst,
        .iCount = qint64(folders.size()),
        .aFolderOf = [&folders](qint64 number) -> const QString & {
            // The cast turns a number below kFirst into a huge index, and at() throws instead of
            // reading outside.
            return folders.at(size_t(number - kFirst));
        },
        .aTakenOf = [&taken](qint64 number) { return taken.at(number - kFirst) == 'x'; }};
    EXPECT_EQ(FileToTake(files, c.aPlaces, c.iWriter), kFirst + c.iExpected);
}

// ItsNextTakenMovesOn, step by step: writer 0 is in A, whose files 0 to 2 are all taken; B has
// file 4 free, but writer 1 is busy there; so it takes 5, in C. In OnlyABusyFolderLeft no other
// folder has a file, so writer 1 joins A and takes 2, the first not taken.
INSTANTIATE_TEST_SUITE_P(
    Table, WriterClaim,
    ::testing::Values(
        TClaimCase{"FirstOfAll", "AABB", "....", {{}, {}}, 0, 0},
        TClaimCase{"KeepsToItsFolder", "AABBB", "x.xx.", {Busy("B", 4), {}}, 0, 4},
        TClaimCase{"OtherWriterTakesTheNextFolder", "AAABB", "x....", {Busy("A", 1), {}}, 1, 3},
        TClaimCase{"PassesOverEveryBusyFolder",
                   "AABBCCD",
                   "x.x....",
                   {Busy("A", 1), Busy("B", 3), {}},
                   2,
                   4},
        TClaimCase{"AnIdleWritersFolderIsFree", "AAABB", "x....", {Idle("A", 1), {}}, 1, 1},
        TClaimCase{"OnlyABusyFolderLeft", "AAAA", "xx..", {Busy("A", 2), {}}, 1, 2},
        TClaimCase{"ItsNextTakenMovesOn", "AAABBC", "xxxx..", {Busy("A", 2), Busy("B", 4)}, 0, 5},
        TClaimCase{"ItsFolderEndedTakesTheFirstFree", "AABBB", "xx...", {Busy("A", 2), {}}, 0, 2}),
    TRowName());

} // namespace
