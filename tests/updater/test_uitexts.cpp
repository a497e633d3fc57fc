// The text table: missing file, key case, "\n", "%@" filled without any
// format, and the table's line rules.
#include <updater/progressdlg.h>
#include <updater/uitexts.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "updaterenv.h"

using namespace updatertest;

// Checks how the text table is read from its file and how keys are looked up in it. LoadUiTexts
// fills the table from a folder, and GetUiText then returns the text for a key, with the optional
// argument put in place of its marks. A key without a text comes back behind " * ", which the
// first test also follows into the progress window and the last one uses to find gaps in the
// shipped table.
TEST(UiTextsTest, MissingFileShowsKeys) {
    QTemporaryDir dir;
    UiTextTable table;
    table.LoadUiTexts(dir.path() + QLatin1Char('/'));
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.GetUiText(QStringLiteral("BTN_CANCEL")), QStringLiteral(" * BTN_CANCEL"));
    EXPECT_EQ(table.GetUiText(QStringLiteral("MSG_CheckingUpdate")), QStringLiteral(" * MSG_CheckingUpdate"));

    // The progress window's Cancel button then shows the key.
    auto ctx = MakeContext(dir.path() + QLatin1Char('/'));
    // The window is only built and never begun, so the button text and title seen here are the
    // ones it has from construction.
    CProgressDlg progress(ctx);
    EXPECT_EQ(progress.CancelButton()->text(), QStringLiteral(" * BTN_CANCEL"));
    EXPECT_EQ(progress.windowTitle(), QStringLiteral(" * DLG_PROGRESS"));
}

TEST(UiTextsTest, TableLines) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // Blanks around keys and texts are dropped, and the two characters backslash and n become a
    // line break, so MSG_Two reads "First", break, "Second". Of the two BTN_YES lines the later
    // one has to win.
    ASSERT_TRUE(WriteUiTexts(folder, {
                                         QStringLiteral("btn_ok\tOK"),
                                         QStringLiteral("  MSG_Two \t  First\\nSecond  "),
                                         QStringLiteral("MSG_UpdateToDate\tVersion %@ is up to date (%@)."),
                                         QStringLiteral("MSG_Percent\t100% %s %d"),
                                         QStringLiteral("NO_TAB line"),
                                         QString(),
                                         QStringLiteral("BTN_YES\tYes"),
                                         QStringLiteral("BTN_YES\tSure"),
                                         QStringLiteral("MSG_Empty\t"),
                                         QStringLiteral("\tno key"),
                                     }));
    UiTextTable table;
    table.LoadUiTexts(folder);
    EXPECT_EQ(table.GetUiText(QStringLiteral("BTN_OK")), QStringLiteral("OK"));
    EXPECT_EQ(table.GetUiText(QStringLiteral("btn_Ok")), QStringLiteral("OK"));
    EXPECT_EQ(table.GetUiText(QStringLiteral("MSG_TWO")), QStringLiteral("First\nSecond"));
    EXPECT_EQ(table.GetUiText(QStringLiteral("BTN_YES")), QStringLiteral("Sure"));
    // A line without a tab makes no entry, so even asking for the whole line finds nothing.
    EXPECT_EQ(table.GetUiText(QStringLiteral("NO_TAB LINE")), QStringLiteral(" * NO_TAB LINE"));
    // A line trimmed to "MSG_Empty" has no tab left.
    EXPECT_EQ(table.GetUiText(QStringLiteral("MSG_Empty")), QStringLiteral(" * MSG_Empty"));
    // "%@" is the text argument itself, once per mark, never a format.
    EXPECT_EQ(table.GetUiText(QStringLiteral("MSG_UpdateToDate"), QStringLiteral("1.0.0.6091")),
              QStringLiteral("Version 1.0.0.6091 is up to date (1.0.0.6091)."));
    // The "%@" inside the argument stays as it is, which shows that inserted text is not searched
    // for marks again.
    EXPECT_EQ(table.GetUiText(QStringLiteral("MSG_UpdateToDate"), QStringLiteral("%s%n%@")),
              QStringLiteral("Version %s%n%@ is up to date (%s%n%@)."));
    EXPECT_EQ(table.GetUiText(QStringLiteral("MSG_Percent"), QStringLiteral("x")),
              QStringLiteral("100% %s %d"));
    // Without an argument the marks are left in the text instead of being filled with nothing.
    EXPECT_EQ(table.GetUiText(QStringLiteral("MSG_UpdateToDate")),
              QStringLiteral("Version %@ is up to date (%@)."));

    // A reload starts from an empty table.
    ASSERT_TRUE(WriteUiTexts(folder, {QStringLiteral("BTN_NO\tNo")}));
    table.LoadUiTexts(folder);
    // The first table had several entries; a count of 1 shows they are gone and not merged with
    // the new file.
    EXPECT_EQ(table.Count(), 1);
    EXPECT_EQ(table.GetUiText(QStringLiteral("BTN_OK")), QStringLiteral(" * BTN_OK"));
}

// The table shipped beside Freshet has a text for every key it shows, so a
// staged program never shows a bare key.
TEST(UiTextsTest, ShippedTableHasEveryKey) {
    UiTextTable table;
    // Reads from the folder of the running test program, so the shipped table has to be placed
    // there before this test can pass.
    table.LoadUiTexts(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    for (const char* key : {"BTN_UPDATE", "BTN_OK", "BTN_CANCEL", "BTN_YES", "BTN_NO", "BTN_DownloadUpdate",
                            "DLG_PROGRESS", "MSG_CheckingUpdate", "MSG_DownloadingUpdate", "MSG_CONFINTRUP",
                            "MSG_UpdateToDate", "ERR_UnzipFail", "ERR_HTTPConnect", "ERR_HTTPDownload",
                            "ERR_APPFAIL"}) {
        const QString text = table.GetUiText(QString::fromLatin1(key));
        EXPECT_FALSE(text.isEmpty()) << key;
        // The prefix marks a missing key, so this check finds keys without an entry, while the one
        // above finds empty texts.
        EXPECT_FALSE(text.startsWith(QStringLiteral(" * "))) << key;
    }
    EXPECT_EQ(table.GetUiText(QStringLiteral("MSG_UpdateToDate"), QStringLiteral("1.0.0.6092")),
              QStringLiteral("Version 1.0.0.6092 is up to date."));
}
