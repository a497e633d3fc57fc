/*
 * Checks a downloaded version list for updates to four parts of the installation: the application,
 * its language, its OEM part and its module. SetVersionInfo must come before StartCheck, since
 * Evaluate compares the list with the versions stored there. One check runs at a time through
 * m_Requests; when its file has arrived, OnFileDownload evaluates it, emits CallUpdateProgram with
 * the installed and the offered version text, and begins the request that waited, if there is one.
 */
#include <tavi/catalogue/checkiftaviupdate.h>

#include "versionlisttext.h"

#include <tavi/catalogue/gameitem.h>
#include <tavi/core/appinfo.h>
#include <tavi/core/httpiothread.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/versiontext.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtDebug>

using namespace tavi::catalogue;

namespace {

constexpr char kTaviUpdateWho[] = "CheckIfTAVIUpdate::OnFileDownload";

}  // namespace

// Members are initialised in the order of their declaration, so m_Info has to be declared before
// m_pHttp, which is built from it.
CheckIfTAVIUpdate::CheckIfTAVIUpdate(const AppInfo& info)
    : QObject(nullptr), m_Info(info), m_pHttp(new HttpIOThread(m_Info, kTimeoutMs)) {}

CheckIfTAVIUpdate::~CheckIfTAVIUpdate() {
    delete m_pHttp;
    m_pHttp = nullptr;
}

int CheckIfTAVIUpdate::SetVersionInfo(const QString& oemVersion, const QString& modVersion,
                                      const QString& langVersion, const QString& appVersion,
                                      const QString& oemCode, const QString& module, const QString& langCode) {
    m_sOEMVersion = oemVersion;
    m_sModVersion = modVersion;
    m_sLangVersion = langVersion;
    m_sAppVersion = appVersion;
    m_sOEMCode = oemCode;
    m_sModule = module;
    m_sLangCode = langCode;
    m_bVersionInfoSet = true;
    return 0;
}

// Returns -1 when no version information has been set, and then no request is recorded. A return
// of 0 means that the check was started, joined to the running one or left waiting.
int CheckIfTAVIUpdate::StartCheck(const QString& host, const QString& remotePath, const QString& localFile,
                                  bool bShowLatest) {
    const ListRequest request{host, remotePath, localFile, bShowLatest};
    if (m_Requests.Busy()) {
        // The texts of the check under way stay: it still reads its copy.
        m_Requests.Ask(request);
        // The running request is read again after Ask, so that the flag sent with the result is
        // the one that request holds now.
        m_bShowLatest = m_Requests.Running()->showLatest;
        qDebug().noquote().nospace() << "CheckIfTAVIUpdate::StartCheck , a check is under way: this one "
                                     << (m_Requests.Waiting() ? "waits for it" : "joins it");
        return 0;
    }
    m_sLocalFile.clear();
    m_sRemotePath.clear();
    m_sHost.clear();
    if (!m_bVersionInfoSet) return -1;
    m_Requests.Ask(request);
    Begin(request);
    return 0;
}

// Also called from OnFileDownload for a waiting request, so it sets every text and the flag anew
// and makes the connection again after a success has removed it.
void CheckIfTAVIUpdate::Begin(const ListRequest& request) {
    m_sHost = request.host;
    m_sRemotePath = request.remotePath;
    m_sLocalFile = request.localFile;
    m_bShowLatest = request.showLatest;
    MakeDirIfMissing(QFileInfo(m_sLocalFile).path());
    // One connection however many checks fail: a failed one leaves it made,
    // and a second would bring a second, empty result.
    connect(m_pHttp, &HttpIOThread::FileDownload, this, &CheckIfTAVIUpdate::OnFileDownload,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    m_pHttp->DownloadFile(m_sHost, m_sRemotePath, m_sLocalFile);
}

int CheckIfTAVIUpdate::CompareVersions(const QString& a, const QString& b) {
    // The entry's own comparison has exactly these rules.
    return GameItem::CompareVersion(a, b);
}

// Returns the target version of the first line that fits, in list order and not by the highest
// version, or an empty text. A line's fields are the lowest installed version it serves, the
// target version, and as an optional fourth the codes it is limited to.
QString CheckIfTAVIUpdate::FindVersionEntry(const QString& text, const QString& key, const QString& installed,
                                            int filterKind) const {
    const QString wanted = key.toUpper();
    const AppInfo* info = &m_Info;
    for (const QString& line : VersionListLines(text)) {
        QString lineKey, value;
        if (!SplitListLine(line, lineKey, value) || lineKey.toUpper() != wanted) continue;
        const QStringList fields = value.split(QLatin1Char(','), Qt::KeepEmptyParts);
        if (fields.size() < 2) continue;
        // A line with fewer than four fields, or a blank fourth one, applies to every code.
        if ((filterKind == Filter_Language || filterKind == Filter_Partner) && fields.size() >= 4 &&
            !fields.at(3).trimmed().isEmpty()) {
            // The filters cross over: Evaluate limits the OEM entry by language and the language
            // entry by OEM code.
            const QString& code = filterKind == Filter_Language ? info->m_Language : info->m_OEMCode;
            if (!fields.at(3).contains(code, Qt::CaseSensitive)) continue;
        }
        // A text that is no version compares as "newer" against any installed
        // one and would be offered, and fetched, as an update.
        if (!IsDottedVersion(fields.at(0)) || !IsDottedVersion(fields.at(1))) {
            qDebug().noquote().nospace() << "CheckIfTAVIUpdate::FindVersionEntry , " << key
                                         << " : a version that is not dotted numbers, line skipped";
            continue;
        }
        if (CompareVersions(installed, fields.at(0)) == 1) continue;
        const int toTarget = CompareVersions(installed, fields.at(1));
        if (toTarget == 0 || toTarget == -1) continue;
        return fields.at(1);
    }
    return QString();
}

// Both texts stay empty when none of the four parts has an update.
void CheckIfTAVIUpdate::Evaluate(const QString& text, QString& current, QString& offered) const {
    current.clear();
    offered.clear();
    const QString oem = FindVersionEntry(text, QStringLiteral("OEM_") + m_sOEMCode, m_sOEMVersion, Filter_Language);
    const QString mod = FindVersionEntry(text, QStringLiteral("MOD_") + m_sModule, m_sModVersion, Filter_None);
    const QString lang =
        FindVersionEntry(text, QStringLiteral("LANG_") + m_sLangCode, m_sLangVersion, Filter_Partner);
    const QString app = FindVersionEntry(text, QStringLiteral("APP"), m_sAppVersion, Filter_None);
    if (oem.isEmpty() && mod.isEmpty() && lang.isEmpty() && app.isEmpty()) return;

    auto orInstalled = [](const QString& found, const QString& installed) {
        return found.isEmpty() ? installed : found;
    };
    // Parts without an update keep their installed version, so the offered text is always
    // complete. If only the module has one, the two texts differ in their last part alone. Both
    // must join the parts in the same order: application, language, OEM, module.
    offered = (app.trimmed().isEmpty() ? m_sAppVersion : app) +
              NumberToLetters(orInstalled(lang, m_sLangVersion)) +
              NumberToLetters(orInstalled(oem, m_sOEMVersion)) + NumberToLetters(orInstalled(mod, m_sModVersion));
    current = m_sAppVersion + NumberToLetters(m_sLangVersion) + NumberToLetters(m_sOEMVersion) +
              NumberToLetters(m_sModVersion);
}

// After a successful download the signal goes out even when nothing is offered, with two empty
// texts; a failure emits nothing.
void CheckIfTAVIUpdate::OnFileDownload(bool bOK) {
    if (!bOK) {
        qDebug().noquote().nospace() << kTaviUpdateWho << " , download failed";
        if (QFile::exists(m_sLocalFile)) QFile::remove(m_sLocalFile);
    } else {
        disconnect(m_pHttp, &HttpIOThread::FileDownload, this, &CheckIfTAVIUpdate::OnFileDownload);
        QString text;
        ReadVersionListFile(m_sLocalFile, text, kTaviUpdateWho);
        QFile::remove(m_sLocalFile);
        LogLinesWithoutOneEquals(VersionListLines(text), kTaviUpdateWho);
        QString current, offered;
        Evaluate(text, current, offered);
        // The check still counts as running here, so a directly connected slot that calls
        // StartCheck has its request joined or left waiting, and Next picks up a waiting one
        // below.
        emit CallUpdateProgram(current, offered, m_bShowLatest);
    }
    if (const std::optional<ListRequest> next = m_Requests.Next()) Begin(*next);
}
