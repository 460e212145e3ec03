// Throughput of the generation engine on the real file system, under Google Benchmark.
// The folder is PLENWICK_BENCH_DIR when set, else a temporary folder.

#include "engine/block_content.h"
#include "engine/file_hash.h"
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
#include <vector>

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

// Hashing in memory, 16 MiB at a time: the rate a manifest or a verify can reach at most.
void BM_Hash(benchmark::State &state)
{
    const THashKind kind = state.range(0) == 0 ? THashKind::Sha256 : THashKind::Xxh128;
    const QByteArray bytes(16 << 20, 'x');
    TStreamHash hash(kind);
    for (auto _ : state) {
        hash.Add(bytes.constData(), bytes.size());
        benchmark::DoNotOptimize(hash.FinishHex());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetLabel(HashKindName(kind).toStdString());
}

// Random content in blocks, 16 MiB at a time, plain, compressible and deduplicable.
void BM_BlockContent(benchmark::State &state)
{
    const TContentShape shape{.iSeed = 1,
                              .iCompressiblePercent = int(state.range(0)),
                              .iDedupePercent = int(state.range(1))};
    std::vector<char> bytes(16 << 20);
    quint64 file = 0;
    for (auto _ : state) {
        FillBlockContent(shape, file++, 0, bytes.data(), qint64(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * qint64(bytes.size()));
}

} // namespace

BENCHMARK(BM_Hash)->ArgNames({"xxh128"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_BlockContent)
    ->ArgNames({"compressible", "dedupe"})
    ->Args({0, 0})
    ->Args({50, 0})
    ->Args({0, 50})
    ->Unit(benchmark::kMillisecond);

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
