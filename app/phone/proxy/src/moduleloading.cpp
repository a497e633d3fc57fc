// iPhoneProxy: loading a game's module into a player's phone link library
// and unloading it, with the check that the module file on disk is one the
// catalogue knows. GUI thread only.
#include <tavi/phone/iphoneproxy.h>

#include <tavi/core/appinfo.h>
#include <tavi/core/coreconstants.h>
#include <tavi/core/digest.h>
#include <tavi/phone/zeb_proxy.h>

#include <platform/xmlwrapper.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QtDebug>

#include <array>
#include <string>

namespace {

// The library's own rule for the module file a configuration names: a
// name inside the game folder, never a path.
bool IsPlainModuleName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1String("..")) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\'));
}

// The "module_file" text of a configuration; empty when the file or the
// node is missing.
QString ModuleFileOf(const QString& strConfigPath) {
    CXmlDocumentWrapper doc;
    const std::u16string path = strConfigPath.toStdU16String();
    if (!doc.Load(path.c_str())) return QString();
    CXmlNodeWrapper root(doc.GetDocumentElement());
    if (!root.IsValid()) return QString();
    CXmlNodeWrapper node(root.SelectSingleNode(u"/configuration/module_file"));
    if (!node.IsValid()) return QString();
    const std::u16string text = node.GetText();
    return QString::fromStdU16String(text);
}

// The configuration to load for a player with a Zeb controller: the "_zeb"
// variant when one can be read beside it.
QString ZebVariant(const QString& strConfigPath) {
    const QFileInfo variant(strConfigPath + QStringLiteral("_zeb"));
    return variant.isFile() && variant.isReadable() ? variant.filePath() : strConfigPath;
}

}  // namespace

int DoDllCheckSum(const QString& strModuleName, const QString& strStartupPath, const QString& sDllCheckSum) {
    const QString file = ModuleFileOf(strModuleName);
    const QString modulePath = strStartupPath + QLatin1Char('/') + file;
    std::array<char, tavi::kFileHashCodeSize> code{};
    // A name that leaves the game folder is never read (the library would
    // not load it either).
    if (IsPlainModuleName(file)) {
        const std::u16string path = modulePath.toStdU16String();
        GetFileHashCode(path.c_str(), code.data());
    }
    const QString hash = QString::fromLatin1(code.data());
    if (hash.isEmpty()) {
        qDebug().noquote() << "iPhoneProxy::DoDllCheckSum" << " , file not exist or can't be read.";
        return -3;
    }
    qDebug().noquote() << "iPhoneProxy::DoDllCheckSum" << " , Hash Code = " + hash;
    return sDllCheckSum.contains(hash, Qt::CaseSensitive) ? 0 : -4;
}

int iPhoneProxy::Load_Module(const QString& strConfigPath, const QString& strStartupPath,
                             const QString& sCheckSums, const QString& sPrevCheckSums) {
    qDebug("iPhoneProxy::Load_Module");
    // Player 1's fingerprint is taken through its own configuration even
    // when the one-player file is loaded.
    QString checkPath = strConfigPath;
    checkPath.replace(QLatin1String("setting.config"), QLatin1String("setting1.config"), Qt::CaseInsensitive);
    if (m_Palmlink == nullptr) return -1;

    int check = 0;
    if (!sCheckSums.isEmpty()) {
        check = DoDllCheckSum(checkPath, strStartupPath, sCheckSums);
        if (check != 0) {
            if (sPrevCheckSums.isEmpty()) return check;
            check = DoDllCheckSum(checkPath, strStartupPath, sPrevCheckSums);
            if (check != 0) return check;
            check = -5;
        }
    }

    PlayerState& p = StateOf(PLAYER_1P);
    QString config = strConfigPath;
    if (p.zebConnected) {
        config = ZebVariant(strConfigPath);
        SetTransferFrequency(config);
    }

    const bool boxShown = m_Ui && m_Ui->ShowLoadingNotice(true);
    int result = -2;
    if (m_Palmlink->Joystick_Mode(p.zebConnected, &p.joystickOps) == 0) {
        const std::u16string c = config.toStdU16String();
        const std::u16string folder = strStartupPath.toStdU16String();
        const std::u16string app = QCoreApplication::applicationDirPath().toStdU16String();
        const std::u16string language = m_Info.m_Language.toStdU16String();
        result = m_Palmlink->Load_Module(c.c_str(), folder.c_str(), app.c_str(), language.c_str());
        if (result == 0) {
            p.haveModule = true;
            // The game's own view on the phone; the library acts on it only
            // in joystick mode.
            m_Palmlink->Input_Joystick_EventMsg(3, 2);
            m_ZebProxy->SetMouseMode(false);
        }
    }
    if (boxShown) m_Ui->HideMsgBox();
    return check != 0 && result == 0 ? check : result;
}

int iPhoneProxy::Load_Module_2P(const QString& strConfigPath, const QString& strStartupPath,
                                const QString& sCheckSums) {
    qDebug("iPhoneProxy::Load_Module_2P");
    if (m_Palmlink2 == nullptr) return -1;
    if (!sCheckSums.isEmpty()) {
        const int check = DoDllCheckSum(strConfigPath, strStartupPath, sCheckSums);
        if (check != 0) return check;
    }

    PlayerState& p = StateOf(PLAYER_2P);
    QString config = strConfigPath;
    if (p.zebConnected) {
        config = ZebVariant(strConfigPath);
        SetTransferFrequency_2P(config);
    }

    const bool boxShown = m_Ui && m_Ui->ShowLoadingNotice(false);
    m_Palmlink2->Joystick_Mode(p.zebConnected, &p.joystickOps);
    const std::u16string c = config.toStdU16String();
    const std::u16string folder = strStartupPath.toStdU16String();
    const std::u16string app = QCoreApplication::applicationDirPath().toStdU16String();
    const std::u16string language = m_Info.m_Language.toStdU16String();
    const int result = m_Palmlink2->Load_Module(c.c_str(), folder.c_str(), app.c_str(), language.c_str());
    if (result == 0) {
        p.haveModule = true;
        m_Palmlink2->Input_Joystick_EventMsg(3, 2);
    }
    if (boxShown) m_Ui->HideMsgBox();
    return result;
}

int iPhoneProxy::Unload_Module() {
    if (m_Palmlink) m_Palmlink->Joystick_Mode(false, nullptr);
    m_ZebProxy->SetMouseMode(true);
    if (m_Palmlink == nullptr) return -1;
    m_bHaveLoadModule = false;
    return m_Palmlink->Unload_Module();
}

int iPhoneProxy::Unload_Module_2P() {
    qDebug("iPhoneProxy::Unload_Module_2P");
    if (m_Palmlink2 == nullptr) return -1;
    m_Palmlink2->Joystick_Mode(false, nullptr);
    m_bHaveLoadModule_2P = false;
    return m_Palmlink2->Unload_Module();
}

int iPhoneProxy::SetTransferFrequency(const QString& strConfigPath) {
    return TransferFrequencyFor("iPhoneProxy::SetTransferFrequency", strConfigPath);
}

int iPhoneProxy::SetTransferFrequency_2P(const QString& strConfigPath) {
    return TransferFrequencyFor("iPhoneProxy::SetTransferFrequency_2P", strConfigPath);
}

int iPhoneProxy::TransferFrequencyFor(const char* logName, const QString& strConfigPath) {
    QFile file(strConfigPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << logName << strConfigPath << " xml open failed.";
        return -1;
    }
    // The whole document must be well-formed before a value is taken.
    QXmlStreamReader xml(&file);
    QString rate = QStringLiteral("80");
    int depth = 0;
    bool inViewStyle = false;
    bool viewStyleSeen = false;
    bool rateTaken = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2 && !viewStyleSeen) {
                qDebug().noquote() << logName << xml.name().toString();
                if (xml.name() == QLatin1String("view_style")) {
                    viewStyleSeen = true;
                    inViewStyle = true;
                }
            } else if (depth == 3 && inViewStyle && !rateTaken && xml.name() == QLatin1String("accle_freq")) {
                rate = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                rateTaken = true;
                --depth;  // readElementText consumed the end element
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 2) inViewStyle = false;
            --depth;
        }
    }
    if (xml.hasError()) {
        qDebug().noquote() << logName << strConfigPath << " xml is not invalid.";
        return -2;
    }
    bool ok = false;
    const int value = rate.trimmed().toInt(&ok, 10);
    return m_ZebProxy->SetTransferFrequency(ok ? value : 0);
}
