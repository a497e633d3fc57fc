// The discovery records without a network: which datagrams are
// announcements, how their texts are decoded and split, the address text,
// and the device table's add, change, renewal, ageing and cap.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cstring>
#include <string>
#include <vector>

#include "device_table.h"
#include "record.h"

using namespace scoutnet;
using wire::Announcement;

namespace {

// Takes ints so that the tables can write bytes such as 0xBC without casts. The tail follows byte
// for byte, zeros inside it included, and no closing zero is added: a case that needs one must
// spell it out.
std::vector<uint8_t> Bytes(std::initializer_list<int> head, const std::string& tail = {}) {
    std::vector<uint8_t> out;
    for (int b : head) out.push_back(static_cast<uint8_t>(b));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Reads up to the first zero unit, so comparisons ignore whatever the field holds behind its text.
// The field must contain a zero.
std::u16string Text(const char16_t* t) { return t; }

// A decoded record or nothing.
bool Decode(const std::vector<uint8_t>& datagram, const char* address, TaviDevInfo* info) {
    // The record is made only from a datagram that passed the wire check, so false can mean a bad
    // layout as well as a text or address that MakeDeviceInfo refuses.
    Announcement a;
    return Announcement::Decode(datagram.data(), datagram.size(), &a) && MakeDeviceInfo(a, address, info);
}

TEST(ScoutWire, EncodeLaysOutTagFormatPortFlagAndText) {
    Announcement a{wire::kFormatFields, 0xBCF7, 1, "ab"};
    // Four tag bytes, the format, the port with its high byte first, the flag, the text and a
    // closing zero: 4 + 1 + 2 + 1 + 2 + 1 = 11 bytes.
    EXPECT_EQ(a.Encode(), Bytes({0x7B, 0xF0, 0xE3, 0x3A, 2, 0xBC, 0xF7, 1, 'a', 'b', 0}));
    Announcement back;
    std::vector<uint8_t> bytes = a.Encode();
    ASSERT_TRUE(Announcement::Decode(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.format, a.format);
    EXPECT_EQ(back.port, a.port);
    EXPECT_EQ(back.flag, a.flag);
    EXPECT_EQ(back.text, a.text);

    uint8_t probe[wire::Probe::kSize];
    // Starting from 0xFF means that zeros found in the probe were written by Encode and were not
    // in the buffer by chance.
    std::memset(probe, 0xFF, sizeof probe);
    wire::Probe{}.Encode(probe);
    EXPECT_TRUE(wire::Probe::Decode(probe, sizeof probe));
    // One byte short of a whole probe.
    EXPECT_FALSE(wire::Probe::Decode(probe, 9));
}

TEST(ScoutWire, WhichDatagramsAreAnnouncements) {
    // With the 8 bytes before the text and the closing zero this makes 128 bytes, so the text
    // limit is 119. The last two cases sit on either side of it.
    const std::string longest(wire::kMaxTextBytes, 'n');
    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
        bool valid;
    } cases[] = {
        {"nine bytes, empty name", Bytes({0x7B, 0xF0, 0xE3, 0x3A, 1, 0xBC, 0xF7, 0, 0}), true},
        {"eight bytes", Bytes({0x7B, 0xF0, 0xE3, 0x3A, 1, 0xBC, 0xF7, 0}), false},
        {"last byte not zero", Bytes({0x7B, 0xF0, 0xE3, 0x3A, 1, 0xBC, 0xF7, 0}, "ab"), false},
        {"another tag", Bytes({0x7B, 0xF0, 0xE3, 0x3B, 1, 0xBC, 0xF7, 0, 0}), false},
        {"tag in another order", Bytes({0x3A, 0xE3, 0xF0, 0x7B, 1, 0xBC, 0xF7, 0, 0}), false},
        {"format 0", Bytes({0x7B, 0xF0, 0xE3, 0x3A, 0, 0xBC, 0xF7, 0, 0}), false},
        {"format 3", Bytes({0x7B, 0xF0, 0xE3, 0x3A, 3, 0xBC, 0xF7, 0, 0}), false},
        {"flag 1", Bytes({0x7B, 0xF0, 0xE3, 0x3A, 2, 0xBC, 0xF7, 1, 0}), true},
        {"flag 2", Bytes({0x7B, 0xF0, 0xE3, 0x3A, 1, 0xBC, 0xF7, 2, 0}), false},
        {"128 bytes", Bytes({0x7B, 0xF0, 0xE3, 0x3A, 1, 0xBC, 0xF7, 0}, longest + '\0'), true},
        {"129 bytes", Bytes({0x7B, 0xF0, 0xE3, 0x3A, 1, 0xBC, 0xF7, 0}, longest + "n" + '\0'), false},
    };
    for (const Case& c : cases) {
        Announcement a;
        EXPECT_EQ(Announcement::Decode(c.datagram.data(), c.datagram.size(), &a), c.valid) << c.what;
    }
}

TEST(ScoutRecord, FieldsOfTheDeviceRecord) {
    TaviDevInfo info;
    // Port bytes BC F7 are the port text "48375"; the flag passes through.
    ASSERT_TRUE(Decode(Bytes({0x7B, 0xF0, 0xE3, 0x3A, 1, 0xBC, 0xF7, 1, 0}), "127.0.0.7", &info));
    EXPECT_STREQ(info.ip, "127.0.0.7");
    EXPECT_STREQ(info.port, "48375");
    EXPECT_EQ(info.flag, 1);
    // An empty name must leave all five texts empty, not just the first.
    for (const auto& t : info.text) EXPECT_EQ(Text(t), u"");

    // The text ends at its first zero byte.
    ASSERT_TRUE(
        Decode(Bytes({0x7B, 0xF0, 0xE3, 0x3A, 1, 0, 80, 0}, std::string("ab\0cd\0", 6)), "::1", &info));
    // The text was built with an explicit length of 6 to keep its inner zero. From a plain literal
    // the string would end at "ab", and the datagram would lack its closing zero.
    EXPECT_EQ(Text(info.text[0]), u"ab");
    EXPECT_STREQ(info.port, "80");
    EXPECT_STREQ(info.ip, "::1");

    // The longest text fills its field but for the zero.
    ASSERT_TRUE(
        Decode(Announcement{1, 1, 0, std::string(wire::kMaxTextBytes, 'n')}.Encode(), "10.0.0.1", &info));
    // 119 ASCII bytes become 119 units, and the 120th unit of the field holds the zero.
    EXPECT_EQ(Text(info.text[0]).size(), wire::kTextUnits - 1);
}

TEST(ScoutRecord, TextsOfBothFormats) {
    struct Case {
        uint8_t format;
        std::string text;
        // Texts a row does not list are empty strings, so each row also demands that the remaining
        // fields come out empty.
        std::u16string texts[5];
    } cases[] = {
        {1, "My\tPhone\t", {u"My\tPhone\t"}},  // format 1 keeps TABs
        {2, "Pixel", {u"Pixel"}},
        {2, "", {}},
        {2, "a\t\tc", {u"a", u"", u"c"}},
        {2, "a\tb\t", {u"a", u"b"}},
        {2, "\tb", {u"", u"b"}},
        {2, "1\t2\t3\t4\t5\t6\t7", {u"1", u"2", u"3", u"4", u"5"}},  // a sixth field is dropped
        {2, "1\t2\t3\t4\t\t6", {u"1", u"2", u"3", u"4", u""}},
        {2, "Zo\xC3\xAB\t\xF0\x9F\x93\xB1", {u"Zo\u00EB", u"\U0001F4F1"}},
    };
    for (const Case& c : cases) {
        TaviDevInfo info;
        ASSERT_TRUE(Decode(Announcement{c.format, 1, 0, c.text}.Encode(), "127.0.0.2", &info)) << c.text;
        for (int k = 0; k < 5; ++k) EXPECT_EQ(Text(info.text[k]), c.texts[k]) << c.text << " text " << k + 1;
    }
}

// The three overlong rows all spell U+002F, the slash, in more bytes than it needs. The surrogate
// row is U+D800 written as three bytes, which UTF-8 forbids.
TEST(ScoutRecord, OnlyValidUtf8IsTaken) {
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    } cases[] = {
        {"ASCII", "phone", true},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xB1", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"lone continuation byte", "a\x80", false},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"cut sequence", "ab\xE2\x82", false},
        {"missing continuation", "\xC3(", false},
        {"Latin-1", "caf\xE9", false},
    };
    for (const Case& c : cases) {
        std::u16string out;
        EXPECT_EQ(DecodeUtf8Strict(c.text, &out), c.valid) << c.what;
        TaviDevInfo info;
        // The same text goes through the whole record path too: one bad sequence must refuse the
        // record, not shorten the name or put a replacement character in it.
        EXPECT_EQ(Decode(Announcement{1, 1, 0, c.text}.Encode(), "127.0.0.2", &info), c.valid) << c.what;
    }
    std::u16string out;
    ASSERT_TRUE(DecodeUtf8Strict("\xF0\x9F\x93\xB1", &out));
    // U+1F4F1 less 0x10000 is 0xF4F1. Its upper ten bits, 0x3D, give the unit D83D and its lower
    // ten, 0xF1, give DCF1.
    EXPECT_EQ(out, u"\xD83D\xDCF1");
}

TEST(ScoutRecord, AddressTextFitsItsFieldOrIsRefused) {
    // Uses EXPECT because the ASSERT macros return without a value, which a lambda returning bool
    // cannot do.
    auto v6 = [](const char* text, std::string* out) {
        sockaddr_storage ss{};
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_scope_id = 3;  // never part of the text
        EXPECT_EQ(inet_pton(AF_INET6, text, &a->sin6_addr), 1) << text;
        return AddressText(ss, out);
    };
    std::string out;
    sockaddr_storage ss{};
    auto* a4 = reinterpret_cast<sockaddr_in*>(&ss);
    a4->sin_family = AF_INET;
    inet_pton(AF_INET, "192.168.100.200", &a4->sin_addr);
    ASSERT_TRUE(AddressText(ss, &out));
    EXPECT_EQ(out, "192.168.100.200");

    ASSERT_TRUE(v6("fe80::1", &out));
    EXPECT_EQ(out, "fe80::1");
    // No group is zero, so the text cannot be shortened with "::": 22 digits and 7 colons. One
    // digit more, as in the next address, leaves no room for the terminator in the 30-byte field.
    ASSERT_TRUE(v6("1111:2222:3333:4444:555:6:7:8", &out));  // 29 characters
    EXPECT_EQ(out.size(), 29u);
    EXPECT_FALSE(v6("1111:2222:3333:4444:5555:6:7:8", &out));  // 30
    EXPECT_FALSE(v6("2001:db8:1111:2222:3333:4444:5555:6666", &out));

    sockaddr_storage unix{};
    // A family that is neither IPv4 nor IPv6 has no address text, so the call must fail.
    unix.ss_family = AF_UNIX;
    EXPECT_FALSE(AddressText(unix, &out));

    // A record refuses an address that does not fit rather than cutting it.
    TaviDevInfo info;
    EXPECT_FALSE(Decode(Announcement{1, 1, 0, "x"}.Encode(), "1111:2222:3333:4444:5555:6:7:8", &info));
}

// Builds a record as if decoded. The copies stop one short of each field's end and write no
// terminator of their own for a full text, so they rely on the zeroed record. Longer input is cut
// silently.
TaviDevInfo Record(const char* ip, const char16_t* name, const char* port = "48375", int flag = 0,
                   const char16_t* second = u"") {
    TaviDevInfo info{};
    std::strncpy(info.ip, ip, sizeof info.ip - 1);
    std::strncpy(info.port, port, sizeof info.port - 1);
    std::u16string(name).copy(info.text[0], 119);
    std::u16string(second).copy(info.text[1], 119);
    info.flag = flag;
    return info;
}

TEST(ScoutTable, AddChangeAndRenew) {
    using O = DeviceTable::Outcome;
    DeviceTable table;
    // The steps run in order on one table, so the expected columns describe the entry after all
    // steps so far. That is why the second text stays "x", as first added, whatever later records
    // carry.
    struct Step {
        TaviDevInfo record;
        O outcome;
        const char16_t* name;
        const char16_t* second;
        const char* port;
        int flag;
    } steps[] = {
        {Record("127.0.0.5", u"one", "48375", 0, u"x"), O::Added, u"one", u"x", "48375", 0},
        {Record("127.0.0.5", u"one", "48375", 0, u"x"), O::Renewed, u"one", u"x", "48375", 0},
        {Record("127.0.0.5", u"one", "48375", 0, u"y"), O::Renewed, u"one", u"x", "48375", 0},  // text 2 kept
        {Record("127.0.0.5", u"One", "48375", 0, u"y"), O::Changed, u"One", u"x", "48375", 0},  // case counts
        {Record("127.0.0.5", u"One", "1234", 0), O::Changed, u"One", u"x", "1234", 0},
        {Record("127.0.0.5", u"One", "1234", 1), O::Changed, u"One", u"x", "1234", 1},
    };
    uint32_t now = 100;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        TaviDevInfo entry;
        // A pattern no Put would produce, so that the check after a renewal can tell an untouched
        // record from a rewritten one.
        std::memset(&entry, 0xAB, sizeof entry);
        ASSERT_EQ(table.Put(s.record, ++now, &entry), s.outcome) << "step " << i;
        ASSERT_EQ(table.size(), 1u);
        TaviDevInfo stored;
        // CopyTo writes as many records as the table holds. One is enough here because the size
        // was just asserted to be 1.
        table.CopyTo(&stored);
        // Added and Changed hand out the entry as stored; a renewal leaves
        // the caller's record alone.
        if (s.outcome == O::Renewed)
            EXPECT_EQ(entry.flag, static_cast<int32_t>(0xABABABAB)) << "step " << i;
        else
            EXPECT_EQ(std::memcmp(&entry, &stored, sizeof entry), 0) << "step " << i;
        EXPECT_STREQ(stored.ip, "127.0.0.5");
        EXPECT_EQ(Text(stored.text[0]), s.name) << "step " << i;
        EXPECT_EQ(Text(stored.text[1]), s.second) << "step " << i;
        EXPECT_STREQ(stored.port, s.port) << "step " << i;
        EXPECT_EQ(stored.flag, s.flag) << "step " << i;
    }
}

TEST(ScoutTable, EntriesKeepEveryTextWhole) {
    // Five texts of 119 units, and fields with no zero of their own: each
    // is read no further than its last unit, which stays the terminator.
    TaviDevInfo full;
    // Leaves the address and port without any zero. The loop below then gives each text its own
    // letter, A to E, so that texts swapped or run together would show.
    std::memset(&full, 'a', sizeof full);
    for (int k = 0; k < 5; ++k)
        for (char16_t& u : full.text[k]) u = static_cast<char16_t>(u'A' + k);
    full.flag = 1;
    TaviDevInfo entry;
    DeviceTable table;
    ASSERT_EQ(table.Put(full, 1, &entry), DeviceTable::Outcome::Added);
    // The 30-byte address field yields 29 characters and the 10-byte port field 9, the last byte
    // of each being the terminator.
    EXPECT_EQ(std::string(entry.ip), std::string(29, 'a'));
    EXPECT_EQ(std::string(entry.port), std::string(9, 'a'));
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(Text(entry.text[k]), std::u16string(119, static_cast<char16_t>(u'A' + k))) << k;
    // Heard again it is the same device, renewed.
    EXPECT_EQ(table.Put(full, 2), DeviceTable::Outcome::Renewed);
    // Empty texts between full ones keep their places.
    TaviDevInfo gaps = Record("127.0.0.6", u"name");
    // Copies no terminator; the zeros from Record supply it.
    std::u16string(u"fifth").copy(gaps.text[4], 5);
    ASSERT_EQ(table.Put(gaps, 1, &entry), DeviceTable::Outcome::Added);
    EXPECT_EQ(Text(entry.text[1]), u"");
    EXPECT_EQ(Text(entry.text[4]), u"fifth");
    // A longer name replaces a shorter one without touching texts 2 to 5.
    TaviDevInfo longer = Record("127.0.0.6", std::u16string(119, u'n').c_str(), "48375", 0, u"other");
    // The name grows from 4 units to 119 while the record offers "other" as second text. The
    // stored second text must stay empty and the fifth must survive.
    ASSERT_EQ(table.Put(longer, 2, &entry), DeviceTable::Outcome::Changed);
    EXPECT_EQ(Text(entry.text[0]), std::u16string(119, u'n'));
    EXPECT_EQ(Text(entry.text[1]), u"");
    EXPECT_EQ(Text(entry.text[4]), u"fifth");
}

TEST(ScoutTable, AgeingRemovesSilentEntriesInOrder) {
    DeviceTable table;
    // Adding 400 wraps to 144, so the entry heard last has the smallest tick value. Ages must come
    // from unsigned subtraction; comparing the ticks directly would expire the wrong entries.
    const uint32_t start = 0xFFFFFF00u;  // the tick count wraps in between
    table.Put(Record("127.0.0.9", u"late"), start + 400);
    table.Put(Record("127.0.0.10", u"early"), start);
    table.Put(Record("127.0.0.2", u"early too"), start);
    std::vector<std::string> removed;
    auto collect = [&](const TaviDevInfo& e) { removed.push_back(e.ip); };

    table.Age(start + 5000, 5000, collect);  // not more than the expiry
    EXPECT_TRUE(removed.empty());
    // The two early entries are now 5001 old and go, while the late one is 4601 old and stays.
    table.Age(start + 5001, 5000, collect);
    EXPECT_EQ(removed, (std::vector<std::string>{"127.0.0.10", "127.0.0.2"}));  // byte order of the text
    EXPECT_EQ(table.size(), 1u);
    // The late entry is now 5401 - 400 = 5001 old, just past the expiry.
    table.Age(start + 5401, 5000, collect);
    EXPECT_EQ(removed.size(), 3u);
    EXPECT_TRUE(table.empty());
}

TEST(ScoutTable, CapRefusesNewAddressesOnly) {
    DeviceTable table(3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(table.Put(Record(("127.0.0." + std::to_string(i + 2)).c_str(), u"p"), 1),
                  DeviceTable::Outcome::Added);
    // A full table turns away an unknown address, but the next line shows that a listed one can
    // still change, without using another place.
    EXPECT_EQ(table.Put(Record("127.0.0.99", u"p"), 1), DeviceTable::Outcome::Full);
    EXPECT_EQ(table.Put(Record("127.0.0.2", u"renamed"), 2), DeviceTable::Outcome::Changed);
    EXPECT_EQ(table.size(), 3u);

    // Needs room for every entry, here the cap of 3. They come out in address order.
    TaviDevInfo out[3];
    table.CopyTo(out);
    EXPECT_STREQ(out[0].ip, "127.0.0.2");
    EXPECT_EQ(Text(out[0].text[0]), u"renamed");
    EXPECT_STREQ(out[2].ip, "127.0.0.4");
}

TEST(ScoutTable, DefaultCapHoldsFourThousandAddresses) {
    // Room for a flood from a thousand addresses and the real phones too.
    static_assert(wire::kMaxDevices == 4096);
    DeviceTable table;
    auto address = [](size_t i) { return "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256); };
    for (size_t i = 0; i < wire::kMaxDevices; ++i)
        ASSERT_EQ(table.Put(Record(address(i).c_str(), u"p"), i < 100 ? 0 : 1000),
                  DeviceTable::Outcome::Added)
            << i;
    EXPECT_EQ(table.Put(Record("127.0.0.1", u"p"), 1000), DeviceTable::Outcome::Full);
    EXPECT_EQ(table.Put(Record(address(4095).c_str(), u"q"), 1000), DeviceTable::Outcome::Changed);
    EXPECT_EQ(table.size(), wire::kMaxDevices);
    // Expiry makes room again, removing exactly the silent ones.
    size_t removed = 0;
    // The first 100 entries, heard at 0, are 5001 old and expire. The rest, heard at 1000, are
    // 4001 old and stay, among them the one renamed to "q", so every removed name must be "p".
    table.Age(5001, 5000, [&](const TaviDevInfo& e) {
        EXPECT_EQ(Text(e.text[0]), u"p");
        ++removed;
    });
    EXPECT_EQ(removed, 100u);
    EXPECT_EQ(table.Put(Record("127.0.0.1", u"p"), 5001), DeviceTable::Outcome::Added);
    // 4096 less the 100 expired, plus the one just added, is 3997.
    EXPECT_EQ(table.size(), wire::kMaxDevices - 99);
}

}  // namespace
