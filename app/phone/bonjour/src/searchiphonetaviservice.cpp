/*
 * Turns the browser's list of services into a list with addresses and ports, resolving several at
 * once under time limits. updateRecords opens a pass with one entry per listed service; Pump hands
 * queued entries to places, each a resolver with its timer. An answer, an error or a run-out timer
 * frees the place, and the handler then calls Pump and SettleIfDone. Answers go out early through
 * PublishPartial, and the pass ends with a final list once no entry is queued or running. If any
 * start failed, the whole list comes back through On_TryAgain.
 */
#include <tavi/phone/searchiphonetaviservice.h>

#include <tavi/phone/bonjourservicebrowser.h>
#include <tavi/phone/bonjourserviceresolver.h>
#include <tavi/phone/serviceaddress.h>

#include <QPointer>
#include <QtDebug>

#include <algorithm>
#include <chrono>

SearchiPhoneTAVIService::SearchiPhoneTAVIService(std::shared_ptr<DnsSdApi> api, BonjourTimings timings)
    : QObject(nullptr), m_Timings(std::move(timings)), m_pBrowser(new BonjourServiceBrowser(api, this)) {
    connect(m_pBrowser, &BonjourServiceBrowser::currentBonjourRecordsChanged, this,
            &SearchiPhoneTAVIService::updateRecords);
    // At least one place, even for a setting of 0 or less: with none, queued entries could never
    // start and a pass would never settle.
    m_Places.resize(static_cast<size_t>(std::max(1, m_Timings.parallelResolves)));
    for (size_t i = 0; i < m_Places.size(); ++i) {
        Place& place = m_Places[i];
        place.resolver = new BonjourServiceResolver(api, this);
        connect(place.resolver, &BonjourServiceResolver::bonjourRecordResolved, this,
                &SearchiPhoneTAVIService::finishResolved);
        connect(place.resolver, &BonjourServiceResolver::error, this, &SearchiPhoneTAVIService::On_ResolverError);
        place.timer = new QTimer(this);
        place.timer->setSingleShot(true);
        connect(place.timer, &QTimer::timeout, this, [this, i] { OnLookOver(m_Places[i]); });
    }
    connect(&m_RetryTimer, &QTimer::timeout, this, &SearchiPhoneTAVIService::On_TryAgain);
    m_PublishTimer.setSingleShot(true);
    connect(&m_PublishTimer, &QTimer::timeout, this, &SearchiPhoneTAVIService::PublishPartial);
    QTimer::singleShot(m_Timings.browseDelayMs, this, &SearchiPhoneTAVIService::On_BrowseTAVIService);
}

SearchiPhoneTAVIService::~SearchiPhoneTAVIService() {
    // The resolvers go with their parent and release their references; no
    // answer of theirs reaches a half-destroyed search.
    for (Place& place : m_Places) place.resolver->disconnect(this);
}

qint64 SearchiPhoneTAVIService::Now() const {
    if (m_Timings.nowMs) return m_Timings.nowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Gives 0 when looks are not split into a first and a long one. With resolveTimeoutMs 5000, a
// firstLookMs of 1000 gives 1000, while 5000 or -1 gives 0 and StartOn allows the full 5000 ms at
// once.
int SearchiPhoneTAVIService::FirstLookMs() const {
    const int first = m_Timings.firstLookMs;
    return first > 0 && first < m_Timings.resolveTimeoutMs ? first : 0;
}

void SearchiPhoneTAVIService::On_BrowseTAVIService() { m_pBrowser->browseForServiceType(ServiceType()); }

// Starts a pass for a new list, replacing one still open. An empty list has nothing to wait for,
// so it settles at once and is published as empty.
void SearchiPhoneTAVIService::updateRecords(const QList<BonjourRecord>& list) {
    // A copy: the list may be one this object replaces (the retry's).
    const QList<BonjourRecord> incoming = list;
    qDebug().noquote() << "SearchiPhoneTAVIService::updateRecords , list.size() =" << incoming.size();
    QList<Entry> entries;
    entries.reserve(incoming.size());
    for (const BonjourRecord& r : incoming) {
        Entry e;
        e.record = r;
        e.record.addressText.clear();
        e.record.portText.clear();
        // A service known not to answer (its first look is over, or it gave
        // no address) needs no first look again: those are for the others.
        for (const Entry& before : m_Entries) {
            if (before.record != r) continue;
            e.longLook = before.longLook || (before.stage == Stage::Done && before.record.addressText.isEmpty());
            break;
        }
        entries.append(e);
    }
    // A resolve under way for a service still listed goes on for this
    // pass (a burst of browse changes must not keep restarting it).
    for (Place& place : m_Places) {
        if (place.entry < 0) continue;
        const Entry& running = m_Entries[place.entry];
        qsizetype found = -1;
        // Only a queued entry is taken, so when the list holds the same record twice, two running
        // places get an entry each.
        for (qsizetype i = 0; i < entries.size() && found < 0; ++i)
            if (entries[i].stage == Stage::Queued && entries[i].record == running.record) found = i;
        if (found < 0) {
            Free(place);
            continue;
        }
        entries[found].stage = Stage::Running;
        // The place's timer was started for this kind of look, and OnLookOver must judge its end
        // by the same kind.
        entries[found].longLook = running.longLook;
        place.entry = found;
    }
    m_Incoming = incoming;
    // Replaced only now: the loop above still needs the old entries, which the places' indexes
    // pointed into.
    m_Entries = entries;
    m_iStartFailures = 0;
    m_bPassOpen = true;
    Pump();
    SettleIfDone();
}

// Two rounds, queued first looks and then long ones, each from the end of the list to its start. A
// start that fails leaves its place free, so the loop goes on to the next entry with it.
void SearchiPhoneTAVIService::Pump() {
    for (const bool longLooks : {false, true}) {
        for (qsizetype i = m_Entries.size() - 1; i >= 0; --i) {
            if (m_Entries[i].stage != Stage::Queued || m_Entries[i].longLook != longLooks) continue;
            Place* place = FreePlace();
            // A first look does not wait for long ones: it takes the place
            // of one, which is looked at again later.
            if (place == nullptr && !longLooks) place = PreemptLongLook();
            if (place == nullptr) return;
            StartOn(*place, i);
        }
    }
}

SearchiPhoneTAVIService::Place* SearchiPhoneTAVIService::FreePlace() {
    for (Place& place : m_Places)
        if (place.entry < 0 && !place.starting) return &place;
    return nullptr;
}

SearchiPhoneTAVIService::Place* SearchiPhoneTAVIService::PreemptLongLook() {
    // The long look that has had the most of its time: a service that was
    // going to answer most likely has already.
    Place* oldest = nullptr;
    for (Place& place : m_Places) {
        if (place.entry < 0 || !m_Entries[place.entry].longLook) continue;
        if (oldest == nullptr || place.timer->remainingTime() < oldest->timer->remainingTime()) oldest = &place;
    }
    if (oldest == nullptr) return nullptr;
    // Back in the queue, the entry later gets a full resolveTimeoutMs again, not what was left. Of
    // two long looks with 800 ms and 3000 ms left, the one with 800 is put back.
    m_Entries[oldest->entry].stage = Stage::Queued;
    Free(*oldest);
    return oldest;
}

bool SearchiPhoneTAVIService::StartOn(Place& place, qsizetype entry) {
    // While this is set, On_ResolverError leaves an error raised inside resolveBonjourRecord to
    // the code below, and FreePlace does not offer the place.
    place.starting = true;
    const int started = place.resolver->resolveBonjourRecord(m_Entries[entry].record);
    place.starting = false;
    if (started != DNSSD_STARTED) {
        place.resolver->Abort();  // a reference left without a socket goes too
        m_Entries[entry].stage = Stage::StartFailed;
        ++m_iStartFailures;
        qDebug().noquote() << "SearchiPhoneTAVIService::updateRecords , resolveBonjourRecord =" << started;
        return false;
    }
    m_Entries[entry].stage = Stage::Running;
    place.entry = entry;
    const int first = FirstLookMs();
    place.timer->start(m_Entries[entry].longLook || first == 0 ? m_Timings.resolveTimeoutMs : first);
    return true;
}

void SearchiPhoneTAVIService::Free(Place& place) {
    place.timer->stop();
    // The query too: an answer arriving later would end another look.
    place.resolver->Abort();
    place.entry = -1;
}

SearchiPhoneTAVIService::Place* SearchiPhoneTAVIService::PlaceOf(QObject* resolver) {
    for (Place& place : m_Places)
        if (place.resolver == resolver) return &place;
    return nullptr;
}

void SearchiPhoneTAVIService::finishResolved(QString sIP, int port) {
    Place* place = PlaceOf(sender());
    if (place == nullptr || place->entry < 0) return;
    Entry& e = m_Entries[place->entry];
    const uint32_t interfaceIndex = place->resolver->AddressInterface();
    Free(*place);
    e.stage = Stage::Done;
    // A refused address ends the entry as well, with its address left empty. On the next pass
    // updateRecords gives such a service a long look straight away.
    const QString refusal = sIP.isEmpty() ? QString() : ServiceAddressRefusal(sIP, interfaceIndex);
    if (sIP.isEmpty()) {
        qDebug().noquote() << "SearchiPhoneTAVIService::updateRecords , no address for" << e.record.serviceName;
    } else if (!refusal.isEmpty()) {
        qDebug().noquote() << "SearchiPhoneTAVIService::updateRecords , skipped" << e.record.serviceName << ":" << sIP
                           << "is" << refusal;
    } else {
        qDebug().noquote() << "SearchiPhoneTAVIService::updateRecords , get IP :" << sIP;
        e.record.addressText = sIP;
        e.record.portText = QString::number(port);
        BonjourRecord before;
        const bool news = !Published(e.record, &before) || before.addressText != e.record.addressText ||
                          before.portText != e.record.portText;
        // A running timer is not restarted, so later answers join the list without putting it off.
        // With a delay of 200 ms, new answers at 0, 50 and 150 ms go out together at 200.
        if (news && !m_PublishTimer.isActive()) m_PublishTimer.start(m_Timings.publishDelayMs);
    }
    Pump();
    SettleIfDone();
}

void SearchiPhoneTAVIService::On_ResolverError(DNSServiceErrorType error) {
    Place* place = PlaceOf(sender());
    if (place == nullptr) return;
    qDebug().noquote() << "SearchiPhoneTAVIService::On_ResolverError ," << error;
    place->resolver->Abort();
    // A start that fails is counted where it was made.
    if (place->starting || place->entry < 0) return;
    m_Entries[place->entry].stage = Stage::Done;  // empty address and port
    Free(*place);
    Pump();
    SettleIfDone();
}

// A first look that runs out queues the entry again for a long one; any other look that runs out
// ends it without an address. With 1000 and 5000 ms, a silent service takes up 6000 ms of place
// time, more if a first look pushes it out in between.
void SearchiPhoneTAVIService::OnLookOver(Place& place) {
    if (place.entry < 0) return;
    Entry& e = m_Entries[place.entry];
    Free(place);
    if (!e.longLook && FirstLookMs() > 0) {
        qDebug().noquote() << "SearchiPhoneTAVIService , no answer from" << e.record.serviceName
                           << "in its first look, looked at again later";
        e.longLook = true;
        e.stage = Stage::Queued;
    } else {
        qDebug().noquote() << "SearchiPhoneTAVIService , no answer to the resolve of" << e.record.serviceName
                           << "in time";
        e.stage = Stage::Done;
    }
    Pump();
    SettleIfDone();
}

bool SearchiPhoneTAVIService::Published(const BonjourRecord& record, BonjourRecord* found) const {
    for (const BonjourRecord& r : m_Published) {
        if (r != record) continue;
        *found = r;
        return true;
    }
    return false;
}

// Lists each entry of the open pass, so services still waiting appear too, with their last
// published address or with none.
void SearchiPhoneTAVIService::PublishPartial() {
    if (!m_bPassOpen) return;
    QList<BonjourRecord> list;
    for (const Entry& e : m_Entries) {
        BonjourRecord r = e.record;
        if (r.addressText.isEmpty()) {
            // Not answered in this pass (yet): what was published stands.
            BonjourRecord before;
            if (Published(r, &before)) {
                r.addressText = before.addressText;
                r.portText = before.portText;
            }
        }
        list.append(r);
    }
    m_Published = list;
    emit updateTAVIRecords(list);
}

void SearchiPhoneTAVIService::SettleIfDone() {
    if (!m_bPassOpen) return;
    for (const Entry& e : m_Entries)
        if (e.stage == Stage::Queued || e.stage == Stage::Running) return;
    m_bPassOpen = false;
    m_PublishTimer.stop();
    // Unlike the partial list, this one drops failed starts and does not fall back on earlier
    // addresses: a service that gave none in this pass goes out with empty texts.
    QList<BonjourRecord> working;
    for (const Entry& e : m_Entries)
        if (e.stage != Stage::StartFailed) working.append(e.record);
    // Read before the emit, since a slot that leads to a new pass resets the count.
    const bool retry = m_iStartFailures > 0;
    QPointer<SearchiPhoneTAVIService> self(this);
    // With 3 services, 1 failed start publishes the other 2 and sets the retry. With 3 failed
    // starts nothing is published, so receivers keep the earlier list, and the retry is set as
    // well.
    if (m_iStartFailures == m_Incoming.size() && m_iStartFailures != 0) {
        qDebug("SearchiPhoneTAVIService::updateRecords , error iFailCount ==  iIncomingCount");
    } else {
        m_Published = working;
        emit updateTAVIRecords(working);
    }
    if (!self) return;
    if (retry) {
        m_failedListBonjourRecord = m_Incoming;
        m_RetryTimer.start(m_Timings.retryIntervalMs);
    }
}

// Limits how often a failed list is tried again: with maxTries 3, tries 1 to 3 run updateRecords
// and a fourth returns with the timer stopped. A refused try does not move m_iLastTry, so counting
// starts afresh once more than freshCountAfterMs has passed since the last try that ran.
void SearchiPhoneTAVIService::On_TryAgain() {
    m_RetryTimer.stop();
    qDebug().noquote() << "SearchiPhoneTAVIService::On_TryAgain , Try Count =" << m_iTryCount
                       << ", m_failedListBonjourRecord.size() =" << m_failedListBonjourRecord.size();
    const qint64 now = Now();
    if (now - m_iLastTry > m_Timings.freshCountAfterMs) {
        qDebug("SearchiPhoneTAVIService::On_TryAgain , set m_iTryCount = 0");
        m_iTryCount = 0;
        m_iLastTry = now;
    }
    ++m_iTryCount;
    if (m_iTryCount > m_Timings.maxTries || m_failedListBonjourRecord.isEmpty()) return;
    m_iLastTry = now;
    updateRecords(m_failedListBonjourRecord);
}
