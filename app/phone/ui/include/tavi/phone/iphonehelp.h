// iPhoneHelp: the help page of the home page. Five topic buttons (welcome,
// connection guide, connection wizard, trouble shooting, game manuals)
// above four explanation panels (TitleHelp), one per game category of the
// menu bar. A topic either asks the home page for an action
// (iSettingStatus, with the phone page's codes) or acts itself: the
// welcome page, or the game manuals through the shell-open layer. Hovering
// a topic shows its help text as the tooltip. The settings (the user status
// a topic sets, the language and the manuals' download pages) and the
// shell-open layer are handed in and outlive the page; so does the main
// window's box line, in which the welcome page takes its turn. GUI thread
// only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>

class AppInfo;
class QButtonGroup;
class QGroupBox;
class QPushButton;
class ShellOpen;
class TAVIMsgBox;

namespace tavi::ui {
class BoxLine;
}

// One explanation panel: a picture and, right of it, a wrapped text.
class TitleHelp : public QLabel {
    Q_OBJECT

public:
    explicit TitleHelp(QWidget* parent = nullptr);
    void SetPicture(const QString& sPicture);
    void SetText(const QString& sText);
    QLabel* PictureLabel() const { return m_pPicture; }
    QLabel* TextLabel() const { return m_pText; }

private:
    QLabel* m_pPicture = nullptr;
    QLabel* m_pText = nullptr;
};

class iPhoneHelp : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 870;
    static constexpr int kHeight = 416;

    // boxes: the main window's line (none: the welcome page shows on its own).
    iPhoneHelp(AppInfo& info, ShellOpen& shell, QWidget* parent = nullptr,
               tavi::ui::BoxLine* boxes = nullptr);
    ~iPhoneHelp() override;

    // Opens both game manuals of the program's "doc" folder; when either
    // cannot be opened, a download page instead (a PDF reader's when both
    // files are there, else the maker's manual page). True when both
    // manuals opened. The pages' addresses and the language come from
    // info. programFolder: the program folder when empty.
    static bool OpenGameManual(const AppInfo& info, ShellOpen& shell,
                               const QString& programFolder = QString());
    // The help text of topic 1 to 5; empty for any other.
    static QString HelpText(int iTopic);

    QPushButton* TopicButton(int id) const;
    TitleHelp* Panel(int i) const { return m_Panels.at(static_cast<size_t>(i)); }

signals:
    // Requests to the home page, with the phone page's codes.
    void iSettingStatus(int iStatus);

public slots:
    void On_ButtonClicked(int id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppInfo& m_Info;
    ShellOpen& m_Shell;
    QLabel* m_pFrame = nullptr;
    QLabel* m_pSmallPic = nullptr;
    QGroupBox* m_pHelpBox = nullptr;
    QButtonGroup* m_pGroup = nullptr;
    QLabel* m_pBigPic = nullptr;
    std::array<TitleHelp*, 4> m_Panels{};
    // Held guarded: the shared box may end before this page.
    QPointer<TAVIMsgBox> m_pMsgBox;
    QPointer<tavi::ui::BoxLine> m_pBoxes;
};
