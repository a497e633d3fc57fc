// What reaches the desktop's own handlers of URL schemes
// (QDesktopServices::openUrl, which the web engine calls by itself for an
// address of a scheme it does not show): a recorder registered for the
// given schemes while it lives.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace qttest {

class DesktopRecorder : public QObject {
    Q_OBJECT

public:
    explicit DesktopRecorder(const QStringList& schemes);
    ~DesktopRecorder() override;

    QList<QUrl> urls;

public slots:
    void Open(const QUrl& url);

private:
    QStringList m_Schemes;
};

}  // namespace qttest
