// The paired-device store's load: time per entry stays flat from 1,000 to
// 20,000 entries (one pass, names in a hash), the same with sealed PINs, and
// a store over the limit is refused without being read.
#include <tavi/core/dataprotect.h>
#include <tavi/phone/pairbooksetting.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtDebug>

#include <benchmark/benchmark.h>

namespace {

// The store writes a line per entry at debug level; the figure is the load's.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// PINs in the clear, or sealed as the program writes them.
QByteArray Store(int entries, bool sealed = false) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\r\n<Pairbook>\r\n";
    for (int i = 0; i < entries; ++i) {
        const QString pin = QString::number(1000 + i % 9000);
        out += "<iPhone name=\"phone " + QByteArray::number(i) + "\" pin=\"" +
               (sealed ? tavi::ProtectText(pin).toLatin1() : pin.toLatin1()) + "\" />\r";
    }
    return out + "</Pairbook>\r\n";
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

void BM_PairbookLoad(benchmark::State& state) {
    const auto previous = qInstallMessageHandler(Quiet);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pairbook.config"));
    const int entries = static_cast<int>(state.range(0));
    const QByteArray bytes = Store(entries, state.range(1) != 0);
    WriteFile(path, bytes);
    PairbookSetting* book = PairbookSetting::GetInstance();
    for (auto _ : state) {
        if (book->LoadSetting(path) != 0 || book->Count() != entries) state.SkipWithError("load failed");
    }
    PairbookSetting::ReleaseInstance();
    qInstallMessageHandler(previous);
    state.SetComplexityN(entries);
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["per_entry"] =
        benchmark::Counter(static_cast<double>(entries),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PairbookLoad)
    ->ArgNames({"entries", "sealed"})
    ->Args({1000, 0})
    ->Args({5000, 0})
    ->Args({10000, 0})
    ->Args({20000, 0})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
// The program's own form: every PIN sealed (the largest store read holds
// about 10,700 such entries).
BENCHMARK(BM_PairbookLoad)->ArgNames({"entries", "sealed"})->Args({10000, 1})->Unit(benchmark::kMillisecond);

// A 100 MB store: looked at, moved aside, not read.
void BM_PairbookRefused(benchmark::State& state) {
    const auto previous = qInstallMessageHandler(Quiet);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pairbook.config"));
    const QString big = dir.filePath(QStringLiteral("big"));
    WriteFile(big, Store(static_cast<int>(state.range(0) / 40)));
    PairbookSetting* book = PairbookSetting::GetInstance();
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        QFile::link(big, path);  // a link: moving it aside costs no copy
        state.ResumeTiming();
        if (book->LoadSetting(path) != -1 || book->Count() != 0) state.SkipWithError("not refused");
        state.PauseTiming();
        for (const QString& name :
             QDir(dir.path())
                 .entryList({QStringLiteral("pairbook.config.too-large*")}, QDir::Files | QDir::System))
            QFile::remove(dir.filePath(name));
        state.ResumeTiming();
    }
    PairbookSetting::ReleaseInstance();
    qInstallMessageHandler(previous);
}
BENCHMARK(BM_PairbookRefused)->Arg(100 * 1000 * 1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The sealing key in a folder of its own, not the user's.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
