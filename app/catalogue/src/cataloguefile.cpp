/*
 * Finds and reads the head of a language's catalogue file. A path is built from the games folder
 * and the language, the file's scrambled text is decoded and split into lines, and the lines
 * before [DATA] fill a CatalogueHead. LoadMyGame runs this whole path to take just the automatic
 * login setting into AppInfo.
 */
#include <tavi/catalogue/cataloguefile.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/dataprotect.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/scrambler.h>

#include <QRegularExpression>

namespace tavi::catalogue {

namespace {

// The pattern in IsCatalogueTempName spells this suffix out again, so the two must change
// together.
const QString kTempSuffix = QStringLiteral("___.bak");

}  // namespace

QString CatalogueFilePath(const QString& gamesFolder, const QString& language) {
    // A blank language gives an empty path; any other is put into the name untrimmed.
    if (language.trimmed().isEmpty()) return QString();
    return JoinPath(gamesFolder, QStringLiteral("MyGame_") + language + QStringLiteral(".txt"));
}

QString CatalogueTempPath(const QString& path) { return path + kTempSuffix; }

bool IsCatalogueTempName(const QString& name) {
    // The ending is optional: MyGame_en.txt___.bak and MyGame_en.txt___.bak.a1B2c3 both match,
    // while MyGame_en.txt does not.
    static const QRegularExpression kTemp(
        QStringLiteral("^MyGame_[^/]*\\.txt___\\.bak(\\.[A-Za-z0-9]{6})?$"));
    return kTemp.match(name).hasMatch();
}

// Text that UnprotectText refuses comes back as it was stored, so a caller cannot tell the two
// cases apart.
QString UnprotectStoredPassword(const QString& stored) {
    QString plain;
    if (tavi::UnprotectText(stored, plain)) return plain;
    return stored;
}

QString ReadCatalogueText(const QString& path) { return ReadScrambledFile(tavi::kScrambleKey, path); }

// For a key that occurs twice the last line wins, except in firstAutoLogin: AUTOLOGIN=0 followed
// by AUTOLOGIN=1 leaves autoLogin true and firstAutoLogin false.
CatalogueHead ReadCatalogueHead(const QStringList& lines) {
    CatalogueHead head;
    std::optional<QString> storedPassword;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.toUpper() == QLatin1String("[DATA]")) {
            head.dataLine = i;
            break;
        }
        // Only the first equals sign splits, so UpdateUrl=a?b=c keeps a?b=c as its value. Lines
        // without one, or with nothing before it, are passed over.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = line.left(eq).toUpper();
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("UPDATETIME")) {
            head.updateTime = value;
        } else if (key == QLatin1String("UPDATEURL")) {
            head.updateUrl = value;
        } else if (key == QLatin1String("AUTOLOGIN")) {
            head.autoLogin = value == QLatin1String("1");
            if (!head.firstAutoLogin) head.firstAutoLogin = head.autoLogin;
        } else if (key == QLatin1String("LOGINUSERID")) {
            head.userId = value;
        } else if (key == QLatin1String("LOGINPASSWORD")) {
            storedPassword = value;
        } else if (key == QLatin1String("LOGINFIRSTNAME")) {
            head.firstName = value;
        } else if (key == QLatin1String("LOGINLASTNAME")) {
            head.lastName = value;
        }
    }
    // Only the value that counts is unsealed.
    if (storedPassword) head.password = UnprotectStoredPassword(*storedPassword);
    return head;
}

CatalogueHead ReadCatalogueHeadFile(const QString& path) {
    // Empty lines are kept so that dataLine is a true index into the file's lines.
    return ReadCatalogueHead(ReadCatalogueText(path).split(QLatin1Char('\n'), Qt::KeepEmptyParts));
}

}  // namespace tavi::catalogue

void LoadMyGame(AppInfo& info, const QString& fileName) {
    const QString path =
        fileName.isEmpty() ? tavi::catalogue::CatalogueFilePath(info.m_GamesPath, info.m_Language) : fileName;
    const tavi::catalogue::CatalogueHead head = tavi::catalogue::ReadCatalogueHeadFile(path);
    // Without an AUTOLOGIN line the setting already in AppInfo stays.
    if (head.firstAutoLogin) info.m_AutoLogin = *head.firstAutoLogin;
}
