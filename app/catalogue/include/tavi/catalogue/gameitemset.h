// GameItemSet: the catalogue of games of one language and the stored login.
//
// Both live in the catalogue file "MyGame_<language>.txt" in the games
// folder, a scrambled text with a first part of KEY=VALUE lines ([CONFIG]:
// update time, program-update address, stored login) and a game table
// ([DATA]: a header of column names, then one tab-separated row per game).
// The Home lists of the download servers have the same form and are read by
// the same reader, which then merges them by GameID instead of replacing
// the catalogue.
//
// The games are held by value in GameItems; appending never moves an entry,
// so references into the list stay valid until the list is emptied (a new
// Open of the catalogue file). GUI thread only.
#pragma once

#include <tavi/catalogue/gameitem.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>

class GameItemSet : public QObject {
    Q_OBJECT

public:
    GameItemSet();
    ~GameItemSet() override;

    GameItemSet(const GameItemSet&) = delete;
    GameItemSet& operator=(const GameItemSet&) = delete;

    // Writes the catalogue to sPath (empty: GetCatalogueFilePath()). The text
    // goes whole to sPath + "___.bak", which is then renamed over the file,
    // so a failed write or a crash leaves the previous file as it was.
    // Nothing is written while m_bAutoLoginButInternetError is set or when
    // there is no path (no language). A save asked for while another runs
    // (from the events it lets through) follows that save, with the content
    // current then. True when the file was replaced.
    bool Save(const QString& sPath = QString());
    // Empty sPath: empties GameItems and reads the catalogue file of
    // m_sLanguage. Otherwise reads the Home list at sPath and merges it into
    // GameItems by GameID. A missing or unreadable file reads as empty.
    // Rows with fewer than 10 cells or a GameID that fails IsSafeGameId are
    // skipped. Always true.
    bool Open(const QString& sPath = QString());

    // m_GamesPath + "MyGame_" + m_sLanguage + ".txt"; empty for a blank
    // language.
    QString GetCatalogueFilePath() const;
    // m_DownloadPath + "Home_" + m_sLanguage + ".txt"; empty for a blank
    // language.
    QString GetHomeListLocalPath() const;
    // m_ServerFolder + "/Home_" + m_sLanguage + ".txt". A blank m_sLanguage
    // is first set to AppInfo's m_Language, or "enu" when that is empty too.
    QString GetHomeListServerPath();
    // "Serverlist_<language>.txt" in the program folder, else
    // "Serverlist.txt" there, else empty; the path found is logged.
    QString GetServerListPath() const;

    // The stored form of a password ("v1:" sealed by the protect layer);
    // empty when it cannot be sealed (the password is never stored in clear).
    static QString ProtectStoredPassword(const QString& password);
    // The password of a stored value; a value that does not unseal (another
    // user's or machine's, or a password stored in clear by an earlier
    // version) is taken as the password itself.
    static QString UnprotectStoredPassword(const QString& stored);

    std::deque<GameItem> GameItems;
    QString m_UpdateTime;
    bool m_bAutoLogin = false;  // read from the file; the writer uses AppInfo's m_AutoLogin
    QString m_LoginUserID;
    QString m_LoginPassword;  // in clear in memory only
    QString m_LoginFirstName;
    QString m_LoginLastName;
    // Set when an account request got no usable reply: saves are suspended
    // so that the stored catalogue is not replaced by one not brought up to
    // date.
    bool m_bAutoLoginButInternetError = false;
    QString m_sLanguage;

private:
    QString BuildText() const;
    bool SaveOnce(const QString& sPath);
    void ReadConfigLine(const QString& line);
    // The merge rule of a Home list row.
    void MergeHomeItem(const GameItem& row);

    bool m_bSaving = false;
    QStringList m_PendingSaves;  // paths asked for while a save ran
};
