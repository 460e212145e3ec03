#include "cli/exit_status.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The status the processes of one job agree on, as the MPI run takes it: the most severe.
TExitStatus Agreed(int first, int second)
{
    return StatusOfSeverity(std::max(Severity(first), Severity(second)));
}

} // namespace

// Processes that end differently all end with the status one process would tell first: a
// failure over want of room, either over a stop, anything over done; a status of none of these
// (usage, bad files) counts as a failure.
TEST(CliExitStatus, ProcessesThatEndDifferentlyAgreeOnTheMostSevere)
{
    const struct
    {
        TExitStatus iFirst;
        TExitStatus iSecond;
        TExitStatus iAgreed;
    } cases[] = {
        {TExitStatus::Done, TExitStatus::Done, TExitStatus::Done},
        {TExitStatus::Done, TExitStatus::Stopped, TExitStatus::Stopped},
        {TExitStatus::Stopped, TExitStatus::NoRoom, TExitStatus::NoRoom},
        {TExitStatus::Done, TExitStatus::NoRoom, TExitStatus::NoRoom},
        {TExitStatus::NoRoom, TExitStatus::Failed, TExitStatus::Failed},
        {TExitStatus::Stopped, TExitStatus::Failed, TExitStatus::Failed},
        {TExitStatus::Done, TExitStatus::Usage, TExitStatus::Failed},
        {TExitStatus::Done, TExitStatus::BadFiles, TExitStatus::Failed},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Agreed(ExitCode(c.iFirst), ExitCode(c.iSecond)), c.iAgreed)
            << ExitCode(c.iFirst) << " and " << ExitCode(c.iSecond);
        EXPECT_EQ(Agreed(ExitCode(c.iSecond), ExitCode(c.iFirst)), c.iAgreed)
            << ExitCode(c.iSecond) << " and " << ExitCode(c.iFirst);
    }
    // The codes the program exits with, as its help tells them.
    EXPECT_EQ(ExitCode(TExitStatus::Done), 0);
    EXPECT_EQ(ExitCode(TExitStatus::Failed), 1);
    EXPECT_EQ(ExitCode(TExitStatus::Usage), 2);
    EXPECT_EQ(ExitCode(TExitStatus::NoRoom), 3);
    EXPECT_EQ(ExitCode(TExitStatus::BadFiles), 4);
    EXPECT_EQ(ExitCode(TExitStatus::Stopped), 130);
}
