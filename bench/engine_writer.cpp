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
#include "engine/number_rule.h"
#include "engine/settings_steps.h"

#include <QString>
#include <cstdio>
#include <cstring>

namespace {

// Counts the rows and the files done; the time is the engine's and the file system's.
class TQuietSteps : public TSettingsSteps
{
public:
    using TSettingsSteps::TSettingsSteps;
    int iRows = 0;
    int iDone = 0;

    void AddFileRow(TGenerationJob &) override { ++iRows; }
    void SetFileRowStatus(TGenerationJob &job) override
    {
        if (job.sTmp == QLatin1String("Done"))
            ++iDone;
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
    TJobSettings settings;
    settings.sFolder = QString::fromLocal8Bit(argv[1]);
    settings.iCount = QString::fromLatin1(argv[2]).toInt();
    settings.aSizes.iFirst = QString::fromLatin1(argv[3]).toLongLong();
    settings.aSizes.iUnitBytes = UnitMultiplier(QString::fromLatin1(argv[4]).toInt());
    const char *content = argv[5];
    if (std::strcmp(content, "letter") == 0)
        settings.iContent = TContentKind::Letter;
    else if (std::strcmp(content, "random") == 0)
        settings.iContent = TContentKind::RandomLetters;
    else if (std::strcmp(content, "bytes") == 0)
        settings.iContent = TContentKind::RandomBytes;
    settings.iRandomBytesSeed = 1;
    TJobServices services;
    services.bPauseBeforeChunk = !(argc > 6 && std::strcmp(argv[6], "nopause") == 0);
    TQuietSteps steps(settings, SystemFileSystem());

    TJobFlags flags;
    RunGenerationJob(steps, flags, services);
    if (!steps.LastMessage().isEmpty() || steps.iDone != steps.iRows) {
        std::fprintf(stderr, "engine_writer: %s (%d of %d files done)\n",
                     qPrintable(steps.LastMessage()), steps.iDone, steps.iRows);
        return 1;
    }
    return 0;
}
