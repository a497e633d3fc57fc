// TAVIMsgBox03: a large, draggable frameless box that shows one web page
// (a local help page) in a myWebView with a close button. The caller makes
// it with the page address, runs it modal (exec) and leaves it alone: it
// deletes itself when closed. Escape in the page closes it. GUI thread
// only.
#pragma once

#include <tavi/ui/mywebview.h>

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;

class TAVIMsgBox03 : public QDialog {
    Q_OBJECT

public:
    TAVIMsgBox03(QWidget* parent, const QString& url);
    ~TAVIMsgBox03() override;

    static constexpr int kMaxWidth = 1280;
    static constexpr int kMaxHeight = 800;

    myWebView* WebWindow() const { return m_pWebView; }
    QLabel* Background() const { return m_pBackground; }
    QPushButton* CloseButton() const { return m_pClose; }

    // Shown, the box is maximized.
    void setVisible(bool visible) override;

public slots:
    void On_BTN_EXIT();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void CenterBackground();

    bool m_bPressed = false;
    QPoint m_DragOffset;
    QString m_Url;
    QLabel* m_pBackground = nullptr;
    QPointer<myWebView> m_pWebView;
    QPushButton* m_pClose = nullptr;
};
