/*
 * Keeps a bounded list of timestamped messages and shows it as an HTML page. Add stores each
 * message as finished table cells; Open has WritePage build and save the page, then passes its
 * path to the shell layer. An empty path is how WritePage reports both an empty log and a failed
 * write.
 */
#include <tavi/phone/statuslog.h>

#include <tavi/core/pathutil.h>
#include <tavi/core/shellopen.h>
#include <tavi/ui/richtext.h>

#include <QDateTime>
#include <QSaveFile>
#include <QtDebug>

namespace tavi::phone {

// The oldest rows go before the new one is added, which keeps the list within kRows. The text is
// escaped here, so BuildPage can insert rows unchanged.
void StatusLog::Add(const QString& text) {
    while (m_Rows.size() >= kRows) m_Rows.removeFirst();
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    m_Rows.append(QStringLiteral("<td widht=\"185\" align=\"left\" valign=\"top\" class=\"style6\">") + time +
                  QStringLiteral(" </td><td width=\"761\" align=\"left\" valign=\"top\" class=\"style6\">") +
                  EscapeRichText(text) + QStringLiteral("</td>"));
}

// Replaces whatever page held and returns the row count. The frame is built even for an empty log,
// so callers must test the count, as WritePage does.
int StatusLog::BuildPage(QString& page) const {
    page = QStringLiteral(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\">"
        "<HEAD><TITLE>Log Viewer</TITLE>"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />"
        "<style type=\"text/css\"><!--.style1{font-size: 6px}\r\n.style6{font-size: 14px} --></style>"
        "</HEAD><BODY WIDTH='100%'>"
        "<TABLE WIDTH=\"950\" height=\"621\" border=\"0\">"
        "<tr><td height=\"343\" valign=\"top\" background=\"MsgLog_circle.png\" class=\"style1\">"
        "<img src=\"MsgLogLogo.png\" /><img src=\"MsgLogViewer.png\" /><br />"
        "<img src=\"MsgLog_white.png\" height=\"5\" /><br />"
        "<TABLE border=\"0\">"
        "<tr><td height=\"27\" colspan=\"2\" valign=\"top\" class=\"style6\">"
        "<img src=\"MsgLogLine.png\" width=\"950\" height=\"30\" /></td></tr>");
    for (const QString& row : m_Rows) page += QStringLiteral("<tr>") + row + QStringLiteral("</tr>");
    page += QStringLiteral("</TABLE></TABLE></BODY></HTML>");
    return static_cast<int>(m_Rows.size());
}

QString StatusLog::Folder() const {
    return m_sFolder.isEmpty() ? JoinPath(GetAppDataPath(), QStringLiteral("TAVI")) : m_sFolder;
}

QString StatusLog::WritePage() const {
    QString page;
    if (BuildPage(page) <= 0) return QString();
    // The folder must exist before the open below, because QSaveFile creates no directories.
    const QString folder = Folder();
    MakeDirIfMissing(folder);
    const QString path = JoinPath(folder, QStringLiteral("iPhoneStatus.html"));
    // Written whole, then renamed over the old page.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "TabHome::WriteStatusPage , can't open" << path << file.errorString();
        return QString();
    }
    // UTF-8 matches the charset declared in the page's head.
    file.write(page.toUtf8());
    file.write("\n");
    // The writes above go unchecked because QSaveFile remembers a write error and makes commit
    // fail; the earlier page then stays in place.
    if (!file.commit()) {
        qDebug() << "TabHome::WriteStatusPage , can't write" << path << file.errorString();
        return QString();
    }
    return path;
}

// True means the page was written and handed to the shell layer, not that a viewer opened.
bool StatusLog::Open(ShellOpen& shell) const {
    const QString path = WritePage();
    if (path.isEmpty()) return false;
    // The page lives in the data folder, outside the program folder that
    // the shell layer allows by default.
    shell.OpenLink(path, Folder());
    return true;
}

}  // namespace tavi::phone
