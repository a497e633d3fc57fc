// Scrambler and fingerprint throughput in bytes of input per second.
#include <tavi/core/coreconstants.h>
#include <tavi/core/digest.h>
#include <tavi/core/scrambler.h>

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Measures scrambling and unscrambling of text in memory and through files, and the fingerprint of
// a file. Inputs are built from fixed seeds before the timed loop, so runs are comparable and the
// setup is not counted. The text holds units from 1 to 0xD7FF, which leaves out the null character
// and the surrogates, so each unit is a complete character.
QString RandomText(qsizetype units) {
    std::mt19937 gen(1234);
    std::uniform_int_distribution<int> d(1, 0xD7FF);
    QString t(units, Qt::Uninitialized);
    for (QChar& c : t) c = QChar(static_cast<char16_t>(d(gen)));
    return t;
}

void BM_ScrambleText(benchmark::State& state) {
    const QString text = RandomText(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(ScrambleText(tavi::kScrambleKey, text));
    // The argument counts UTF-16 units of two bytes each: 64 units are 128 bytes, 1 << 20 units
    // are 2 MiB per iteration.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_ScrambleText)->Arg(64)->Arg(1 << 20);

void BM_UnscrambleText(benchmark::State& state) {
    const QString text = RandomText(state.range(0));
    // Scrambled once outside the loop, so only the way back is timed.
    const QString scrambled = ScrambleText(tavi::kScrambleKey, text);
    for (auto _ : state) benchmark::DoNotOptimize(UnscrambleText(tavi::kScrambleKey, scrambled));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_UnscrambleText)->Arg(64)->Arg(1 << 20);

void BM_WriteScrambledFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.dat"));
    const QString text = RandomText(state.range(0));
    // Each iteration writes the same path again, so all but the first find the file already there.
    for (auto _ : state) benchmark::DoNotOptimize(WriteScrambledFile(tavi::kScrambleKey, path, text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_WriteScrambledFile)->Arg(1 << 20);

void BM_ReadScrambledFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.dat"));
    const QString text = RandomText(state.range(0));
    WriteScrambledFile(tavi::kScrambleKey, path, text);
    for (auto _ : state) benchmark::DoNotOptimize(ReadScrambledFile(tavi::kScrambleKey, path));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_ReadScrambledFile)->Arg(1 << 20);

void BM_FileHashCode(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("module.so"));
    // Here the argument is in bytes: 64 KiB and 8 MiB.
    QByteArray data(state.range(0), Qt::Uninitialized);
    std::mt19937 gen(99);
    for (char& c : data) c = static_cast<char>(gen());
    QFile f(path);
    // A short write would make the byte rate wrong, so it ends the benchmark with an error.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
        state.SkipWithError("cannot write the input file");
        return;
    }
    // Closing flushes QFile's buffer; the function opens the file by path and could otherwise miss
    // the end of it.
    f.close();
    char out[tavi::kFileHashCodeSize];
    for (auto _ : state) {
        // utf16() gives a null-terminated string, and path has to outlive the call because the
        // pointer refers to its data.
        GetFileHashCode(reinterpret_cast<const char16_t*>(path.utf16()), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_FileHashCode)->Arg(64 << 10)->Arg(8 << 20);

}  // namespace

BENCHMARK_MAIN();
