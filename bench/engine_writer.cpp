// Writes files into a folder through the generation engine, for timing and memory measurements.
//
//   engine_writer FOLDER COUNT SIZE UNIT CONTENT [nopause]
//
// UNIT is the unit list index (0 Bytes, 1 KiloBytes, 2 MegaBytes, 3 GigaBytes); CONTENT one of
// zero, letter, random (random letters), bytes (seeded random bytes). The steps do nothing but
// fill the settings, so the time is the engine's and the file system's.

#include "engine/file_system.h"
#include "engine/generation_job.h"
#include "engine/job_settings.h"

#include <QString>
#include <cstdio>
#include <cstring>

namespace {

class TQuietSteps : public JobWindowSteps
{
public:
    QString sCount;
    QString sFolder;
    TJobOptionInputs aInputs;
    int iRows = 0;
    int iDone = 0;
    QString sFailure;

    void ShowJobStarted(TGenerationJob &job) override { ApplyFileCount(job, sCount); }
    void ReadDestination(TGenerationJob &job) override
    {
        ApplyDestination(job, sFolder, QString());
    }
    void ReadJobOptions(TGenerationJob &job) override
    {
        ApplyJobOptions(job, aInputs, SystemFileSystem());
    }
    void AddFileRow(TGenerationJob &) override { ++iRows; }
    void ReportDiskFull(TGenerationJob &) override { sFailure = QStringLiteral("disk full"); }
    void SetFileRowStatus(TGenerationJob &job) override
    {
        if (job.sTmp == QLatin1String("Done"))
            ++iDone;
    }
    void ReportNoDrive(TGenerationJob &) override { sFailure = QStringLiteral("no drive"); }
    void ShowJobEnded(TGenerationJob &) override {}
    void ReportJobFailed(TGenerationJob &, const QString &sMessage) override
    {
        sFailure = sMessage;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: %s FOLDER COUNT SIZE UNIT zero|letter|random|bytes [nopause]\n",
                     argv[0]);
        return 2;
    }
    TQuietSteps steps;
    steps.sFolder = QString::fromLocal8Bit(argv[1]);
    steps.sCount = QString::fromLatin1(argv[2]);
    steps.aInputs.sSizeText = QString::fromLatin1(argv[3]);
    steps.aInputs.iSizeUnit = QString::fromLatin1(argv[4]).toInt();

    TJobServices services;
    const char *content = argv[5];
    steps.aInputs.bNullChecked = std::strcmp(content, "zero") == 0;
    steps.aInputs.bLetterChecked = std::strcmp(content, "letter") == 0;
    if (std::strcmp(content, "bytes") == 0) {
        services.iExtraContent = TExtraContent::RandomBytes;
        services.iRandomBytesSeed = 1;
        steps.aInputs.bNullChecked = true;
    }
    services.bPauseBeforeChunk = !(argc > 6 && std::strcmp(argv[6], "nopause") == 0);

    TJobFlags flags;
    RunGenerationJob(steps, flags, services);
    if (!steps.sFailure.isEmpty() || steps.iDone != steps.iRows) {
        std::fprintf(stderr, "engine_writer: %s (%d of %d files done)\n",
                     qPrintable(steps.sFailure), steps.iDone, steps.iRows);
        return 1;
    }
    return 0;
}
