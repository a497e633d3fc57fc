// Shared by the core tests: the private folder that stands in for the
// user's home, set up by the test main before anything reads the XDG paths.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include "qt_testhome.h"

namespace coretest {

// $HOME of the test run; XDG_DATA_HOME and XDG_CONFIG_HOME lie inside it.
using testhome::ConfigHome;
using testhome::DataHome;
using testhome::Home;

inline QString Fixture(const char* name) {
    return QStringLiteral(TAVI_CORE_FIXTURES "/") + QString::fromLatin1(name);
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace coretest
