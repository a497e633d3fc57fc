// About: the program's about dialog. A picture with the version line (the
// program version followed by the letter codes of the language, partner
// and module package versions) and the language and partner line, and a
// close button in the top-right corner. The main window makes it once and
// runs it modal from its tray menu. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class AppInfo;

class About : public QDialog {
    Q_OBJECT

public:
    explicit About(const AppInfo& info, QWidget* parent = nullptr);
    ~About() override;

    // Sets the title and runs the dialog modal; returns when it is closed.
    void ShowDialog();

    // The two text lines, joined by "\r\n", from the current configuration.
    static QString VersionText(const AppInfo& info);

    QLabel* TextLabel() const { return m_pText; }
    QLabel* Background() const { return m_pBackground; }
    QPushButton* CloseButton() const { return m_pClose; }

public slots:
    void On_BTN_EXIT();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_pBackground = nullptr;
    QLabel* m_pText = nullptr;
    QPushButton* m_pClose = nullptr;
};
