#pragma once

// The fixture of the engine's job tests: a job into a fresh temporary folder through a fake file
// system that passes to the real one, with its steps recorded.

#include "engine/generation_job.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/file_checks.h"
#include "tests/support/recording_steps.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <initializer_list>
#include <limits>

inline constexpr qint64 kMiB = 1048576;
inline constexpr qint64 kChunk = 20 * kMiB;
inline constexpr qint64 kMax = std::numeric_limits<qint64>::max();

inline QStringList Steps(std::initializer_list<const char *> names)
{
    QStringList list;
    for (const char *name : names)
        list << QString::fromLatin1(name);
    return list;
}

class GenerationJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aDir.isValid());
        sFolder = aDir.path() + QStringLiteral("/out");
        aSteps.sFolderText = sFolder;
        aSteps.aFlags = &aFlags;
        aSteps.aFileSystem = &aFs;
        aServices.aFileSystem = &aFs;
        aServices.bPauseBeforeChunk = false;
    }

    void Run() { RunGenerationJob(aSteps, aFlags, aServices); }

    QString PathOf(const QString &name) const { return sFolder + QLatin1Char('/') + name; }

    QStringList FilesInFolder() const
    {
        return QDir(sFolder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    }

    // The job ended as every job ends: ShowJobEnded last, the running flag cleared.
    void ExpectCleanEnd() const
    {
        ASSERT_FALSE(aSteps.aCalls.empty());
        EXPECT_EQ(aSteps.aCalls.back().sStep, QStringLiteral("ShowJobEnded"));
        EXPECT_TRUE(aSteps.aCalls.back().bGeneratingFiles);
        EXPECT_FALSE(aFlags.bGeneratingFiles.load());
        EXPECT_EQ(aSteps.CallsOf(QStringLiteral("ShowJobEnded")).size(), 1u);
    }

    QTemporaryDir aDir;
    QString sFolder;
    TJobFlags aFlags;
    TFakeFileSystem aFs;
    TRecordingSteps aSteps;
    TJobServices aServices;
};
