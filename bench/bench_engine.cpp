// Throughput of the generation engine on the real file system, under Google Benchmark.
// The folder is PLENWICK_BENCH_DIR when set, else a temporary folder.

#include "engine/file_system.h"
#include "engine/generation_job.h"
#include "engine/job_settings.h"
#include "engine/number_rule.h"
#include "engine/settings_steps.h"
#include "engine/size_text.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

namespace {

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
    TJobSettings settings;
    settings.iCount = count;
    settings.sFolder = folder->path();
    settings.aSizes.iFirst = size;
    settings.aSizes.iUnitBytes = UnitMultiplier(unit);
    const TContentKind kinds[] = {TContentKind::Zero, TContentKind::Letter,
                                  TContentKind::RandomLetters, TContentKind::RandomBytes};
    settings.iContent = kinds[content];
    TSettingsSteps steps(settings, SystemFileSystem());
    TJobServices services;
    services.bPauseBeforeChunk = pause;

    qint64 bytes = 0;
    services.aOnBytesWritten = [&bytes](qint64 n) { bytes += n; };
    for (auto _ : state) {
        TJobFlags flags;
        RunGenerationJob(steps, flags, services);
        if (!steps.LastMessage().isEmpty()) {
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
