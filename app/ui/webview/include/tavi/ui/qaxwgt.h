// QAXWgt: a web view placed at an offset from its owner, which moves,
// sizes, shows and hides it along with itself. The pre-game dialog shows
// its instruction page (with video) through it and calls the page's
// functions by name.
//
// The browser is a TaviWebView, the host. It is a child of the widget's
// parent (the owner) when there is one, so it stays on top of the owner's
// own widgets without a window of its own; without a parent it is a
// frameless tool window. Host positions are kept as the owner's point plus
// the offset, in screen coordinates, and mapped into the host's parent.
// GUI thread only.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class TaviWebView;

class QAXWgt : public QWidget {
    Q_OBJECT

public:
    explicit QAXWgt(QWidget* parent = nullptr);
    ~QAXWgt() override;

    // Stores the offset and places the host at the parent's (else the
    // widget's) position plus the offset, with the stored size.
    void SetOffset(int dx, int dy);
    // Places the host at (x, y) plus the offset; the owner calls it with its
    // own position from its move and show handling.
    void MoveWithOwner(int x, int y);
    // Sizes the host; ignored when either value is negative.
    void SetSize(int w, int h);
    // Loads a URL text or local path, without a history entry.
    void Navigate(const QString& url);
    void Refresh();
    // Calls the page's function name() without arguments; nothing when the
    // page has none or name is not a plain identifier.
    void CallPageFunction(const QString& name);

    TaviWebView* View() const { return m_pHost; }
    // The host's place in screen coordinates (owner point plus offset,
    // stored size).
    QRect HostRect() const { return QRect(m_OwnerPoint + QPoint(m_iOffsetX, m_iOffsetY), QSize(m_iWidth, m_iHeight)); }
    QPoint Offset() const { return QPoint(m_iOffsetX, m_iOffsetY); }
    QSize HostSize() const { return QSize(m_iWidth, m_iHeight); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void CreateControl();
    void PlaceHost();

    int m_iOffsetX = 0;
    int m_iOffsetY = 0;
    int m_iWidth = 0;
    int m_iHeight = 0;
    QPoint m_OwnerPoint;
    QPointer<TaviWebView> m_pHost;
};
