/*
 * Reads, edits and writes the list of device names and PINs. LoadSetting fills two containers that
 * point at the same heap entries: the list owns them and gives the order for saving, the hash
 * finds them by name, so an edit that adds or removes an entry must change both. Edits act on
 * memory first and, when asked to save, go on to SaveSetting, which has Serialize build the whole
 * content and then writes it to the path kept from the last LoadSetting. An edit stays in memory
 * even when its save fails.
 */
#include <tavi/phone/pairbooksetting.h>

#include <platform/xmlwrapper.h>
#include <tavi/core/dataprotect.h>
#include <tavi/core/pathutil.h>
#include <tavi/core/storefile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtDebug>

#include <unistd.h>
#include <cerrno>

namespace {

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Whether XML 1.0 can carry every character of text.
bool IsXmlText(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode())) return false;
            // Steps over the low half of a valid pair; otherwise the next round would take it for
            // a lone surrogate and refuse the name. D83D DE00 passes as one character, D83D at the
            // end of the text does not.
            ++i;
            continue;
        }
        if (QChar::isLowSurrogate(c)) return false;
        if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) return false;
        if (c == 0xFFFE || c == 0xFFFF) return false;
    }
    return true;
}

// The four entities of the file format; tab, CR and LF as character
// references, because a reader turns them into blanks inside an attribute.
QString EscapeName(const QString& name) {
    QString out;
    out.reserve(name.size() + 8);
    for (const QChar ch : name) {
        // Each source character is replaced once, in a single pass, so the ampersand of an entity
        // already written is not escaped again: a&b< becomes a&amp;b&lt;.
        switch (ch.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\t': out += QLatin1String("&#9;"); break;
        case '\n': out += QLatin1String("&#10;"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        default: out += ch;
        }
    }
    return out;
}

// A PIN written in the clear by older files: decimal digits only.
bool ParseClearPin(const QString& text, int& pin) {
    // Nine digits at most keep toInt within range: 999999999 fits in an int, while ten digits
    // might not. pin is left untouched on failure.
    if (text.isEmpty() || text.size() > 9) return false;
    for (const QChar ch : text)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return false;
    pin = text.toInt();
    return true;
}

QString FromU16(const std::u16string& s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

PairbookSetting* PairbookSetting::GetInstance() {
    return s_Instance.Get([] { return new PairbookSetting(); }, &PairbookSetting::ReleaseInstance);
}

void PairbookSetting::ReleaseInstance() {
    s_Instance.Release([](PairbookSetting* book) { delete book; });
}

PairbookSetting::PairbookSetting() : QObject(nullptr) {}

PairbookSetting::~PairbookSetting() {
    s_Instance.Forget(this);
    Clear();
}

void PairbookSetting::Clear() {
    // The index goes first so that it never holds pointers to deleted entries. Pointers that
    // callers got from FindPin or Entries are dead after this, which includes after a LoadSetting.
    m_Index.clear();
    qDeleteAll(m_Entries);
    m_Entries.clear();
}

QString PairbookSetting::DefaultFilePath() {
    return JoinPath(JoinPath(GetAppDataPath(), QStringLiteral("TAVI")), QStringLiteral("pairbook.config"));
}

int PairbookSetting::LoadSetting(const QString& path) {
    Clear();
    m_FileName = path;
    // Checked before the parser sees it: a huge store would hold up the start.
    const tavi::core::StoreFileCheck check = tavi::core::CheckStoreFile(path);
    if (check.state == tavi::core::StoreFileState::SetAside ||
        check.state == tavi::core::StoreFileState::TooLargeKept) {
        const bool moved = check.state == tavi::core::StoreFileState::SetAside;
        qDebug().noquote().nospace() << "["
                                     << "PairbookSetting::LoadSetting"
                                     << "] ERROR! File too large (" << check.size << " bytes), "
                                     << (moved ? QStringLiteral("moved to ") + check.asidePath
                                               : QStringLiteral("it cannot be moved and is kept as it is"));
        // With no name kept, SaveSetting returns -1 until a later LoadSetting sets one.
        if (!moved) m_FileName.clear();
        return -1;
    }
    QFile probe(path);
    // Opening the file here tells an unreadable file (-1) from a malformed one (-2); the parser's
    // plain success or failure below could not.
    if (path.isEmpty() || !QFileInfo(path).isFile() || !probe.open(QIODevice::ReadOnly)) {
        qDebug().noquote().nospace() << "["
                                     << "PairbookSetting::LoadSetting"
                                     << "] ERROR! Failed to open xml file " << path;
        return -1;
    }
    probe.close();

    CXmlDocumentWrapper doc;
    if (!doc.Load(reinterpret_cast<const char16_t*>(path.utf16()))) {
        qDebug().noquote().nospace() << "["
                                     << "PairbookSetting::LoadSetting"
                                     << "] ERROR! Invlid xml file";
        return -2;
    }
    CXmlNodeWrapper root(doc.GetDocumentElement());
    CXmlNodeListWrapper list;
    list = root.SelectNodes(u".//iPhone");
    m_Index.reserve(list.Count());
    for (int i = 0; i < list.Count(); ++i) {
        CXmlNodeWrapper node(list.GetNode(i));
        // The name as written: blanks at either end are part of a device name.
        const QString name = FromU16(node.GetAttributeAsWritten(u"name"));
        const QString pinText = FromU16(node.GetAttribute(u"pin"));
        int pin = 0;
        // A PIN in the clear, such as 1234, is taken directly. Other text is unsealed first, and
        // the result must pass the same digit check.
        bool havePin = ParseClearPin(pinText, pin);
        if (!havePin) {
            QString plain;
            havePin = tavi::UnprotectText(pinText, plain) && ParseClearPin(plain, pin);
        }
        qDebug().noquote().nospace() << "["
                                     << "PairbookSetting::LoadSetting"
                                     << "] Node Name: " << name;
        // A skipped entry is not in memory either, so the next successful save writes the file
        // without it.
        if (!havePin || name.isEmpty()) {
            qDebug().noquote().nospace() << "["
                                         << "PairbookSetting::LoadSetting"
                                         << "] entry skipped";
            continue;
        }
        if (m_Index.contains(name)) continue;  // one entry per name: the first one counts
        // The name is const and can only be set here, at creation. The entry belongs to m_Entries;
        // the index just refers to it.
        auto* entry = new PairEntry{name, pin};
        m_Entries.append(entry);
        m_Index.insert(name, entry);
    }
    return 0;
}

bool PairbookSetting::Serialize(const QList<PairEntry*>& entries, QByteArray& bytes) {
    bytes.clear();
    // Built in a local buffer and handed over at the end, so a failure halfway through never
    // leaves the caller with part of the list.
    QByteArray out;
    out += kDeclaration;
    out += "\r\r\n<Pairbook>\r\n";
    for (const PairEntry* e : entries) {
        if (!IsXmlText(e->name)) {
            qDebug().noquote().nospace() << "["
                                         << "PairbookSetting::SaveSetting"
                                         << "] a name XML cannot carry is left out";
            continue;
        }
        // Sealed as decimal text because LoadSetting passes the unsealed text to ParseClearPin. An
        // empty result counts as failure.
        const QString sealed = tavi::ProtectText(QString::number(e->pin));
        if (sealed.isEmpty()) {
            qDebug().noquote().nospace() << "["
                                         << "PairbookSetting::SaveSetting"
                                         << "] ERROR! Can not protect a PIN";
            return false;
        }
        out += "<iPhone name=\"";
        out += EscapeName(e->name).toUtf8();
        out += "\" pin=\"";
        // Goes in without escaping, unlike the name, so the sealed form must not contain quotes,
        // ampersands or angle brackets.
        out += sealed.toUtf8();
        out += "\" />\r";
    }
    out += "</Pairbook>\r\n";
    bytes = out;
    return true;
}

int PairbookSetting::SaveSetting() {
    if (m_FileName.isEmpty()) {
        qDebug().noquote().nospace() << "["
                                     << "PairbookSetting::SaveSetting"
                                     << "] ERROR! No specific save file name";
        return -1;
    }
    QByteArray bytes;
    // Returns before the file is touched, so a PIN that cannot be sealed leaves the stored list as
    // it was.
    if (!Serialize(m_Entries, bytes)) return -2;
    if (!tavi::core::WriteFileWhole(m_FileName, bytes)) {
        qDebug().noquote().nospace() << "["
                                     << "PairbookSetting::SaveSetting"
                                     << "] ERROR! Can not open file";
        return -2;
    }
    return 0;
}

// value() adds nothing for an unknown name, as operator[] would. The pointer lasts until the entry
// is removed, the store is loaded again or released.
PairEntry* PairbookSetting::FindPin(const QString& name) { return m_Index.value(name, nullptr); }

int PairbookSetting::SetPin(const QString& name, int pin, bool save) {
    if (PairEntry* e = FindPin(name)) {
        // Changed in place: the entry keeps its position, and the index needs no update because
        // the name is the same.
        e->pin = pin;
        return save ? SaveSetting() : 0;
    }
    return AddPin(name, pin, save);
}

int PairbookSetting::AddPin(const QString& name, int pin, bool save) {
    // Returns before any save, so 0 does not tell the caller that the file was written.
    if (FindPin(name)) return 0;
    auto* entry = new PairEntry{name, pin};
    m_Entries.append(entry);
    m_Index.insert(name, entry);
    return save ? SaveSetting() : 0;
}

int PairbookSetting::RemoveiPhonePair(const QString& name, bool save) {
    // Takes the entry out of the index and yields null for an unknown name. name may refer to the
    // entry's own string, so it must not be used after the delete below.
    PairEntry* e = m_Index.take(name);
    if (!e) return 1;
    m_Entries.removeOne(e);
    delete e;
    return save ? SaveSetting() : 0;
}

int PairbookSetting::CreateEmptyFile(const QString& path) {
    // exists() follows links and is false for one whose target is missing; the second test makes
    // such a link count as existing too.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) return 1;
    const QString folder = QFileInfo(path).absolutePath();
    // The result is not checked here: without the folder, opening the temporary file fails and
    // gives -1.
    QDir().mkpath(folder);
    // Written whole beside the target, then linked in: link() never replaces
    // a file, so a store that appears meanwhile is kept as it is.
    QTemporaryFile temp(folder + QStringLiteral("/.pairbook-XXXXXX"));
    // Well-formed with no iPhone element, so LoadSetting returns 0 and an empty store.
    const QByteArray bytes = QByteArray(kDeclaration) + "\r\n<Pairbook></Pairbook>";
    // The flush must come before the link, or a reader could find the file under its final name
    // with bytes still in the buffer.
    if (!temp.open() || temp.write(bytes) != bytes.size() || !temp.flush()) return -1;
    // A hard link needs both names on one file system, hence the temporary file in the same
    // folder. Its destructor removes only the temporary name; the content stays under path.
    if (::link(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return errno == EEXIST ? 1 : -1;
    return 0;
}
