// GameListItem: one tile of the game list: a game's picture (or its genre
// icon), name and genre, the devices it supports, its stars, the buttons to
// add it to My Games, play it or remove it, a badge when its program is not
// installed, and a progress bar with a message line while its package
// downloads. Two looks: home (210 x 100) and My Games (400 x 100).
//
// The tile shows a GameItem that someone else owns (the list view's copy,
// or the catalogue's entry after GameListView::SetItemGameItem) and only
// reports clicks; the owner must rebind or unbind the tile before the item
// goes. Whatever the item holds is drawn bounded: 0 to 5 stars, unknown
// genres with the default icon, texts as plain text, and no picture at all
// for a file that is missing. GUI thread only.
#pragma once

#include <tavi/catalogue/gameitem.h>

#include <QString>
#include <QWidget>

#include <array>

class QLabel;
class QProgressBar;
class QPushButton;

class AppInfo;
class GameListItem : public QWidget {
    Q_OBJECT

public:
    // Looks (SetShowStyle).
    enum ShowStyle : int { Style_Home = 0, Style_MyGames = 1 };
    // Codes of onItemEvent (GameListView passes them on unchanged).
    enum ItemEvent : int {
        Event_AddMyGame = 1,
        // No tile sends it: the download page's Play asks the home page for
        // the game's detail panel with it.
        Event_OpenDetail = 2,
        Event_RemoveMyGame = 3,
        Event_Detail = 4,  // the tile's play and detail buttons
    };
    // Device icons, in the order they are made.
    enum Device : int {
        Device_Speech,
        Device_Phone,
        Device_Joystick,
        Device_Android,
        Device_Keyboard,
        Device_Mouse
    };
    static constexpr int kDeviceCount = 6;
    static constexpr int kStarCount = 5;
    static constexpr int kHomeWidth = 210;
    static constexpr int kMyGamesWidth = 400;
    static constexpr int kHeight = 100;
    static constexpr int kPictureSide = 75;
    static constexpr int kInitialProgressMax = 10;

    // Hidden, unbound, home look.
    // info: the configuration the tile reads its game's folders from.
    explicit GameListItem(const AppInfo& info, QWidget* parent = nullptr);
    ~GameListItem() override;

    // 0 sizes the tile 210 x 100, 1 400 x 100; other values keep the size.
    void SetShowStyle(int style);
    int GetShowStyle() const { return m_ShowStyle; }

    // Binds item and lays the tile out for its look; none hides the tile.
    // A leading "%ProgramFiles%" in the item's ExePath becomes the program
    // files folder (in the item itself).
    void SetGameItem(GameItem* item);
    // Binds item without drawing anything (the list view's rebinding).
    void BindGameItem(GameItem* item) { m_pItem = item; }
    GameItem* GetGameItem() const { return m_pItem; }

    // Re-reads the bound item's texts, picture, badge and download state
    // without a new layout.
    void Refresh();
    // Normal bar style with its text, range [minimum, maximum], value 0; a
    // bound item's DownloadStatus 0 becomes 1.
    void SetBounds(int minimum, int maximum);
    // Whether the bar replaces the star row; redraws with SetProgress(0).
    void ShowProgress(bool shown);
    bool IsProgressShown() const { return m_bProgressShown; }
    void SetProgress(int value);
    // A non-empty text takes the bar's place; an empty one gives it back.
    void SetMessage(const QString& text);
    // Red bar at half its maximum, no text.
    void ShowFailure();

    // The genre icon's file name for a GameType (any case).
    static QString GenreIconName(const QString& gameType);

    // The parts, for the list view's tests and pictures.
    QLabel* NameLabel() const { return m_pNameLabel; }
    QLabel* TitleLabel() const { return m_pTitleLabel; }
    QLabel* DateLabel() const { return m_pDateLabel; }
    QLabel* TypeLabel() const { return m_pTypeLabel; }
    QLabel* DeviceIcon(int device) const { return m_DeviceIcons.at(device); }
    QLabel* LoadingIcon() const { return m_pLoadingIcon; }
    QLabel* MessageLabel() const { return m_pMessageLabel; }
    QLabel* StarLabel(int i) const { return m_Stars.at(i); }
    QProgressBar* ProgressBar() const { return m_pProgressBar; }
    QPushButton* PictureButton() const { return m_pPictureButton; }
    QPushButton* AddButton() const { return m_pAddButton; }
    QPushButton* PlayButton() const { return m_pPlayButton; }
    QPushButton* RemoveButton() const { return m_pRemoveButton; }
    QPushButton* UninstalledBadge() const { return m_pUninstalledBadge; }

signals:
    // A click, with a copy of the bound item taken at the click: a receiver
    // may rebind the tiles or replace the list's items while it handles it.
    void onItemEvent(int eType, GameItem& giItem);

public slots:
    void On_Detail_Clicked();
    void On_Play_Clicked();
    void On_Remove_Clicked();
    void On_Add_Clicked();

private:
    void LayoutHome(bool hasPictures);
    void LayoutMyGames(bool hasPictures);
    // The game's picture, else its genre icon, on the picture button; the
    // loading icon shows while the picture is missing and its package has
    // not failed.
    void ShowPicture(bool hasPictures);
    // Whether the tile opens its game: with its picture, or once its
    // picture package failed (nothing more is waited for).
    bool Opens(bool hasPictures) const;
    void PlaceDeviceIcons(int y, const std::array<int, kDeviceCount>& xs);
    void PlaceStars(int y);
    void Emit(int eType);

    const AppInfo& m_Info;
    GameItem* m_pItem = nullptr;
    int m_ShowStyle = Style_Home;
    bool m_bProgressShown = false;

    QLabel* m_pNameLabel = nullptr;
    QLabel* m_pTitleLabel = nullptr;
    QLabel* m_pDateLabel = nullptr;
    QLabel* m_pTypeLabel = nullptr;
    std::array<QLabel*, kDeviceCount> m_DeviceIcons{};
    QPushButton* m_pPictureButton = nullptr;
    QLabel* m_pLoadingIcon = nullptr;
    QPushButton* m_pUninstalledBadge = nullptr;
    std::array<QLabel*, kStarCount> m_Stars{};
    QProgressBar* m_pProgressBar = nullptr;
    QLabel* m_pMessageLabel = nullptr;
    QPushButton* m_pAddButton = nullptr;
    QPushButton* m_pPlayButton = nullptr;
    QPushButton* m_pRemoveButton = nullptr;
};
