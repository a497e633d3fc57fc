/*
 * Builds the dialog once, hidden, and lets it be run many times. The constructor composes the text
 * from the configuration at that moment, so later configuration changes do not reach the label.
 * ShowDialog blocks in exec() until On_BTN_EXIT hides the window.
 */
#include <tavi/shell/about.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

About::About(const AppInfo& info, QWidget* parent) : QDialog(parent) {
    m_pBackground = new QLabel(this);
    m_pText = new QLabel(this);
    m_pClose = new QPushButton(this);
    // Sibling widgets overlap in stacking order; the picture goes below, and the raise() calls
    // further down keep the text and the close button above it.
    m_pBackground->stackUnder(m_pClose);
    SetLabelText(m_pText, 120, 60, 200, 30, VersionText(info));
    m_pText->setStyleSheet(
        QStringLiteral("QLabel{color: #6C6F70; font-family: Arial; font-size: 9pt; font: bold}"));
    SetLabelPixmap(m_pBackground, 0, 0, GetGameImagePath(QStringLiteral("tavi_about.png")));
    SetButtonStyle(m_pClose, 10, 5, QStringLiteral("btn_close.png"), QStringLiteral("btn_close_over.png"),
                   QStringLiteral("btn_close_over.png"), QString(), QString());
    m_pText->raise();
    m_pClose->raise();
    // The contents are laid out for the background picture.
    if (!m_pBackground->pixmap().isNull()) setFixedSize(m_pBackground->size());
    // A hidden widget gets its resize event only when it is shown, so the button is placed here
    // too. With a width of 400 and a 20 pixel button, x is 370.
    m_pClose->move(width() - m_pClose->width() - 10, 5);
    connect(m_pClose, &QPushButton::clicked, this, &About::On_BTN_EXIT, Qt::QueuedConnection);
    hide();
    setWindowFlags(Qt::WindowTitleHint);
}

About::~About() = default;

QString About::VersionText(const AppInfo& appInfo) {
    const AppInfo* info = &appInfo;
    // NumberToLetters gives nothing for 0, negatives and non-numbers.
    const QString first = info->m_AppVersion + NumberToLetters(info->m_LangVersion) +
                          NumberToLetters(info->m_OEMVersion) + NumberToLetters(info->m_ModVersion);
    // "EN" with the code "ABC" gives "EN_ABC"; the underscore stays even when one side is empty.
    const QString second =
        info->GetConfigValue(QStringLiteral("Language")) + QLatin1Char('_') + info->m_OEMCode;
    return first + QStringLiteral("\r\n") + second;
}

void About::ShowDialog() {
    setWindowTitle(QStringLiteral("TAVI"));
    exec();
}

// Hiding a modal dialog ends its exec(), and the object stays ready for the next ShowDialog.
void About::On_BTN_EXIT() { hide(); }

void About::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    m_pClose->move(event->size().width() - m_pClose->width() - 10, 5);
}
