// aiTitleFunction: a picture push button with a caption along its bottom
// edge (the home page's menu entries). Takes no keyboard focus.
#pragma once

#include <QPushButton>
#include <QString>

class QLabel;

class aiTitleFunction : public QPushButton {
    Q_OBJECT

public:
    explicit aiTitleFunction(QWidget* parent = nullptr);

    // The button gets w x h; with c = h / 3 the caption is w x c at
    // (0, h - c) when c is at most 30, else w x 50 at (0, h - 50).
    void SetSize(int w, int h);
    void SetCaption(const QString& text);
    void SetPicture(const QString& path);

    QLabel* Caption() const { return m_pCaption; }

private:
    QLabel* m_pCaption = nullptr;
};
