// The English table against the sources: every key the code hands the
// translator, found by Qt's own extractor (lupdate) over app/, has an
// English text in TAVI.ts that keeps the key's placeholders, the table holds
// nothing else, and the TAVI.qm the build ships answers every key with it.
#include "englishtable.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using texts::Describe;
using texts::Key;
using texts::Placeholders;
using texts::ReadTable;
using texts::S;
using texts::Table;

namespace {

QString TablePath() { return QStringLiteral(TAVI_ENGLISH_TABLE); }

// How a developer brings the table up to date after adding a text.
QString HowToUpdate() {
    return QStringLiteral(
               "bring the table up to date with\n  %1 -locations none -no-obsolete app -ts %2\n"
               "(from the source folder), then write the English of each new message")
        .arg(QStringLiteral(TAVI_LUPDATE), QStringLiteral("app/shell/program/translations/TAVI.ts"));
}

// The messages of the sources, as lupdate finds them; read once per run.
const Table& SourceKeys() {
    static const Table keys = [] {
        Table t;
        QTemporaryDir dir;
        if (!dir.isValid()) {
            t.error = QStringLiteral("no temp folder");
            return t;
        }
        const QString out = dir.filePath(QStringLiteral("sources.ts"));
        QProcess lupdate;
        lupdate.setProcessChannelMode(QProcess::MergedChannels);
        lupdate.start(QStringLiteral(TAVI_LUPDATE),
                      {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                       QStringLiteral(TAVI_APP_SOURCES), QStringLiteral("-ts"), out});
        if (!lupdate.waitForFinished(120000) || lupdate.exitStatus() != QProcess::NormalExit ||
            lupdate.exitCode() != 0) {
            t.error = QStringLiteral("lupdate failed: ") + QString::fromLocal8Bit(lupdate.readAll());
            return t;
        }
        t = ReadTable(out);
        return t;
    }();
    return keys;
}

const Table& English() {
    static const Table table = ReadTable(TablePath());
    return table;
}

QString ListOf(const QStringList& lines) {
    return QStringLiteral("\n  ") + lines.join(QStringLiteral("\n  "));
}

}  // namespace

TEST(EnglishTable, EveryKeyOfTheSourcesHasAnEnglishText) {
    const Table& keys = SourceKeys();
    const Table& english = English();
    ASSERT_TRUE(keys.error.isEmpty()) << S(keys.error);
    ASSERT_TRUE(english.error.isEmpty()) << S(english.error);
    ASSERT_GT(keys.entries.size(), 200) << "lupdate found too few messages in " << TAVI_APP_SOURCES;
    // The keys the program keeps in tables rather than at the call are
    // marked for lupdate where they are listed.
    for (const Key& marked :
         {Key{"iPhoneHelp", "taviGameHelp"}, Key{"iPhoneHelp", "iHelpMsg_QA"},
          Key{"iPhoneSetting", "Connect Wizard tooltip"}, Key{"LoginPanel", "Auto Login."},
          Key{"TabHomeMenu", "A2Z title ToolTip"}, Key{"TabHome", "WebGames Title Bar"}})
        EXPECT_TRUE(keys.entries.contains(marked)) << "lupdate does not see " << S(Describe(marked));

    QStringList missing;
    for (auto it = keys.entries.cbegin(); it != keys.entries.cend(); ++it) {
        const auto found = english.entries.constFind(it.key());
        if (found == english.entries.cend() || !found->type.isEmpty() ||
            found->translation.trimmed().isEmpty())
            missing << Describe(it.key());
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.size()
                                   << " texts the program shows have no English text:" << S(ListOf(missing))
                                   << "\n"
                                   << S(HowToUpdate());
}

TEST(EnglishTable, HoldsOnlyKeysTheSourcesUse) {
    const Table& keys = SourceKeys();
    const Table& english = English();
    ASSERT_TRUE(keys.error.isEmpty()) << S(keys.error);
    ASSERT_TRUE(english.error.isEmpty()) << S(english.error);
    QStringList stale;
    for (auto it = english.entries.cbegin(); it != english.entries.cend(); ++it)
        if (!keys.entries.contains(it.key())) stale << Describe(it.key());
    EXPECT_TRUE(stale.isEmpty()) << "keys no source hands the translator (a changed key or context?):"
                                 << S(ListOf(stale)) << "\n"
                                 << S(HowToUpdate());
    EXPECT_TRUE(english.duplicates.isEmpty()) << S(ListOf(english.duplicates));
}

TEST(EnglishTable, SortedByContext) {
    const Table& english = English();
    ASSERT_TRUE(english.error.isEmpty()) << S(english.error);
    QStringList sorted = english.contexts;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(english.contexts, sorted) << "one <context> per class, in lupdate's order";
}

// The code replaces these in the text it got from the translator: a
// translation without one loses the value, one with another shows it raw.
TEST(EnglishTable, TranslationsKeepEveryPlaceholder) {
    const Table& english = English();
    ASSERT_TRUE(english.error.isEmpty()) << S(english.error);
    QStringList wrong;
    for (auto it = english.entries.cbegin(); it != english.entries.cend(); ++it) {
        const QSet<QString> want = Placeholders(it.key().second);
        const QSet<QString> got = Placeholders(it->translation);
        if (want != got)
            wrong << Describe(it.key()) + QStringLiteral(" -> \"") + it->translation +
                         QStringLiteral("\" (wants ") +
                         QStringList(want.begin(), want.end()).join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    EXPECT_TRUE(wrong.isEmpty()) << S(ListOf(wrong));
}

TEST(EnglishTable, PlaceholdersAreFound) {
    struct Case {
        const char* text;
        QSet<QString> want;
    };
    const Case cases[] = {
        {"Connecting to [%iPhone Name%]....", {"[%iPhone Name%]"}},
        {"It is recovering connection with %iPhoneName%", {"%iPhoneName%"}},
        {"Please Select your device for %1P Player.", {"%1"}},
        {"There are %1 Games\tTotal Downloaded Size is %2 MB", {"%1", "%2"}},
        {"\"[%GameName%]\" updated. [%GameName%]", {"[%GameName%]"}},
        {"50% off, 20% more", {}},
        {"No placeholder.", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Placeholders(QString::fromUtf8(c.text)), c.want) << c.text;
}

// What the program compares a translation with, so both sides must read
// alike: the home page's category "All" with the list's, a phone's stored
// name, the catalogue's genre name.
TEST(EnglishTable, TextsTheProgramComparesAgree) {
    const Table& english = English();
    ASSERT_TRUE(english.error.isEmpty()) << S(english.error);
    struct Case {
        Key key;
        const char* text;
    };
    const Case cases[] = {
        {{"TabHome", "All"}, "All"},
        {{"GameListView", "All"}, "All"},
        {{"TabHome", "Manual connect device"}, "Manual connect device"},
        {{"ConnPage", "Manual connect device"}, "Manual connect device"},
        {{"GameItemSet", "Tools"}, "Tools"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(english.entries.contains(c.key)) << S(Describe(c.key));
        EXPECT_EQ(S(english.entries.value(c.key).translation), c.text) << S(Describe(c.key));
    }
}

// The wizard's introduction page has no buttons: its text's link is the
// only way on.
TEST(EnglishTable, WizardIntroductionLeadsOn) {
    const Table& english = English();
    ASSERT_TRUE(english.error.isEmpty()) << S(english.error);
    const QRegularExpression link(QStringLiteral("<a href=\"[^\"]http://SelectHandheldDevice\">"));
    for (const char* key : {"Info page 2 description.", "Android Info page 2 description."}) {
        const Key k{QStringLiteral("Info_2Page"), QString::fromUtf8(key)};
        EXPECT_TRUE(english.entries.value(k).translation.contains(link)) << key;
    }
}

// The file the build ships answers every key with the table's text.
TEST(EnglishTable, ShippedFileAnswersEveryKey) {
    const Table& english = English();
    ASSERT_TRUE(english.error.isEmpty()) << S(english.error);
    QTranslator shipped;
    const QString qm = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("TAVI.qm"));
    ASSERT_TRUE(shipped.load(qm)) << S(qm);
    QStringList wrong;
    for (auto it = english.entries.cbegin(); it != english.entries.cend(); ++it) {
        const QByteArray context = it.key().first.toUtf8();
        const QByteArray source = it.key().second.toUtf8();
        if (shipped.translate(context.constData(), source.constData()) != it->translation)
            wrong << Describe(it.key());
    }
    EXPECT_TRUE(wrong.isEmpty()) << S(ListOf(wrong));
}
