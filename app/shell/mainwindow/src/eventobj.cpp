/*
 * Turns a tab-separated list into the events shown today and steps through them with a timer.
 * ImportData fills m_Items, Start announces the first event, and after that On_playTimer announces
 * the next one and sets the timer to that event's own length. m_iIndex holds the event that comes
 * next, so a click looks one place back for the one on show. Receivers must be connected before
 * Start, which emits change_event at once.
 */
#include <tavi/shell/eventobj.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/shellopen.h>

#include <QFile>
#include <QTimer>
#include <QtDebug>

namespace {

constexpr const char* kDateFormat = "yyyy/MM/dd";

}  // namespace

EventObj::EventObj(const AppInfo& info, ShellOpen& shell, QObject* parent)
    : QObject(parent), m_Info(info), m_Shell(shell), m_Today([] { return QDate::currentDate(); }) {
    // The timer has no parent, so the destructor has to delete it.
    m_pTimer = new QTimer();
    connect(m_pTimer, &QTimer::timeout, this, &EventObj::On_playTimer, Qt::DirectConnection);
}

EventObj::~EventObj() {
    m_pTimer->stop();
    delete m_pTimer;
    m_pTimer = nullptr;
}

bool EventObj::ImportData(const QString& sPath) {
    if (sPath.isEmpty()) return false;
    const QDate today = m_Today();
    QString text;
    QFile file(sPath);
    if (file.exists() && file.open(QIODevice::ReadOnly)) {
        text = QString::fromUtf8(file.readAll());
        file.close();
    }
    if (!text.trimmed().isEmpty()) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        qDebug().noquote() << "EventObj::ImportData"
                           << "EventList count:" << lines.size();
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1Char('#'))) continue;
            const QStringList fields = line.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
            qDebug().noquote() << "EventObj::ImportData"
                               << "ItemList value Count:" << fields.size();
            // Picture and seconds are required; the dates and the link may be left off the end of
            // a line.
            if (fields.size() <= 1) continue;
            EventItem item;
            item.m_sPicture = fields.at(0);
            bool ok = false;
            const int seconds = fields.at(1).toInt(&ok, 10);
            item.m_iSeconds = ok ? seconds : 0;
            // A first day that does not parse sets no lower limit; a last
            // day that does not parse hides the event.
            item.m_StartDate = fields.size() > 2 ? QDate::fromString(fields.at(2), QLatin1String(kDateFormat))
                                                 : QDate(2000, 1, 1);
            item.m_EndDate = fields.size() > 3 ? QDate::fromString(fields.at(3), QLatin1String(kDateFormat))
                                               : QDate(2100, 12, 31);
            if (fields.size() > 4) item.m_sLink = fields.at(4);
            qDebug().noquote() << "EventObj::ImportData"
                               << "StartTime:" << item.m_StartDate.toString(Qt::ISODate)
                               << "EndTime:" << item.m_EndDate.toString(Qt::ISODate)
                               << "NowTime:" << today.toString(Qt::ISODate);
            // Both ends count: a window from 2024/03/01 to 2024/03/10 holds the 1st and the 10th,
            // but not the 11th.
            const bool afterStart = !item.m_StartDate.isValid() || item.m_StartDate <= today;
            const bool beforeEnd = item.m_EndDate.isValid() && today <= item.m_EndDate;
            if (afterStart && beforeEnd) m_Items.append(item);
        }
    }
    qDebug().noquote() << "EventObj::ImportData"
                       << "EventItem Count:" << m_Items.size();
    return !m_Items.isEmpty();
}

void EventObj::Start() {
    m_iIndex = 0;
    if (m_Items.isEmpty()) return;
    emit change_event(0);
    if (m_Items.size() == 1) return;
    m_pTimer->start(m_Items.at(0).m_iSeconds * 1000);
    m_iIndex = 1;
}

void EventObj::On_playTimer() {
    m_pTimer->stop();
    if (m_Items.isEmpty()) return;
    // With three events m_iIndex runs 1, 2, 3; at 3 it is past the end and wraps to 0, so the
    // first event follows the last.
    if (m_iIndex < 0 || m_iIndex >= m_Items.size()) m_iIndex = 0;
    emit change_event(m_iIndex);
    m_pTimer->start(m_Items.at(m_iIndex).m_iSeconds * 1000);
    ++m_iIndex;
}

EventItem EventObj::ItemAt(int index) const {
    return index >= 0 && index < m_Items.size() ? m_Items.at(index) : EventItem();
}

QString EventObj::LinkTarget(int index) const {
    const QString link = ItemAt(index).m_sLink;
    if (link.isEmpty() || link.contains(QLatin1String("http://"))) return link;
    // A relative link names a page of the account web service.
    return QStringLiteral("http://") + m_Info.m_ServerHost + QLatin1Char('/') + link;
}

void EventObj::On_btnClicked() {
    if (m_Items.isEmpty()) return;
    // m_iIndex is already one ahead: with three events, 3 means that event 2 is on show. A single
    // event never moves the index from 0, hence its own case.
    int current = m_iIndex - 1;
    if (m_Items.size() == 1) current = 0;
    if (current < 0 || current >= m_Items.size()) current = static_cast<int>(m_Items.size()) - 1;
    const QString target = LinkTarget(current);
    if (target.isEmpty()) return;
    if (!m_Shell.OpenLink(target))
        qDebug().noquote() << "EventObj::On_btnClicked , link refused:" << LoggableLink(target);
}
