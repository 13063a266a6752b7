/*
 * Drives gets, puts and unit reports through the row road on a small host whose record is a plain
 * byte vector. A put passes the road's checks, is written to the record, and comes back to the
 * host through RowChanged, which notes the row and sends its command; reports are written without
 * that call. The host keeps every refusal, changed row and packet in lists, so a test can compare
 * the bytes, the messages and the traffic of one call. Each object has its own record and lock,
 * while the descriptor and the table are built once and shared.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/core/kdp/KDPCommandIds.h"
#include "server/rows/RowRoad.h"

// The road on a toy object: a record of a level, a switch, a label under the label rule, a
// list of two addresses, a mask, a signed trim, a room name under a rule of the record's
// own and three pods (the third with a rule of its own), and the two answers a member
// without a row may give.
namespace {

using platform::UString;
using platform::com::DispId;
using platform::com::HRESULT;
using platform::com::S_OK;
using platform::com::VariantBool;
using namespace TANDUServeLib;

constexpr DispId kLevel = 1, kSwitch = 2, kLabel = 3, kHosts = 4, kMask = 5, kTrim = 6, kRoom = 7,
                 kNoRow = 99;
// Rows over the same fields whose command no packet carries (the table ends below 220).
constexpr DispId kUnsentLevel = 11, kUnsentSwitch = 12, kUnsentLabel = 13, kUnsentHosts = 14;
// The number also stands in the refusal text the unsendable puts are compared with, so the two
// change together.
constexpr std::uint16_t kUnsentCommand = 230;
constexpr DispId kPods = 15;
// The room's 8 bytes end at 32, where the pods begin; three pods of one byte each end the record
// at 35.
constexpr std::size_t kRecordSize = 35, kRoomAt = 24, kPodsAt = 32;

// The room's own rule: no blank at either end.
bool TrimmedText(const char* text) {
    // The empty text is let through first, because front() and back() need at least one character.
    const std::string t = text;
    return t.empty() || (t.front() != ' ' && t.back() != ' ');
}

// The fields fill all 35 bytes without a gap, so a write that strays from its field lands in a
// neighbour and shows in a comparison of the whole record.
const rows::RecordDescriptor& ToyRecord() {
    static const rows::RecordDescriptor record = [] {
        rows::FieldSpec hosts{.name = "hosts", .offset = 12, .kind = rows::FieldKind::U32};
        hosts.swapped = false;
        // Copied after `swapped` is cleared, so the second address stays in network order too; it
        // starts at 12 + 4 = 16.
        rows::FieldSpec secondHost = hosts;
        // Field names count from 0 and the road's indexes from 1, so this is the field that index
        // 2 reaches.
        secondHost.name = "hosts[1]";
        secondHost.offset = 16;
        rows::FieldSpec mask{.name = "mask", .offset = 20, .kind = rows::FieldKind::U32};
        mask.swapped = false;
        // Nine bytes take eight characters and the terminator, the limit the text cases probe from
        // both sides.
        rows::FieldSpec label = rows::TextField("label", 2, 9);
        label.labelRule = true;
        // Eight bytes take seven characters, so the six of "Lobby " pass the length check and only
        // the blank is left to refuse.
        rows::FieldSpec room = rows::TextField("room", kRoomAt, 8);
        room.textRule = TrimmedText;
        return rows::RecordDescriptor{
            "Toy",
            kRecordSize,
            {rows::NumberField("level", 0, rows::FieldKind::U8, 0, rows::ValueRule::Range(0, 10)),
             rows::NumberField("switch", 1, rows::FieldKind::U8, 0, rows::ValueRule::Range(0, 1)),
             label,
             rows::NumberField("trim", 11, rows::FieldKind::S8, 0, rows::ValueRule::Range(-10, 10)),
             hosts, secondHost, mask, room,
             rows::NumberField("pods", kPodsAt, rows::FieldKind::U8, 0,
                               rows::ValueRule::Range(0, 2)),
             rows::NumberField("pods[1]", kPodsAt + 1, rows::FieldKind::U8, 0,
                               rows::ValueRule::Range(0, 2)),
             rows::NumberField("pods[2]", kPodsAt + 2, rows::FieldKind::U8, 0,
                               rows::ValueRule::Range(0, 1))}};
    }();
    return record;
}

// Any rule but None makes the road treat the row as an address. The row comes by value, so the
// caller's copy stays as it was. With a null message the road falls back to "Invalid IP Address.".
rows::PropertySpec Address(rows::PropertySpec row, rows::AddressRule rule, const char* message) {
    row.address = rule;
    row.message = message;
    return row;
}

const rows::PropertyTable& ToyTable() {
    // Several rows lie over the same field and differ in their command. Command 0, unlike 230,
    // does not get a put refused; the tests of the mask, room and pods rows look at the record and
    // the changed list, not at packets.
    static const rows::PropertyTable table(
        ToyRecord(),
        {rows::NumberRow(kLevel, "level", PRP_GAIN, kdp::cmd::COUNTRY,
                         rows::ValueRule::Range(0, 10), "Value must be between %d and %d.",
                         rows::MessageForm::Integers),
         rows::ToggleRow(kSwitch, "switch", PRP_MUTE, kdp::cmd::FLOW),
         rows::TextRow(kLabel, "label", PRP_NAME, kdp::cmd::LABEL),
         // Two hosts, one after the other.
         [] {
             rows::PropertySpec row =
                 Address(rows::TextRow(kHosts, "hosts", PRP_IPADDR, kdp::cmd::ENETADDR),
                         rows::AddressRule::Own, "Invalid Host.");
             // Opens indexes 1 and 2, at offsets 12 and 16. The count may not exceed the fields
             // the record describes, or the table throws when it is built.
             row.count = 2;
             return row;
         }(),
         Address(rows::TextRow(kMask, "mask", PRP_IPSUBNET, 0), rows::AddressRule::Mask,
                 "Invalid Subnet."),
         rows::NumberRow(kTrim, "trim", PRP_AECREF, kdp::cmd::BAUD, rows::ValueRule::Range(-10, 10),
                         "Value must be between %d and %d.", rows::MessageForm::Integers),
         rows::TextRow(kRoom, "room", PRP_ROOM, 0),
         rows::NumberRow(kUnsentLevel, "level", PRP_AGC, kUnsentCommand,
                         rows::ValueRule::Range(0, 10), "Value must be between %d and %d.",
                         rows::MessageForm::Integers),
         rows::ToggleRow(kUnsentSwitch, "switch", PRP_AEC, kUnsentCommand),
         rows::TextRow(kUnsentLabel, "label", PRP_MODEL, kUnsentCommand),
         [] {
             rows::PropertySpec row =
                 Address(rows::TextRow(kUnsentHosts, "hosts", PRP_IPGATEWAY, kUnsentCommand),
                         rows::AddressRule::Any, nullptr);
             row.count = 2;
             return row;
         }(),
         [] {
             // The row itself accepts any value, so the range a put meets is that of the field its
             // index picks: 0..2 for the first two pods, 0..1 for the third.
             rows::PropertySpec row =
                 rows::NumberRow(kPods, "pods", PRP_PODTYPE, 0, rows::ValueRule::Any(),
                                 "Value must be between %d and %d.", rows::MessageForm::Integers);
             row.count = 3;
             return row;
         }()});
    return table;
}

// Supplies the tree lock the road's guards need. Guards nest on one object: PutRow still holds its
// own when StoreField takes another, so the lock has to allow that on one thread.
class ToyBase {
  public:
    std::shared_ptr<CTreeLock> TreeLock() const { return lock_; }
    virtual ~ToyBase() = default;

  private:
    std::shared_ptr<CTreeLock> lock_ = std::make_shared<CTreeLock>();
};

// The host the road calls back into. It must derive from the road over its own type, since the
// road reaches it by a static_cast of itself. `Missing` is a template parameter so that the same
// checks can run under either answer for a member without a row.
template <HRESULT Missing>
class ToyObject : public rows::TRowRoad<ToyObject<Missing>, ToyBase> {
    using Road = rows::TRowRoad<ToyObject<Missing>, ToyBase>;

  public:
    static constexpr HRESULT kMissingRow = Missing;
    // Picks at compile time the branch of ApplyRowReport where the row's own toggle flag decides
    // whether a reported 2 turns the value over.
    static constexpr bool kReportTogglesByCommand = false;
    static const rows::PropertyTable& Properties() { return ToyTable(); }

    using Road::ApplyRowReport;
    using Road::GetAddressRow;
    using Road::GetRow;
    using Road::HeldBytes;
    using Road::KeepValidAfterReport;
    using Road::PutAddressRow;
    using Road::PutOnOffRow;
    using Road::PutRow;
    using Road::PutTextRow;

    // The road holds this pointer across its reads and writes within a call, so `record` must not
    // be resized meanwhile.
    std::uint8_t* Held() { return record.data(); }
    // No toy field has a rule for a device type, so any type would lead to the field's general
    // rule.
    std::uint8_t RowDeviceType() { return 0; }
    // Keeps the text and folds the code into the result; with the road's kRefusedCode that gives
    // exactly kRefused.
    HRESULT ReportError(const std::string& text, unsigned code) {
        refusals.push_back(text);
        return static_cast<HRESULT>(0x80040000u + code);
    }
    // Called after the field is written, so the packet SendRow builds carries the new value. The
    // ordinal is noted first and stays noted even if no packet can be built.
    void RowChanged(const rows::PropertySpec& row) {
        changed.push_back(row.ordinal);
        Road::SendRow(row);
    }
    // Takes ownership, so a packet outlives the put and its command can be examined afterwards.
    bool SendRowPacket(std::unique_ptr<kdp::CKDPBinPacket> packet) {
        sent.push_back(std::move(packet));
        return true;
    }
    // Lets every trial record through, which leaves the road's own address rules as the only
    // source of a refusal.
    HRESULT AddressPutting(const rows::PropertySpec&, const std::uint8_t*, bool) { return S_OK; }
    // Checks the whole record, not just the reported field; KeepValidAfterReport depends on that
    // to tell a new failure from an old one.
    bool HeldValid() { return rows::RecordCodec(ToyRecord()).IsValid(record.data(), 0); }
    bool EchoOvertaken(const kdp::CKDPBinPacket&) { return false; }

    // All zeros satisfy every field's rule, so a fresh object starts with a record that passes its
    // check.
    std::vector<std::uint8_t> record = std::vector<std::uint8_t>(kRecordSize, 0);
    std::vector<std::string> refusals;
    std::vector<EPropertyOrd> changed;
    std::vector<std::unique_ptr<kdp::CKDPBinPacket>> sent;
};

constexpr HRESULT kRefused = static_cast<HRESULT>(0x80040000u + kRefusedCode);

UString Text(const std::string& text) {
    return platform::decodeCp1252(text);
}

// Calls each kind of get and put on a DISPID without a row. The out values are filled beforehand
// with contents a get would overwrite, so an untouched one proves the road turned back before
// reading.
template <class Object>
void ExpectMissingRowAnswers(HRESULT answer) {
    Object object;
    object.record[0] = 7;
    const std::vector<std::uint8_t> before = object.record;
    std::int16_t number = 42;
    UString text = Text("kept");
    VariantBool flag{};
    // 5 is neither the -1 nor the 0 that a get of the switch gives.
    flag.raw = 5;
    EXPECT_EQ(object.GetRow(kNoRow, &number), answer);
    EXPECT_EQ(object.PutRow(kNoRow, 3), answer);
    EXPECT_EQ(object.GetRow(kNoRow, &text), answer);
    EXPECT_EQ(object.PutTextRow(kNoRow, Text("x")), answer);
    EXPECT_EQ(object.GetRow(kNoRow, &flag), answer);
    EXPECT_EQ(object.PutOnOffRow(kNoRow, VariantBool(true)), answer);
    EXPECT_EQ(object.GetAddressRow(kNoRow, &text, 1), answer);
    EXPECT_EQ(object.PutAddressRow(kNoRow, Text("10.0.0.1"), 1), answer);
    // Nothing read, nothing written, nothing sent.
    EXPECT_EQ(number, 42);
    EXPECT_EQ(text, Text("kept"));
    EXPECT_EQ(flag.raw, 5);
    EXPECT_EQ(object.record, before);
    EXPECT_TRUE(object.sent.empty());
    EXPECT_TRUE(object.refusals.empty());
}

TEST(RowRoad, AMemberWithoutARowAnswersTheObjectsPolicy) {
    ExpectMissingRowAnswers<ToyObject<platform::com::E_NOTIMPL>>(platform::com::E_NOTIMPL);
    // With S_OK as the answer the result alone looks like success; only the untouched outputs and
    // record show that nothing was done.
    ExpectMissingRowAnswers<ToyObject<S_OK>>(S_OK);
}

TEST(RowRoad, TextPutsHoldTheFieldsLengthAndCharacters) {
    struct Case {
        UString put;
        HRESULT result;
        const char* refusal;
        const char* stored;
    };
    // The zero is added as a counted string because a literal would end at it. The text has five
    // characters, so its length passes, and the label rule, reading up to the zero, would see only
    // "AB"; the check of the whole text has to refuse it.
    const UString withZero = Text("AB") + UString(1, u'\0') + Text("CD");
    const Case cases[] = {
        {Text("Mic 1-a"), S_OK, nullptr, "Mic 1-a"},
        {Text("12345678"), S_OK, nullptr, "12345678"},
        {Text("123456789"), kRefused, "Too many characters.", "old"},
        {Text("Mic!"), kRefused, "Invalid character(s).", "old"},
        // A zero would end the text early: what is stored would not be what was put.
        {withZero, kRefused, "Invalid character(s).", "old"},
    };
    for (const Case& c : cases) {
        ToyObject<S_OK> object;
        // Copies no terminator; the zeros already in the record end the text. Since "old" differs
        // from every put, each accepted one counts as a change and sends.
        std::memcpy(object.record.data() + 2, "old", 3);
        EXPECT_EQ(object.PutTextRow(kLabel, c.put), c.result);
        // An eight-character label fills offsets 2 to 9, and the zero at 10 stops this read before
        // the trim at 11.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(object.record.data() + 2)), c.stored);
        if (c.refusal != nullptr) {
            EXPECT_EQ(object.refusals, std::vector<std::string>{c.refusal});
            EXPECT_TRUE(object.sent.empty());
        } else {
            ASSERT_EQ(object.sent.size(), 1u);
            EXPECT_EQ(object.sent[0]->GetCommand(), kdp::cmd::LABEL);
        }
    }
    // A rule of the record's own refuses as the characters do, and stores nothing.
    for (const char* put : {" Lobby", "Lobby "}) {
        ToyObject<S_OK> object;
        std::memcpy(object.record.data() + kRoomAt, "old", 3);
        EXPECT_EQ(object.PutTextRow(kRoom, Text(put)), kRefused) << put;
        EXPECT_EQ(object.refusals, std::vector<std::string>{"Invalid character(s)."}) << put;
        EXPECT_STREQ(reinterpret_cast<const char*>(object.record.data() + kRoomAt), "old");
        // RowChanged notes a row whatever becomes of its packet, so an empty list means the store
        // was not reached.
        EXPECT_TRUE(object.changed.empty()) << put;
    }
    ToyObject<S_OK> object;
    EXPECT_EQ(object.PutTextRow(kRoom, Text("Lobby")), S_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(object.record.data() + kRoomAt), "Lobby");
}

TEST(RowRoad, OnOffPutsTakeAnyTrueValueAndAToggleTakesTwo) {
    struct Case {
        std::int16_t raw;
        std::uint8_t held;
        HRESULT result;
        std::uint8_t stored;
    };
    // A 2 over a held 1 resolves to 0, and over a held 0 to 1. A 3 lies beyond the -1..2 a toggle
    // row takes and is refused, although it is not zero; the held 1 stays.
    const Case cases[] = {{-1, 0, S_OK, 1}, {1, 0, S_OK, 1}, {0, 1, S_OK, 0},
                          {2, 0, S_OK, 1},  {2, 1, S_OK, 0}, {3, 1, kRefused, 1}};
    for (const Case& c : cases) {
        ToyObject<S_OK> object;
        object.record[1] = c.held;
        VariantBool value{};
        value.raw = c.raw;
        EXPECT_EQ(object.PutOnOffRow(kSwitch, value), c.result) << c.raw;
        EXPECT_EQ(object.record[1], c.stored) << c.raw;
        // A packet follows only a stored change, so the refused 3, which leaves the held value
        // alone, expects none.
        EXPECT_EQ(object.sent.size(), c.stored != c.held ? 1u : 0u) << c.raw;
        VariantBool out{};
        EXPECT_EQ(object.GetRow(kSwitch, &out), S_OK);
        // On reads back as -1 even where 1 was put: the field keeps 0 or 1, and the get chooses
        // the client's form.
        EXPECT_EQ(out.raw, c.stored != 0 ? -1 : 0);
    }
}

TEST(RowRoad, AddressPutsKeepTheRowsRuleAndTravelInNetworkOrder) {
    ToyObject<S_OK> object;
    EXPECT_EQ(object.PutAddressRow(kHosts, Text("192.168.1.20"), 2), S_OK);
    // Compared as bytes because the word itself depends on the machine: on a little-endian one
    // these four read as 0x1401A8C0.
    const std::uint8_t expected[4] = {192, 168, 1, 20};
    EXPECT_EQ(std::memcmp(object.record.data() + 16, expected, 4), 0);
    ASSERT_EQ(object.sent.size(), 1u);
    EXPECT_EQ(object.sent[0]->GetCommand(), kdp::cmd::ENETADDR);
    UString text;
    EXPECT_EQ(object.GetAddressRow(kHosts, &text, 2), S_OK);
    EXPECT_EQ(text, Text("192.168.1.20"));

    struct Case {
        DispId dispid;
        const char* put;
        int index;
        const char* refusal;
    };
    const Case refused[] = {
        {kHosts, "10.0.0.1", 3, "Index must be between 1 and 2."},
        {kHosts, "10.0.0", 1, "Invalid IP Address."},
        {kHosts, "10.0.0.255", 1, "Invalid Host."},
        {kHosts, "255.255.255.255.1", 1, "Too many characters."},
        {kMask, "255.0.255.0", 1, "Invalid Subnet."},
    };
    for (const Case& c : refused) {
        // One object serves all the cases, so earlier refusals must go before the list is compared
        // with a single text.
        object.refusals.clear();
        const std::vector<std::uint8_t> before = object.record;
        EXPECT_EQ(object.PutAddressRow(c.dispid, Text(c.put), c.index), kRefused) << c.put;
        EXPECT_EQ(object.refusals, std::vector<std::string>{c.refusal}) << c.put;
        EXPECT_EQ(object.record, before) << c.put;
    }
    EXPECT_EQ(object.PutAddressRow(kMask, Text("255.255.0.0"), 1), S_OK);
    EXPECT_EQ(object.record[20], 255);
    EXPECT_EQ(object.record[22], 0);
}

// A put that the unit can never hear of is refused by every kind of put, so nothing is
// stored or marked changed that would look sent; what the record holds still reads.
TEST(RowRoad, EveryPutOnARowWhoseCommandNoPacketCarriesIsRefusedAndItsValueStillReads) {
    const std::string refusal = "The value cannot be sent: the unit has no command 230.";
    struct Case {
        const char* name;
        HRESULT (*put)(ToyObject<S_OK>&);
    };
    // Every value differs from the held one and meets its field's rule, so the command is the only
    // ground for refusal. PutRow gets that refusal from the table's check; the other three ask
    // RefuseUnsendable themselves.
    const Case cases[] = {
        {"number", [](ToyObject<S_OK>& o) { return o.PutRow(kUnsentLevel, 3); }},
        {"on/off",
         [](ToyObject<S_OK>& o) { return o.PutOnOffRow(kUnsentSwitch, VariantBool(true)); }},
        {"text", [](ToyObject<S_OK>& o) { return o.PutTextRow(kUnsentLabel, Text("NEW")); }},
        {"address",
         [](ToyObject<S_OK>& o) { return o.PutAddressRow(kUnsentHosts, Text("10.0.0.7"), 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToyObject<S_OK> object;
        const std::uint8_t host[4] = {192, 168, 1, 9};
        // Gives the second host a held address, so a put that slipped through at index 2 would
        // show in the record.
        std::memcpy(object.record.data() + 16, host, 4);
        const std::vector<std::uint8_t> before = object.record;
        EXPECT_EQ(c.put(object), kRefused);
        EXPECT_EQ(object.refusals, std::vector<std::string>{refusal});
        EXPECT_EQ(object.record, before);
        EXPECT_TRUE(object.changed.empty());
        EXPECT_TRUE(object.sent.empty());
    }
    // The get reads the held address like every other get of the row's field.
    ToyObject<S_OK> object;
    const std::uint8_t host[4] = {192, 168, 1, 9};
    std::memcpy(object.record.data() + 16, host, 4);
    UString text;
    EXPECT_EQ(object.GetAddressRow(kUnsentHosts, &text, 2), S_OK);
    EXPECT_EQ(text, Text("192.168.1.9"));
    EXPECT_TRUE(object.refusals.empty());
}

TEST(RowRoad, ReportsStoreTheirFieldAndSayWhetherItChanged) {
    ToyObject<S_OK> object;
    // Plays the unit: the number goes into argument word 0, where ApplyRowReport finds it for an
    // address or a command that is not addressed. The result is whether the field changed.
    auto report = [&](std::uint16_t command, std::uint32_t arg0) {
        std::unique_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(command, 0);
        packet->SetArg(0, arg0);
        // The row is dereferenced unchecked, so `command` must be one that a row of the table
        // reports.
        const rows::PropertySpec& row = *ToyTable().ByReport(command);
        return object.ApplyRowReport(row, *packet).changed;
    };
    EXPECT_TRUE(report(kdp::cmd::COUNTRY, 9));
    EXPECT_EQ(object.record[0], 9);
    EXPECT_FALSE(report(kdp::cmd::COUNTRY, 9));
    // A toggle row's 2 turns the held value over.
    EXPECT_TRUE(report(kdp::cmd::FLOW, 2));
    EXPECT_EQ(object.record[1], 1);
    // The same 2 now meets a held 1 and gives 0: equal toggle reports each count as a change,
    // unlike the repeated 9 above.
    EXPECT_TRUE(report(kdp::cmd::FLOW, 2));
    EXPECT_EQ(object.record[1], 0);
    // An address arrives in the first argument word and is held in network order.
    EXPECT_TRUE(report(kdp::cmd::ENETADDR, 0x0A000102u));
    // 0x0A000102 is laid down from its top byte: 0A, 00, 01, 02. A report carries no index, so it
    // lands in the first host at 12, not the second at 16.
    const std::uint8_t expected[4] = {10, 0, 1, 2};
    EXPECT_EQ(std::memcmp(object.record.data() + 12, expected, 4), 0);
    EXPECT_FALSE(report(kdp::cmd::ENETADDR, 0x0A000102u));
    // A number is cut to its field: a signed byte's -3 comes as 0xFD, or sign-extended, and
    // is the same value either way.
    EXPECT_TRUE(report(kdp::cmd::BAUD, 0xFDu));
    // 0xFD is 253, and 253 - 256 = -3 in a signed byte.
    EXPECT_EQ(object.record[11], 0xFD);
    EXPECT_FALSE(report(kdp::cmd::BAUD, 0xFDu));
    EXPECT_FALSE(report(kdp::cmd::BAUD, 0xFFFFFFFDu));
    std::int16_t trim = 0;
    EXPECT_EQ(object.GetRow(kTrim, &trim), S_OK);
    // The get widens the signed byte with its sign; read as unsigned it would give 253.
    EXPECT_EQ(trim, -3);
}

// A row over several fields: an index picks one, each read, checked by its own rule and
// stored alone; an index past them is refused, and a table whose row counts more fields
// than the record describes is not built.
TEST(RowRoad, AnIndexPicksOneOfTheRowsFieldsEachWithItsOwnRule) {
    ToyObject<S_OK> object;
    // Any() adds no limit; it is passed only to reach the index argument behind it.
    ASSERT_EQ(object.PutRow(kPods, 2, rows::ValueRule::Any(), 2), S_OK);
    ASSERT_EQ(object.PutRow(kPods, 1, rows::ValueRule::Any(), 3), S_OK);
    EXPECT_EQ(object.record[kPodsAt], 0);
    EXPECT_EQ(object.record[kPodsAt + 1], 2);
    EXPECT_EQ(object.record[kPodsAt + 2], 1);
    // Both entries are the same because an ordinal names the row, not the field the index picked.
    EXPECT_EQ(object.changed, (std::vector<EPropertyOrd>{PRP_PODTYPE, PRP_PODTYPE}));
    // 9 is outside every pod's range, so a get that wrote nothing would be noticed.
    std::int16_t pod = 9;
    for (int index = 1; index <= 3; ++index) {
        ASSERT_EQ(object.GetRow(kPods, &pod, index), S_OK);
        EXPECT_EQ(pod, object.record[kPodsAt + index - 1]) << index;
    }
    // The third pod's own rule, not the first's.
    EXPECT_EQ(object.PutRow(kPods, 2, rows::ValueRule::Any(), 3), kRefused);
    // The bounds come from the third field's 0..1, put into the row's message format.
    EXPECT_EQ(object.refusals.back(), "Value must be between 0 and 1.");
    // The value just refused at index 3 is accepted here, because the first pod's field takes
    // 0..2.
    ASSERT_EQ(object.PutRow(kPods, 2, rows::ValueRule::Any(), 1), S_OK);
    // The nearest indexes outside 1..3. They are refused before the out value is written, so `pod`
    // keeps its 9.
    for (const int index : {0, 4}) {
        pod = 9;
        EXPECT_EQ(object.GetRow(kPods, &pod, index), kRefused) << index;
        EXPECT_EQ(object.refusals.back(), "Index must be between 1 and 3.");
        EXPECT_EQ(pod, 9);
        EXPECT_EQ(object.PutRow(kPods, 1, rows::ValueRule::Any(), index), kRefused) << index;
        EXPECT_EQ(object.refusals.back(), "Index must be between 1 and 3.");
    }
    const std::uint8_t pods[3] = {2, 2, 1};
    EXPECT_EQ(std::memcmp(object.record.data() + kPodsAt, pods, 3), 0);
    rows::PropertySpec past = *ToyTable().ByDispid(kPods);
    // Asks for a fourth pod that the record does not describe; the change is made on a copy, so
    // the shared table keeps its 3.
    past.count = 4;
    EXPECT_THROW(rows::PropertyTable(ToyRecord(), {past}), std::logic_error);
}

// A report may not turn a record that passes its check into one that fails: the change is
// undone. A record that failed already takes the report as it comes.
TEST(RowRoad, AReportThatWouldMakeTheRecordFailIsUndoneUnlessItFailedAlready) {
    ToyObject<S_OK> object;
    auto report = [&](std::uint32_t level) {
        // Taken before the report is applied and fresh for each call, because KeepValidAfterReport
        // swaps the record with it and may leave other bytes in it.
        std::vector<std::uint8_t> before = object.HeldBytes();
        std::unique_ptr<kdp::CKDPBinPacket> packet = kdp::NewKDPCommand(kdp::cmd::COUNTRY, 0);
        packet->SetArg(0, level);
        // An unchanged field has nothing to undo. False therefore means either no change or a
        // change undone, and the record has to be read to tell which.
        if (!object.ApplyRowReport(*ToyTable().ByReport(kdp::cmd::COUNTRY), *packet).changed)
            return false;
        return object.KeepValidAfterReport(before);
    };
    ASSERT_TRUE(object.HeldValid());
    EXPECT_FALSE(report(11));  // beyond the level's 0..10
    // 11 was written and failed the check; swapping the earlier bytes back gave a valid record, so
    // the 0 stayed.
    EXPECT_EQ(object.record[0], 0);
    EXPECT_TRUE(report(10));
    EXPECT_EQ(object.record[0], 10);
    object.record[1] = 5;  // the switch fails its rule: the record fails already
    ASSERT_FALSE(object.HeldValid());
    EXPECT_TRUE(report(11));
    // Putting the old bytes back would still leave the switch at 5 and the record failing, so they
    // are swapped out again and the reported 11 stands.
    EXPECT_EQ(object.record[0], 11);
    EXPECT_EQ(object.record[1], 5);
}

}  // namespace
