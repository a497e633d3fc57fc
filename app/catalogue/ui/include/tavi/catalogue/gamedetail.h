// GameDetail: the panel the home page shows in place of the game list when
// a game is opened: its name, big picture, supported devices and stars, a
// big action button that follows the game's package state (start, download,
// update), Add (to My Games), Upload (always off), Editor (the game's key
// editor, when its command file exists) and the four-page description
// (DetailTab).
//
// The panel keeps its own copy of the game: the action button's status
// changes stay in it, the tabs point at it, and a reload of the catalogue
// leaves nothing dangling. Every user action goes to the home page through
// DetailAction with a copy of that copy. GUI thread only.
#pragma once

#include <tavi/catalogue/gameitem.h>
#include <tavi/catalogue/gamelistitem.h>
#include <tavi/catalogue/playerdevice.h>

#include <QString>
#include <QWidget>

#include <array>

class AppInfo;
class DetailTab;
class QLabel;
class QPushButton;
class ShellOpen;

// The panel's actions (DetailAction).
enum Detail : int {
    DT_Add = 0,
    DT_Play = 1,
    DT_Upload = 2,
    DT_Editor = 3,
    DT_Buy = 5,  // no button of the panel sends it; the home page's web store
    DT_Save_DN_Status = 6,
};

class GameDetail : public QWidget {
    Q_OBJECT

public:
    // Device icons as on the tiles (GameListItem::Device).
    static constexpr int kDeviceCount = GameListItem::kDeviceCount;
    static constexpr int kStarCount = 5;
    static constexpr int kPictureWidth = 237;
    static constexpr int kPictureHeight = 143;

    // deviceKind answers player 1's device for the pages' scripts.
    // info: the configuration the panel reads the game's folders and
    // download server from; shell is handed to the description pages.
    GameDetail(const AppInfo& info, ShellOpen& shell, QWidget* parent = nullptr,
               tavi::catalogue::DeviceKindQuery deviceKind = {});
    ~GameDetail() override;

    // Shows a copy of item; language names the command file that enables
    // Editor. An installed item waiting for an update with DownloadStatus
    // 8 gets 0 (in the caller's item too).
    void SetGameItem(GameItem& item, const QString& language);
    // Sets the action button for item's package state; item's status may
    // become 8 (installed).
    void switchExcuteStatus(GameItem& item);
    void RefreshDetailTab();
    // Shows page tab whether or not the game has a Commands page.
    void ShowDetailTab(int tab);

    const GameItem& GetGameItem() const { return m_GameItem; }

    // The parts, for the home page's tests and pictures.
    DetailTab* Tab() const { return m_pDetailTab; }
    QLabel* TitleLabel() const { return m_pTitle; }
    QLabel* PictureLabel() const { return m_pPicture; }
    QLabel* NoticeLabel() const { return m_pNotice; }
    // device: GameListItem::Device.
    QLabel* DeviceIcon(int device) const { return m_DeviceIcons.at(device); }
    QLabel* StarLabel(int i) const { return m_Stars.at(i); }
    QPushButton* AddButton() const { return m_pAdd; }
    QPushButton* ActionButton() const { return m_pAction; }
    QPushButton* UploadButton() const { return m_pUpload; }
    QPushButton* EditorButton() const { return m_pEditor; }

signals:
    void DetailAction(Detail action, GameItem& item);

public slots:
    void OnAddClicked();
    void OnPlayClicked();
    void OnUploadClicked();
    void OnEditorClicked();

private:
    void ShowPicture();
    void ShowDevices();
    void ShowStars();
    void Emit(Detail action);

    const AppInfo& m_Info;
    GameItem m_GameItem;
    DetailTab* m_pDetailTab = nullptr;

    QLabel* m_pBackground = nullptr;
    QLabel* m_pWindow = nullptr;
    QLabel* m_pHeader = nullptr;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pPicture = nullptr;
    QLabel* m_pNotice = nullptr;
    std::array<QLabel*, kDeviceCount> m_DeviceIcons{};
    std::array<QLabel*, kStarCount> m_Stars{};
    QPushButton* m_pAdd = nullptr;
    QPushButton* m_pAction = nullptr;
    QPushButton* m_pUpload = nullptr;
    QPushButton* m_pEditor = nullptr;
};
