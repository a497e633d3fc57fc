// PairbookSetting: the paired-device store, a process-wide list of
// (device name, PIN) entries kept in "TAVI/pairbook.config" in the user's
// data folder.
//
// Reading takes every "iPhone" element below the root of any well-formed
// XML file, in one pass (names are found through a hash), with each name
// exactly as written, leading and trailing blanks included. A file over
// 1 MiB is not read: it is moved aside ("pairbook.config.too-large-" + time)
// and the store starts empty. Writing produces the file's fixed layout
// (declaration + CR CR LF, "<Pairbook>" CR LF, each entry + CR,
// "</Pairbook>" CR LF); the file is written whole and then renamed into
// place, so a failed save keeps the old file. PINs are stored sealed with the
// protect layer; a PIN written as a plain decimal number (older files) is
// still read and sealed on the next save. A PIN never reaches the log. GUI
// thread only.
#pragma once

#include <tavi/core/instance.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

struct PairEntry {
    // Exactly as the phone proxy's device record holds it. Const: the store
    // finds entries by it.
    const QString name;
    int pin = 0;
};

class PairbookSetting : public QObject {
    Q_OBJECT

public:
    // The store, created empty on first use.
    static PairbookSetting* GetInstance();
    // Deletes the store and its entries; a later GetInstance makes a new one.
    static void ReleaseInstance();

    // 0 read, -1 the file cannot be opened or is over 1 MiB (then moved
    // aside), -2 it is not well-formed XML. The entries are dropped first;
    // the path is kept for SaveSetting even when reading fails, except for a
    // file over 1 MiB that cannot be moved aside: that one is never written
    // over, so no file name is kept.
    int LoadSetting(const QString& path);
    // 0 written, -1 no file name yet, -2 the file cannot be written (the old
    // file then stays as it was).
    int SaveSetting();

    int Count() const { return static_cast<int>(m_Entries.size()); }
    // The entry called name (exact case), or null.
    PairEntry* FindPin(const QString& name);
    // Sets the entry's PIN, adding it when missing.
    int SetPin(const QString& name, int pin, bool save);
    // Adds an entry when none has that name; 0 and no change otherwise.
    int AddPin(const QString& name, int pin, bool save);
    // 1 when there is no such entry (nothing written).
    int RemoveiPhonePair(const QString& name, bool save);

    QString FileName() const { return m_FileName; }
    const QList<PairEntry*>& Entries() const { return m_Entries; }

    // data folder + "/TAVI/pairbook.config".
    static QString DefaultFilePath();
    // Creates the empty store file at path unless a file is there already
    // (never overwritten). 0 created, 1 it exists, -1 it cannot be created.
    static int CreateEmptyFile(const QString& path);
    // The file's bytes for entries; false (bytes empty) when a PIN cannot be
    // sealed. Names XML 1.0 cannot carry are left out and logged.
    static bool Serialize(const QList<PairEntry*>& entries, QByteArray& bytes);

private:
    PairbookSetting();
    ~PairbookSetting() override;
    void Clear();

    QList<PairEntry*> m_Entries;
    QHash<QString, PairEntry*> m_Index;  // the same entries by name
    QString m_FileName;

    static inline tavi::core::InstanceSlot<PairbookSetting> s_Instance;
};
