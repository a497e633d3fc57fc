// StatusLog: the texts the home page's status line showed, each with its
// time, at most kRows of them (the oldest goes first), and the log viewer
// page they make: "iPhoneStatus.html" in the data folder's "TAVI" folder,
// rewritten whole at each opening and shown by the user's browser.
//
// Texts carry phone and game names from the network: a row holds them
// escaped, since the page is rendered. Never saved. GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

#include <utility>

class ShellOpen;

namespace tavi::phone {

class StatusLog {
public:
    static constexpr int kRows = 100;

    // folder: where the page goes; empty: "TAVI" in the data folder.
    explicit StatusLog(QString folder = QString()) : m_sFolder(std::move(folder)) {}

    // Appends the row of text, stamped with the local time.
    void Add(const QString& text);
    // The rows, oldest first: each the body of a table row.
    const QStringList& Rows() const { return m_Rows; }
    // The viewer page into page; the number of rows in it.
    int BuildPage(QString& page) const;
    // Writes the page whole; its path, or a null text when the log is empty
    // or the file cannot be written.
    QString WritePage() const;
    // Writes the page and has the shell open it; false when nothing was
    // opened.
    bool Open(ShellOpen& shell) const;

private:
    QString Folder() const;

    QString m_sFolder;
    QStringList m_Rows;
};

}  // namespace tavi::phone
