// The fault tests' program: enters a mount namespace of its own before anything else runs, and
// ends with the number of faults injected and files checked.

#include "tests/faults/fault_support.h"
#include "tests/support/scratch_mount.h"

#include <QCoreApplication>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

class TTallyPrinter : public ::testing::EmptyTestEventListener
{
    void OnTestProgramEnd(const ::testing::UnitTest &) override
    {
        std::printf("fault_tests: %d faults injected, %d files checked\n", FaultTally().iFaults,
                    FaultTally().iFiles);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread exists: a program with threads cannot leave its mount namespace.
    const std::string note = EnterPrivateMountNamespace();
    if (!note.empty())
        std::printf("note: %s\n", note.c_str());

    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TTallyPrinter);
    return RUN_ALL_TESTS();
}
