// The home page's side of the games-folder move: GamesFolderMove does the
// move; the page blocks the window while the games are copied, tells the
// user when the games were not moved or an old folder stayed, and refreshes
// the downloads after a move that changed the games folder.
#include <tavi/shell/tabhome.h>

#include <tavi/catalogue/gamesfoldermove.h>
#include <tavi/catalogue/packageinstaller.h>
#include <tavi/core/appinfo.h>
#include <tavi/ui/richtext.h>
#include <tavi/ui/tavimsgbox.h>
#include <tavi/ui/windowcodes.h>

void TabHome::MakeFolderMove() {
    using tavi::catalogue::GamesFolderMove;
    AppInfo* info = &m_Info;
    m_pFolderMove = std::make_unique<GamesFolderMove>(
        m_ItemSet, *info,
        [this](const QString& folder, qint64& bytes) { return ReadFreeSpace(folder, bytes); },
        GamesFolderMove::RecordPath(*info));
    // A game's unpack writes into the games folder: the move waits for it.
    m_pFolderMove->SetStartGate([this] {
        if (!m_pInstaller->IsBusy()) return true;
        m_pInstaller->WhenIdle([this] {
            if (m_pFolderMove) m_pFolderMove->Resume();
        });
        return false;
    });
    connect(m_pFolderMove.get(), &GamesFolderMove::CopyingChanged, this,
            [this](bool copying) { emit TabEvent(copying ? EEUI_BLOCK_APP : EEUI_UNBLOCK_APP); });
    connect(
        m_pFolderMove.get(), &GamesFolderMove::Finished, this,
        [this](GamesFolderMove::Outcome outcome, const QString& detail) {
            QString text;
            if (outcome == GamesFolderMove::Outcome::NoSpace)
                text = tr("Not enough free disk space to move the games to [%Path%]. The games stay where "
                          "they are; new games will be saved in the new folder.")
                           .replace(QStringLiteral("%Path%"), EscapeRichText(m_Info.m_GamesFolder));
            else if (outcome == GamesFolderMove::Outcome::Failed)
                text = tr("Move Game to New Path failed.") + QStringLiteral("<br>") + EscapeRichText(detail);
            else if (outcome == GamesFolderMove::Outcome::OldFolderLeft)
                text = tr("The games were moved to [%Path%], but these old folders could not be deleted and "
                          "are still there:")
                           .replace(QStringLiteral("%Path%"), EscapeRichText(m_Info.m_GamesFolder)) +
                       QStringLiteral("<br>") +
                       EscapeRichText(detail).replace(QLatin1Char('\n'), QStringLiteral("<br>"));
            if (!text.isEmpty() && m_pMsgBox) {
                // Modeless: the move's end does not wait for the user.
                MsgBoxInfo box;
                box.sText = text;
                box.iStyle = MBS_CAUTION | MBS_OK;
                box.alignment = Qt::AlignLeft | Qt::AlignVCenter;
                box.iMode = MBM_MODELESS;
                box.bAutoClose = false;
                box.bQueue = true;
                m_pMsgBox->ShowMsg(box);
            }
            if (outcome == GamesFolderMove::Outcome::Moved || outcome == GamesFolderMove::Outcome::NoSpace ||
                outcome == GamesFolderMove::Outcome::OldFolderLeft)
                On_ItemsLoaded();
        });
}
