// The progress window of an update run: an overall bar, a (hidden) bar
// within the step, the step and status labels and a Cancel button. The run
// drives it from its worker thread through ProgressLink; everything here
// runs on the user-interface thread.
//
// Bar arithmetic: a run has steps x 10000 overall units; a step of n units
// has n x 100 sub-units. On every change and every 500 ms tick:
//   within  = (sub-step x 100 + ticks) x 10000 / step range   (not a number
//             or negative: 10000)
//   overall = min(overall range, within + 10000 x step index)
//   step    = min(step range, ticks + 100 x sub-step)
// so the bars creep forward by one unit per tick while a step lasts. Values
// outside a bar's range are held at its ends.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class CLabel;
class QProgressBar;
class QPushButton;
class QTimer;
struct FreshetContext;

// Moves window, keeping its size, so that its right and bottom edges lie
// 3 pixels inside those of the screen's available area.
void PlaceBottomRight(QWidget* window);

class CProgressDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kUnitsPerStep = 10000;
    static constexpr int kUnitsPerSubStep = 100;
    static constexpr int kTickMs = 500;

    // Attaches itself to ctx's ProgressLink; detaches when it goes.
    explicit CProgressDlg(std::shared_ptr<FreshetContext> ctx, QWidget* parent = nullptr);
    ~CProgressDlg() override;

    // User-interface thread entry points; each returns the cancel flag as it
    // was and clears it. The worker uses the same three through the link.
    int BeginProgress(const QString& title, bool show, int steps);
    int NextStep(const QString& text, int units);
    int StepText(const QString& text);
    // Stops the creep and hides the window.
    void EndProgress();

    // The 500 ms tick: one more unit of creep; stops once Cancel was pressed.
    void OnTimer();

    int OverallValue() const;
    int OverallMaximum() const;
    int StepValue() const;
    int StepMaximum() const;
    QString UpperText() const;
    QString LowerText() const;
    QString StatusText() const { return m_StatusText; }
    QPushButton* CancelButton() const { return m_pCancel; }
    bool IsTicking() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    friend class ProgressLink;
    void DoBeginProgress(const QString& title, bool show, int steps);
    void DoNextStep(const QString& text, int units);
    void DoStepText(const QString& text);
    void ResetAll();
    void Refresh();
    void OnCancel();
    int Dlu(int units, bool horizontal) const;

    std::shared_ptr<FreshetContext> m_pContext;
    QProgressBar* m_pOverallBar = nullptr;
    QProgressBar* m_pStepBar = nullptr;
    QPushButton* m_pCancel = nullptr;
    CLabel* m_pUpper = nullptr;
    CLabel* m_pLower = nullptr;
    QTimer* m_pTimer = nullptr;

    QString m_StatusText;
    int m_UnitsPerStep = 0;  // 0 before the first phase
    int m_UnitsPerSubStep = kUnitsPerSubStep;
    int m_OverallRange = 1;
    int m_StepRange = 1;
    int m_StepIndex = -1;
    int m_SubStep = 0;
    int m_TickCount = 0;
};
