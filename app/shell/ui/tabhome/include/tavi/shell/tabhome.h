// TabHome: the home page, the one widget on the right of the main window
// that holds every other page. This is its frame as the main window drives
// it: page switching, the language, the update check, the status line,
// exit preparation and the prompt queries, and the two signals it sends
// the main window. The pages themselves (game lists, phone, help, account,
// downloads) are filled in by the parts that build them; until then it
// shows its background and remembers what it was asked.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

class TabHome : public QWidget {
    Q_OBJECT

public:
    explicit TabHome(QWidget* parent = nullptr);
    ~TabHome() override;

    // Shows the page with that number (HomePageNumber).
    void ShowPage(int iPage);
    // Keeps the language code for the catalogue.
    void setLanguage(const QString& sLanguage);
    // The program and game update check; bAsked: the user asked for it.
    void StartUpdateCheck(bool bAsked);
    void SetStatusText(const QString& sText);
    // Waits until the download queue is idle (100 waits of 100 ms at
    // most); the last answer.
    bool PrepareExit();
    // Closes the pre-game dialog and the message box; false when a box
    // that must stay is up.
    bool ClosePopups();
    // The phone page's PIN dialog or message is open.
    bool IsPhonePromptVisible() const;
    bool ClosePhonePrompt();
    // A game runs or the phone page is busy.
    bool IsBusy() const { return m_bBusy; }
    bool IsLoggedIn() const;
    void SetUserNameLabel(const QString& sName);
    // The menu bar marks the entry with this menu code.
    void MarkMenuEntry(int iCode);

    // What the frame was asked, for the pages that come and for tests.
    int CurrentPage() const { return m_iShownPage; }
    QString Language() const { return m_sLanguage; }
    QString StatusText() const { return m_sStatusText; }
    int UpdateChecks() const { return m_iUpdateChecks; }
    bool LastUpdateCheckAsked() const { return m_bShowLatest; }
    int MarkedMenuEntry() const { return m_iMarkedMenu; }
    int LastMenuEvent() const { return m_iLastMenuEvent; }
    QLabel* UserNameLabel() const { return m_pUserName; }

signals:
    // Asks the main window for a tab change or its overlay (codes 1 to 14).
    void TabEvent(int iCode);
    // Asks the main window to end the program.
    void TAVIExit(bool bFlag);

public slots:
    void On_MenuEvent(int iCode);

private:
    QLabel* m_pBackground = nullptr;
    QLabel* m_pUserName = nullptr;
    QPushButton* m_pStatusLine = nullptr;
    QString m_sLanguage;
    QString m_sStatusText;
    int m_iShownPage = 0;
    int m_iUpdateChecks = 0;
    int m_iMarkedMenu = 0;
    int m_iLastMenuEvent = 0;
    bool m_bShowLatest = false;
    bool m_bBusy = false;
};
