// The virtual joystick's pipe through the real client, server and
// simulated joystick: a command 2 round trip, command 1 throughput (a
// command 2 at the end of each batch makes sure the server has handled
// every report), and Connect plus Disconnect. Runs in a private runtime
// folder on the simulated bus.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include <padway/padlane.h>

namespace {

const unsigned char kReport[8] = {0, 127, 127, 127, 127, 0, 0, 0};

void BM_OutputReportRoundTrip(benchmark::State& state) {
    PADLANE lane;
    if (lane.Connect(u"Padkeep") != 0) {
        state.SkipWithError("Connect failed");
        return;
    }
    unsigned char out[8];
    long length = 0;
    for (auto _ : state) {
        if (lane.ReadOutputReport(out, &length) != 0) {
            state.SkipWithError("ReadOutputReport failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OutputReportRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_InputReportThroughput(benchmark::State& state) {
    PADLANE lane;
    if (lane.Connect(u"Padkeep") != 0) {
        state.SkipWithError("Connect failed");
        return;
    }
    const int batch = static_cast<int>(state.range(0));
    unsigned char report[8];
    std::copy(kReport, kReport + 8, report);
    unsigned char out[8];
    long length = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            report[1] = static_cast<unsigned char>(i);
            if (lane.WriteInputReport(report, 8) != 0) state.SkipWithError("WriteInputReport failed");
        }
        lane.ReadOutputReport(out, &length);  // the server has caught up
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_InputReportThroughput)
    ->Arg(1)
    ->Arg(100)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_ConnectDisconnect(benchmark::State& state) {
    for (auto _ : state) {
        PADLANE lane;
        if (lane.Connect(u"Padkeep") != 0) {
            state.SkipWithError("Connect failed");
            break;
        }
        lane.Disconnect();
    }
}
BENCHMARK(BM_ConnectDisconnect)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    char tmpl[] = "/tmp/padway-bench-XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    if (dir == nullptr) return 1;
    ::setenv("XDG_RUNTIME_DIR", dir, 1);
    ::setenv("TAVI_PADFORGE_BACKEND", "sim", 1);
    ::setenv("TAVI_LOG", "padforge=warn,info", 0);  // no per-connect lines in the figures
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
