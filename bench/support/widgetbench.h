// The main of a widget benchmark: the test kit's private home, an offscreen
// application with debug lines off (pages log a few lines per row or tile),
// the configuration object, the benchmarks, then release (the driver's own
// services first, the configuration object last).
#pragma once

#include "qt_testkit.h"

#include <tavi/core/appinfo.h>

#include <QApplication>
#include <QByteArray>

#include <benchmark/benchmark.h>

#include <functional>

namespace benchsupport {

inline int RunWidgetBenchmarks(int argc, char** argv, const std::function<void()>& release = {}) {
    if (!qttest::PrepareRun()) return 2;
    qttest::PrepareWidgetApp();
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    AppInfo::GetInstance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (release) release();
    AppInfo::ReleaseInstance();
    return 0;
}

}  // namespace benchsupport
