/*
 * Shows an overlay of a still picture, a movie above it and a line of text, and swallows the mouse
 * presses and releases that reach it. The background label sets the overlay's size, and the other
 * two labels are placed from that size.
 */
#include <tavi/ui/appmask.h>

#include <tavi/core/pathutil.h>
#include <tavi/core/widgethelper.h>

#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
AppMask* AppMask::GetInstance(QWidget* parent) {
    return s_Instance.Get([parent] { return new AppMask(parent); }, nullptr);
}

// Deletion by the parent widget also passes through here, so the holder hears of it either way.
AppMask::~AppMask() { s_Instance.Forget(this); }

AppMask::AppMask(QWidget* parent) : QWidget(parent) {
    m_pBackground = new QLabel(this);
    SetLabelPixmap(m_pBackground, 0, 0, GetGameImagePath(QStringLiteral("BlockingApp.png")));
    resize(m_pBackground->size());
    m_pAnimation = new QLabel(this);
    m_pAnimation->setGeometry(0, 0, width(), height());
    m_pMovie = new QMovie(GetGameImagePath(QStringLiteral("BlockingApp.gif")), QByteArray(), this);
    m_pAnimation->setMovie(m_pMovie);

    m_pText = new QLabel(this);
    // 80 percent of the width, centred: a width of 500 gives a text 400 wide at x = 50.
    const int textWidth = static_cast<int>(width() * 0.8);
    m_pText->setGeometry((width() - textWidth) / 2, 100, textWidth, 100);
    m_pText->setAlignment(Qt::AlignCenter);
    m_pText->setStyleSheet(
        QStringLiteral("QLabel{ font-family:Arial; font-size: 32pt; color:white; border: 0px}"));
    m_pText->setText(tr("Moving Files..."));

    setAttribute(Qt::WA_TranslucentBackground);
    move(0, 0);
    // An explicit hide keeps the overlay hidden when its parent is shown later.
    hide();
}

void AppMask::StartMovie() { m_pMovie->start(); }
void AppMask::StopMovie() { m_pMovie->stop(); }

// The window under the overlay gets no clicks while files move.
void AppMask::mousePressEvent(QMouseEvent* event) { event->accept(); }
void AppMask::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
