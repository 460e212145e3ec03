// Throughput of the generation engine on the real file system, under Google Benchmark.
// The folder is PLENWICK_BENCH_DIR when set, else a temporary folder.

#include "engine/file_system.h"
#include "engine/generation_job.h"
#include "engine/job_settings.h"
#include "engine/size_text.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

namespace {

class TQuietSteps : public JobWindowSteps
{
public:
    QString sCount;
    QString sFolder;
    TJobOptionInputs aInputs;
    bool bFailed = false;

    void ShowJobStarted(TGenerationJob &job) override { ApplyFileCount(job, sCount); }
    void ReadDestination(TGenerationJob &job) override
    {
        ApplyDestination(job, sFolder, QString());
    }
    void ReadJobOptions(TGenerationJob &job) override
    {
        ApplyJobOptions(job, aInputs, SystemFileSystem());
    }
    void AddFileRow(TGenerationJob &) override {}
    void ReportDiskFull(TGenerationJob &) override { bFailed = true; }
    void SetFileRowStatus(TGenerationJob &) override {}
    void ReportNoDrive(TGenerationJob &) override { bFailed = true; }
    void ShowJobEnded(TGenerationJob &) override {}
    void ReportJobFailed(TGenerationJob &, const QString &) override { bFailed = true; }
};

enum TContent
{
    kZero,
    kLetter,
    kRandomLetters,
    kRandomBytes
};

std::unique_ptr<QTemporaryDir> MakeFolder()
{
    const char *base = std::getenv("PLENWICK_BENCH_DIR");
    if (base != nullptr && *base != '\0') {
        QDir().mkpath(QString::fromLocal8Bit(base));
        return std::make_unique<QTemporaryDir>(QString::fromLocal8Bit(base) +
                                               QStringLiteral("/engine-XXXXXX"));
    }
    return std::make_unique<QTemporaryDir>();
}

// Runs one job of count files of size units each and reports bytes and files per second.
void RunJob(benchmark::State &state, int count, qint64 size, int unit, TContent content, bool pause)
{
    const std::unique_ptr<QTemporaryDir> folder = MakeFolder();
    if (!folder->isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    TQuietSteps steps;
    steps.sCount = QString::number(count);
    steps.sFolder = folder->path();
    steps.aInputs.sSizeText = QString::number(size);
    steps.aInputs.iSizeUnit = unit;
    steps.aInputs.bNullChecked = content == kZero || content == kRandomBytes;
    steps.aInputs.bLetterChecked = content == kLetter;
    TJobServices services;
    services.bPauseBeforeChunk = pause;
    if (content == kRandomBytes)
        services.iExtraContent = TExtraContent::RandomBytes;

    qint64 bytes = 0;
    services.aOnBytesWritten = [&bytes](qint64 n) { bytes += n; };
    for (auto _ : state) {
        TJobFlags flags;
        RunGenerationJob(steps, flags, services);
        if (steps.bFailed) {
            state.SkipWithError("the job did not write every file");
            return;
        }
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_LargeFile(benchmark::State &state)
{
    RunJob(state, 1, state.range(0), 2, TContent(state.range(1)), state.range(2) != 0);
}

void BM_SmallFiles(benchmark::State &state)
{
    RunJob(state, int(state.range(0)), 1, 1, kLetter, state.range(1) != 0);
}

} // namespace

// 256 MiB per file: zero, letter, random letters, random bytes; with and without the pause.
BENCHMARK(BM_LargeFile)
    ->ArgNames({"MiB", "content", "pause"})
    ->ArgsProduct({{256}, {kZero, kLetter, kRandomLetters, kRandomBytes}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// 2,000 files of 1 KiB, with and without the pause.
BENCHMARK(BM_SmallFiles)
    ->ArgNames({"files", "pause"})
    ->ArgsProduct({{2000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK_MAIN();
