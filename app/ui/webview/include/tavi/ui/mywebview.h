// myWebView: a small frameless window that shows one web page and is
// dragged with the left mouse button from any part the page does not
// cover. The page is at most 1280 x 800 in the top-left corner. The
// window takes its parent's size when made and deletes itself when closed.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

class TaviWebView;

class myWebView : public QDialog {
    Q_OBJECT

public:
    // parent is required: the window belongs to it and starts at its size.
    explicit myWebView(QWidget* parent);
    ~myWebView() override;

    // Loads the address (a URL or a local path) into the page.
    void LoadUrl(QString url);

    TaviWebView* WebView() const { return m_pWebView; }

    static constexpr int kMaxPageWidth = 1280;
    static constexpr int kMaxPageHeight = 800;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool m_bDragging = false;
    QPoint m_DragOffset;
    TaviWebView* m_pWebView = nullptr;
};
