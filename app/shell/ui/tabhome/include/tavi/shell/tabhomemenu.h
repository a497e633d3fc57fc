// TabHomeMenu: the category bar over the home page's game list. Ten title
// buttons report a click as a menu code (1 to 10); eight of them sit in two
// pages of four, the second 900 px below the first (outside the bar), and
// the arrows flip between them. New add and My favourite never move. The
// bar's only state is where the buttons are and which are visible. GUI
// thread only.
#pragma once

#include <QWidget>

#include <array>

class QLabel;
class QPushButton;
class aiTitleFunction;

class TabHomeMenu : public QWidget {
    Q_OBJECT

public:
    // The menu codes ClickEvent carries.
    enum MenuCode : int {
        Menu_Category = 1,
        Menu_MyFavory = 2,
        Menu_NewGames = 3,
        Menu_TopGames = 4,
        Menu_A2Z = 5,
        Menu_NewAdd = 6,
        Menu_Tools = 7,
        Menu_TaviGames = 8,
        Menu_WebGames = 9,
        Menu_SupportGames = 10,
    };
    static constexpr int kFirstCode = Menu_Category;
    static constexpr int kLastCode = Menu_SupportGames;
    static constexpr int kPageOffset = 900;
    static constexpr int kButtonWidth = 180;
    static constexpr int kButtonHeight = 145;

    explicit TabHomeMenu(QWidget* parent = nullptr);
    ~TabHomeMenu() override;

    // Modes of SetMenuMode: Home shows New games and hides New add; My
    // Games goes to the first page, then New add takes New games' place.
    // Any other value does nothing.
    enum MenuMode : int { Mode_Home = 1, Mode_MyGames = 2 };
    void SetMenuMode(int mode);
    // Arrows shown and enabled per on; then the arrow that leads to the
    // other page is the visible one.
    void SetArrows(bool on);
    void HideArrows();
    void ShowSecondPage();
    void SelectNewAdd();

    // The button of a menu code (null outside 1 to 10) and the arrows, for
    // the home page's tests.
    aiTitleFunction* Button(int code) const;
    QPushButton* LeftArrow() const { return m_pLeft; }
    QPushButton* RightArrow() const { return m_pRight; }
    // The second page is in view.
    bool IsSecondPage() const;

signals:
    void ClickEvent(int code);

public slots:
    void On_Category_Clicked();
    void On_MyFavory_Clicked();
    void On_NewGames_Clicked();
    void On_TopGames_Clicked();
    void On_A2Z_Clicked();
    void On_NewAdd_Clicked();
    void On_Tools_Clicked();
    void On_TaviGames_Clicked();
    void On_WebGames_Clicked();
    void On_SupportGames_Clicked();
    void On_Left_Clicked();
    void On_Right_Clicked();

private:
    void MovePaged(int dy);

    QLabel* m_pBackground = nullptr;
    QPushButton* m_pLeft = nullptr;
    QPushButton* m_pRight = nullptr;
    // Indexed by menu code - 1.
    std::array<aiTitleFunction*, kLastCode> m_Buttons{};
};
