// UpdateOffers: what the home page does with the answers of the two update
// checks. The program check's answer becomes an offer shown from a timer:
// it waits while the set-up wizard is open (dropped then), retries while
// the message box is busy or a box before it in the boxes' line is due,
// and an accepted offer starts the updater Freshet beside the program. The
// game check's answer marks the games that have a newer version and hands
// them to the download page.
//
// The home page keeps its busy flag: an offer tick sets it and, while the
// box is not free, leaves it set until the offer shows, is dropped or is
// found empty. GUI thread only.
#pragma once

#include <tavi/ui/busystate.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class AppInfo;
class CheckIfTAVIGameUpdate;
class CheckIfTAVIUpdate;
class DownloadManager;
class GameItemSet;
class QTimer;
class ShellOpen;

namespace tavi::ui {
class BoxLine;
}

namespace tavi::catalogue {

// When an offer is shown after it came.
struct UpdateOfferTimings {
    int firstMs = 1000;  // the first offer
    int againMs = 5000;  // an offer that came while one was waiting
};

class UpdateOffers : public QObject {
    Q_OBJECT

public:
    // shell starts the updater; busy: the page's busy state; boxes: the line
    // the offer waits its turn in (none: it waits only for the message box).
    UpdateOffers(AppInfo& info, ShellOpen& shell, GameItemSet& catalogue, CheckIfTAVIUpdate& programCheck,
                 CheckIfTAVIGameUpdate& gameCheck, tavi::ui::BusyState& busy, UpdateOfferTimings timings,
                 tavi::ui::BoxLine* boxes, QObject* parent = nullptr);
    // Gives the offer's place in the line up.
    ~UpdateOffers() override;
    UpdateOffers(const UpdateOffers&) = delete;
    UpdateOffers& operator=(const UpdateOffers&) = delete;

    // Whether the set-up wizard is open.
    void SetWizardCheck(std::function<bool()> check) { m_WizardOpen = std::move(check); }
    // The updater an accepted offer starts; empty: Freshet beside the program.
    void SetUpdaterProgram(const QString& sPath) { m_sUpdaterProgram = sPath; }

    // Starts the program check; asked: the user asked for it (a check that
    // finds nothing says so).
    void StartCheck(bool asked, const QString& sLanguage);
    // The program check's answer: both texts empty when nothing is newer.
    void Offer(const QString& sCurVersion, const QString& sNewVersion);
    // The offer timer's tick.
    void Tick();
    // The game check's answer: the games' update flags; the games with a
    // newer version go to page (when there is one).
    void MarkGameUpdates(DownloadManager* page);

    // Offer attempts so far (the offer shown or tried while the box was busy).
    int OfferCount() const { return m_iUpdateOfferCount; }
    // The timer that shows the offer (the page connects its tick slot).
    QTimer* OfferTimer() const { return m_pTimer; }
    // Always an absolute path: never the current folder or PATH.
    QString UpdaterProgram() const;
    // Starts the updater, at most three tries; false when none worked.
    bool StartUpdater();

signals:
    // A text for the page's status line ("Check Finished.").
    void StatusText(QString sText);

private:
    void LeaveOfferPlace();
    bool WizardOpen() const { return m_WizardOpen && m_WizardOpen(); }

    AppInfo& m_Info;
    ShellOpen& m_Shell;
    GameItemSet& m_Catalogue;
    CheckIfTAVIUpdate& m_ProgramCheck;
    CheckIfTAVIGameUpdate& m_GameCheck;
    tavi::ui::BusyState& m_Busy;
    const UpdateOfferTimings m_Timings;
    QPointer<tavi::ui::BoxLine> m_pBoxes;
    QTimer* m_pTimer = nullptr;
    std::function<bool()> m_WizardOpen;
    QString m_sOfferCurVersion;
    QString m_sOfferNewVersion;
    QString m_sUpdaterProgram;
    // The last check was asked for by the user.
    bool m_bShowLatest = false;
    int m_iUpdateOfferCount = 0;
    // The offer tick holds the page's busy state (one hold, until answered
    // or dropped).
    bool m_bOfferHoldsBusy = false;
    // The waiting offer's place in the boxes' line; 0: none.
    int m_iOfferPlace = 0;
    // The game marks are being made.
    bool m_bMarking = false;
};

}  // namespace tavi::catalogue
