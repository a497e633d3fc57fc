/*
 * Takes over URL schemes for an object's lifetime and appends each URL they deliver to a list.
 */
#include "qt_desktoprecorder.h"

#include <QDesktopServices>

namespace qttest {

DesktopRecorder::DesktopRecorder(const QStringList& schemes) : m_Schemes(schemes) {
    // Qt invokes the method by this string, so it must match the slot's name.
    for (const QString& scheme : m_Schemes) QDesktopServices::setUrlHandler(scheme, this, "Open");
}

DesktopRecorder::~DesktopRecorder() {
    for (const QString& scheme : m_Schemes) QDesktopServices::unsetUrlHandler(scheme);
}

void DesktopRecorder::Open(const QUrl& url) { urls << url; }

}  // namespace qttest
