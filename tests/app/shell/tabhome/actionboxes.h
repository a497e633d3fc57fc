// Answers every box of the message box as it shows (OK, else Exit, else
// Yes) and keeps the texts; for the home page's action and download tests.
#pragma once

#include <tavi/ui/tavimsgbox.h>

#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace tabhometest {

class BoxTexts {
public:
    BoxTexts() {
        m_Timer.setInterval(10);
        QObject::connect(&m_Timer, &QTimer::timeout, [this] {
            TAVIMsgBox* box = TAVIMsgBox::GetInstance(false);
            if (!box || !box->isVisible()) return;
            for (QPushButton* b : {box->m_pOK, box->m_pExit, box->m_pYes}) {
                if (b && b->isVisible()) {
                    texts.append(box->TextLabel() ? box->TextLabel()->text() : QString());
                    b->click();
                    return;
                }
            }
        });
        m_Timer.start();
    }
    QStringList texts;

private:
    QTimer m_Timer;
};

}  // namespace tabhometest
