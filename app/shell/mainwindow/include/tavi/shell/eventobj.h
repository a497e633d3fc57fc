// EventObj: the promotional event rotator of the main window. It reads the
// event list that ships in the program folder ("ADS/event/TaviEvent.dat"),
// keeps the events whose date window holds today and plays them in a loop,
// each for its own seconds, announcing every change with change_event. A
// click on the event button opens the current event's link through the
// shell-open layer. GUI thread only.
#pragma once

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// One event of the list.
class EventItem {
public:
    QString GetPicture() const { return m_sPicture; }
    QString GetLink() const { return m_sLink; }
    QDate GetStartDate() const { return m_StartDate; }
    QDate GetEndDate() const { return m_EndDate; }
    int GetSeconds() const { return m_iSeconds; }

    QString m_sPicture;
    QString m_sLink;
    QDate m_StartDate;
    QDate m_EndDate;
    int m_iSeconds = 60;
};

class AppInfo;
class ShellOpen;

class EventObj : public QObject {
    Q_OBJECT

public:
    // info: the account service's host for relative links; shell opens them.
    EventObj(const AppInfo& info, ShellOpen& shell, QObject* parent = nullptr);
    ~EventObj() override;

    // Appends the events of the list at sPath that are shown today; true
    // when the list then holds at least one event.
    bool ImportData(const QString& sPath);
    // Shows the first event and, with more than one, starts the rotation.
    void Start();

    const QList<EventItem>& Items() const { return m_Items; }
    int Count() const { return static_cast<int>(m_Items.size()); }
    // The event at index; an empty event when out of range.
    EventItem ItemAt(int index) const;
    int NextIndex() const { return m_iIndex; }
    QTimer* PlayTimer() const { return m_pTimer; }
    // Today's date for the date windows; tests pin it.
    void SetTodaySource(std::function<QDate()> today) { m_Today = std::move(today); }
    // The link a click on the event at index opens; empty for none.
    QString LinkTarget(int index) const;

signals:
    void change_event(int index);

public slots:
    void On_playTimer();
    void On_btnClicked();

private:
    const AppInfo& m_Info;
    ShellOpen& m_Shell;
    QList<EventItem> m_Items;
    QTimer* m_pTimer = nullptr;
    int m_iIndex = 0;
    std::function<QDate()> m_Today;
};
