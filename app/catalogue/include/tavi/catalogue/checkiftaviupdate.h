// CheckIfTAVIUpdate: whether the update server publishes a newer program,
// language pack, partner pack or module pack. It downloads the program
// version list "VersionLog.txt" (the list the updater reads) with an HTTP
// worker of its own and looks up one entry per kind:
//   KEY = FROM , TO [ , DATE [ , FILTER ] ]
// with the keys "APP", "LANG_" + language, "OEM_" + partner code and
// "MOD_" + module kind. FROM and TO must be dotted numbers (IsDottedVersion);
// a line with any other text there is skipped and logged. It differs from
// the updater's reader: a line counts only with exactly one "=", parts
// compare as signed numbers (a part that is no whole number, such as the
// "V1" of the built-in "V1.0.0.6091", is 0), dates are never read (the
// first line that applies decides), and a filter applies to partner and
// language lines only.
//
// The result is CallUpdateProgram with two texts, the installed combination
// and the offered one: the program version followed by NumberToLetters of
// the language, partner and module pack versions; both empty when nothing
// newer is published. A failed download deletes the local copy and emits
// nothing. A check asked for while one is under way joins it or waits for
// its end (ListRequests), so each list is read whole. GUI thread only.
#pragma once

#include <tavi/catalogue/listrequests.h>

#include <QObject>
#include <QString>

class AppInfo;
class HttpIOThread;

class CheckIfTAVIUpdate : public QObject {
    Q_OBJECT

public:
    static constexpr int kTimeoutMs = 60000;
    // Filter kinds of FindVersionEntry.
    enum FilterKind : int {
        Filter_None = 0,
        Filter_Language = 1,  // AppInfo's m_Language must occur in the fourth field
        Filter_Partner = 2,   // AppInfo's m_OEMCode must occur in the fourth field
    };

    // info: the configuration whose language and partner code the filters
    // read at each check.
    explicit CheckIfTAVIUpdate(const AppInfo& info);
    ~CheckIfTAVIUpdate() override;
    CheckIfTAVIUpdate(const CheckIfTAVIUpdate&) = delete;
    CheckIfTAVIUpdate& operator=(const CheckIfTAVIUpdate&) = delete;

    // The installed versions, partner code, module kind ("x64" or "x86") and
    // language code the next checks compare with; always 0.
    int SetVersionInfo(const QString& oemVersion, const QString& modVersion, const QString& langVersion,
                       const QString& appVersion, const QString& oemCode, const QString& module,
                       const QString& langCode);
    // Fetches remotePath from host into localFile (its folder is made when
    // missing) and returns 0; -1, with nothing fetched, before any
    // SetVersionInfo. The answer is read from the event loop. While a check
    // is under way the new one joins it (the same list) or waits for it.
    int StartCheck(const QString& host, const QString& remotePath, const QString& localFile,
                   bool bShowLatest = false);

    // The TO field, as written, of the first line of text whose key is key
    // (any case) that passes the filter, holds dotted numbers in FROM and TO,
    // and whose range starts at or before installed and ends after it;
    // empty when none.
    QString FindVersionEntry(const QString& text, const QString& key, const QString& installed,
                             int filterKind) const;
    // 0 when equal, -1 when a is greater, 1 when a is smaller or the two
    // have different numbers of "."-separated parts.
    static int CompareVersions(const QString& a, const QString& b);
    // From StartCheck until its answer, and that of any check that waited
    // for it, was read (or its failure handled).
    bool IsChecking() const { return m_Requests.Busy(); }
    // The two texts of CallUpdateProgram for a list's text.
    void Evaluate(const QString& text, QString& current, QString& offered) const;

signals:
    // Two empty texts: nothing newer is published.
    void CallUpdateProgram(QString sCurVersion, QString sNewVeriosn, bool bShowLatest = false);

private slots:
    void OnFileDownload(bool bOK);

private:
    // Starts the download of the request under way.
    void Begin(const tavi::catalogue::ListRequest& request);

    const AppInfo& m_Info;
    bool m_bVersionInfoSet = false;
    bool m_bShowLatest = false;
    QString m_sOEMVersion;
    QString m_sModVersion;
    QString m_sLangVersion;
    QString m_sAppVersion;
    QString m_sOEMCode;
    QString m_sModule;
    QString m_sLangCode;
    HttpIOThread* m_pHttp = nullptr;
    QString m_sLocalFile;
    QString m_sRemotePath;
    QString m_sHost;
    tavi::catalogue::ListRequests m_Requests;
};
