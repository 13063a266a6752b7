// The channel road: on toy blocks, what each road setting does on the wire and to the
// events and notices, and the rules every block shares (record replies and their
// quality, meter switches and echoes, the unit's notices); then those shared rules on
// every channel block of the server.
#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/text/Cp1252.h"
#include "server/blocks/TANDUHeadsetIn.h"
#include "server/blocks/TANDUHeadsetOut.h"
#include "server/blocks/TANDUInput.h"
#include "server/blocks/TANDUMic.h"
#include "server/blocks/TANDUNimbraUsbIn.h"
#include "server/blocks/TANDUOutput.h"
#include "server/blocks/TANDUProcBlock.h"
#include "server/blocks/TANDUTelcoRx.h"
#include "server/blocks/TANDUTelcoTx.h"
#include "server/blocks/TANDUUsbIn.h"
#include "server/blocks/TANDUUsbOut.h"
#include "server/blocks/TANDUVirtualRef.h"
#include "server/blocks/TChannelBlock.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/model/ObjectClipboard.h"

namespace blocks_test {
namespace {

using blocks::ChannelRoad;

inline constexpr platform::com::Guid kRoadToyClsid =
    platform::com::makeGuid("{3E7C2A19-5D84-4B61-A0F3-6C2B9E41D7A5}");
inline constexpr std::uint32_t kRoadToyGroup = 5;  // letter P
// The size field takes bytes 0 to 3, the gain 37 and 38, the mute 39 and the mode 40, which makes
// 41. The bytes from 4 to 36 are left for the label. A change to one field has to be carried
// through these constants and the offsets below.
inline constexpr std::size_t kRoadToySize = 41;
inline constexpr std::size_t kRoadToyGainOffset = 37;

// A size, a label, a gain whose equal reports count, a mute and a mode.
const rows::RecordDescriptor& RoadToyRecord() {
    // Built once and returned by reference, because the property table keeps working with it for
    // the whole run. The size field accepts only 41, so a record that states another size fails
    // the check. The gain is in hundredths, from -60.00 to 12.00, and starts at 0, which the equal
    // report below relies on.
    static const rows::RecordDescriptor record{
        "RoadToySettings",
        kRoadToySize,
        {
            {.name = "Size",
             .offset = 0,
             .kind = rows::FieldKind::U32,
             .defaultValue = kRoadToySize,
             .valid = rows::ValueRule::Range(kRoadToySize, kRoadToySize)},
            rows::LabelField("Toy %d"),
            {.name = "Gain",
             .offset = kRoadToyGainOffset,
             .kind = rows::FieldKind::S16,
             .valid = rows::ValueRule::Range(-6000, 1200)},
            {.name = "Mute",
             .offset = 39,
             .kind = rows::FieldKind::U8,
             .valid = rows::ValueRule::Range(0, 1)},
            {.name = "Mode",
             .offset = 40,
             .kind = rows::FieldKind::U8,
             .defaultValue = 1,
             .valid = rows::ValueRule::Range(0, 3)},
        }};
    return record;
}

const rows::PropertyTable& RoadToyProperties() {
    // Ties each client property to a record field, a command to send and a report to listen for.
    // The tests address the rows by dispid, so 1, 3, 5 and 10 must stay in step with their calls.
    // With a scale of 100 a gain put as 4.5 is stored as 450. Only the gain row counts equal
    // reports, which is what sets the usual road apart from the clients-alone road.
    static const rows::PropertyTable table(
        RoadToyRecord(), {
                             {.dispid = 1,
                              .name = "Name",
                              .field = "Name",
                              .ordinal = PRP_NAME,
                              .command = kdp::cmd::LABEL,
                              .report = kdp::cmd::LABEL},
                             {.dispid = 3,
                              .name = "Gain",
                              .field = "Gain",
                              .scale = 100,
                              .message = "Value must be between %2.2lf and %2.2lf.",
                              .form = rows::MessageForm::Hundreds,
                              .ordinal = PRP_GAIN,
                              .command = kdp::cmd::GAIN,
                              .report = kdp::cmd::GAIN,
                              .directEvent = true,
                              .equalReportCounts = true},
                             {.dispid = 5,
                              .name = "Mute",
                              .field = "Mute",
                              .message = "Value must be between OFF(0) and TOGGLE(2).",
                              .form = rows::MessageForm::Fixed,
                              .toggle = true,
                              .ordinal = PRP_MUTE,
                              .command = kdp::cmd::MUTE,
                              .report = kdp::cmd::MUTE,
                              .directEvent = true},
                             {.dispid = 10,
                              .name = "Mode",
                              .field = "Mode",
                              .message = "Value must be between %d and %d.",
                              .ordinal = PRP_AGC,
                              .command = kdp::cmd::AGC,
                              .report = kdp::cmd::AGC,
                              .directEvent = true},
                         });
    return table;
}

// A channel block that is nothing but the road, its table and its road settings.
template <ChannelRoad Road>
class RoadToy : public TChannelBlock<RoadToy<Road>, ITANDUBaseObj, kRoadToyClsid> {
  public:
    using Channel = TChannelBlock<RoadToy<Road>, ITANDUBaseObj, kRoadToyClsid>;
    static constexpr const char* kTypeName = "Road toy";
    static constexpr eObjectType kTypeId = ID_TANDUPreset;
    static constexpr std::uint32_t kGroup = kRoadToyGroup;
    static constexpr const char* kInvalidText = "Invalid toy";
    // The road is a template argument, so each combination of settings is a class of its own with
    // its settings fixed at compile time.
    static constexpr ChannelRoad kRoad = Road;
    static const rows::PropertyTable& Properties() { return RoadToyProperties(); }

    // The toy has these two meter types only. MT_ERL in the refusal tests is therefore a type it
    // lacks.
    RoadToy() : Channel({MT_INPUT, MT_POSTGAIN}) {}

    void SetChannel(int channel) {
        // Held until the end of the method, so the new channel and the defaults are set under one
        // guard. The members need "this->" because the base class depends on the template
        // argument.
        CTreeGuard guard(*this);
        this->channel_ = channel;
        this->SetDefaults();
    }
    HRESULT Put(platform::com::DispId dispid, double value) { return this->PutRow(dispid, value); }
    HRESULT put_Name(const platform::UString& value) { return this->PutTextRow(1, value); }
    HRESULT PutMeter(EMeterType type, EOnOffToggle value) {
        return this->PutMeterStatusMember(type, value);
    }
    HRESULT GetMeter(EMeterType type, EOnOffToggle* value) {
        return this->GetMeterStatusMember(type, value);
    }
    std::int64_t Read(const char* name) { return this->Field(name); }
};

std::shared_ptr<kdp::CKDPBinPacket> AddressedReport(std::uint16_t command, std::uint32_t group,
                                                    std::uint16_t value) {
    auto packet = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(command, 0));
    // Addresses channel 1, where OnUnit puts its block. The value is the lower half of the same
    // word, so a signed setting has to be given as its 16-bit pattern.
    packet->SetAddress(1, static_cast<std::uint8_t>(group), value);
    return packet;
}
std::shared_ptr<kdp::CKDPBinPacket> LabelReport(std::uint32_t group, const char* label) {
    auto packet = AddressedReport(kdp::cmd::LABEL, group, 0);
    packet->SetArgText(1, label, 32);
    return packet;
}
std::shared_ptr<kdp::CKDPBinPacket> MeterEcho(std::uint32_t group, int type, std::uint32_t on) {
    // The meter type travels in the value half of the address word and the switch in the word
    // after it.
    auto packet = AddressedReport(kdp::cmd::LVLREPORT, group, static_cast<std::uint16_t>(type));
    packet->SetArg(1, on);
    return packet;
}
// A PUTGET reply to channel 1 of `group` carrying `length` bytes of `data`.
std::shared_ptr<kdp::CKDPBinPacket> RecordReply(std::uint32_t group,
                                                const std::vector<std::uint8_t>& data,
                                                std::size_t length, std::uint16_t value = 0) {
    // `length` is passed apart from the data so that a test can cut a good record short or send
    // none of it; it must not exceed the size of `data`. A non-zero `value` rewrites the address
    // word, and the tests use 0xFFFF there for a record that the unit marks as failed.
    auto packet = std::shared_ptr<kdp::CKDPBinPacket>(
        kdp::NewKDPPutGetBlock(1, group, 0, data.data(), length, kdp::kKdpSettingsBlockSize));
    if (value != 0) packet->SetAddress(1, static_cast<std::uint8_t>(group), value);
    return packet;
}
std::string Narrow(const platform::UString& text) {
    return platform::encodeCp1252(text);
}

// A block of class B on channel 1 of a stub unit (a Q45), clean and linked.
template <class B>
struct OnUnit {
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<B>> block = make<B>();

    // The block is put under the unit before it is given its channel and link. Clearing the dirty
    // flag and the stub comes last, so that whatever these steps marked or sent does not count in
    // a test.
    OnUnit() {
        unit->AddChild(block.get(), 1, 1);
        block->SetUnitType(13);
        block->SetChannel(1);
        block->SetHasComm(1);
        block->SetDirty(false);
        unit->Clear();
    }
    ~OnUnit() { unit->RemoveChild(block.get()); }
    // A copy would share both pointers, and each destructor would then remove the same child.
    OnUnit(const OnUnit&) = delete;
    OnUnit& operator=(const OnUnit&) = delete;

    // The block's own record as a PUTGET reply would carry it, after `change`.
    template <class F>
    std::vector<std::uint8_t> RecordWith(F change) {
        // Works on a second block with a stub unit of its own, so the block under test is neither
        // changed nor sent anything. The bytes are copied out because the packet that owns them
        // ends with this call.
        OnUnit other;
        change(*other.block);
        auto packet = other.block->BuildPutGetPacket();
        return std::vector<std::uint8_t>(packet->GetData(),
                                         packet->GetData() + packet->GetDataLength());
    }
};

// A test on one block of class B on its stub unit.
template <class B>
class OnUnitTest : public BlockTest {
  protected:
    std::unique_ptr<OnUnit<B>> on;
    // Both raw pointers are borrowed from `on`. They are null before SetUp and must not be used
    // after TearDown has reset it.
    B* block = nullptr;
    ParentUnitStub* unit = nullptr;

    void SetUp() override {
        BlockTest::SetUp();
        on = std::make_unique<OnUnit<B>>();
        block = on->block.get();
        unit = on->unit.get();
    }
    void TearDown() override {
        // The block and its unit go before the base fixture is torn down, the reverse of the order
        // in SetUp.
        on.reset();
        BlockTest::TearDown();
    }
};

// ---- the road's settings, each on a toy that has it and one that has not ----

struct Seen {
    std::vector<EPropertyOrd> events;  // raised directly on the block's sinks
    std::vector<std::string> notices;  // what the unit heard besides property changes
    std::size_t sent = 0;
};

template <class B>
Seen SeenAfter(bool unitTakes, void (*act)(B&)) {
    // Recording starts after the block is set up, and the refusal is switched on just before the
    // act, so neither touches the setup. `act` is a plain function pointer, so the acts are
    // function templates and not capturing lambdas. A refused packet does not enter the stub's
    // list, which is why those rows expect 0 sent.
    OnUnit<B> on;
    auto events = record(on.block.get());
    on.unit->refuse = !unitTakes;
    act(*on.block);
    Seen seen{events->Data(), {}, on.unit->sent.size()};
    // Notices that begin with "property" are left out: rfind with position 0 matches only at the
    // start of the text.
    for (const std::string& notice : on.unit->notices)
        if (notice.rfind("property", 0) != 0) seen.notices.push_back(notice);
    return seen;
}

using UsualToy = RoadToy<ChannelRoad{}>;
using RaisingToy = RoadToy<ChannelRoad{.eventAfterSend = true}>;
using ByteChangeToy = RoadToy<ChannelRoad{.noticeOnByteChange = true}>;
using NamingToy = RoadToy<ChannelRoad{.meterTypeFirst = true}>;
using OutputSpeltToy =
    RoadToy<ChannelRoad{.meterTypeText = blocks::kOutvalidMeterType, .meterTypeFirst = true}>;

// What a client reads after a get and after puts of 1 and 3 for a meter type the block lacks.
struct MeterRefusal {
    std::string get, putOn, putBadValue;
};
template <class B>
MeterRefusal RefusalOfALackingMeterType() {
    // Each error text is read straight after its call, before the next refusal can replace it. The
    // value 3 is one past TOGGLE(2), so the last put is wrong in both type and value, and its text
    // tells which of the two the road checks first.
    OnUnit<B> on;
    MeterRefusal seen;
    EOnOffToggle status = TGL_ON;
    EXPECT_NE(on.block->GetMeter(MT_ERL, &status), platform::com::S_OK);
    seen.get = LastErrorText();
    EXPECT_NE(on.block->PutMeter(MT_ERL, TGL_ON), platform::com::S_OK);
    seen.putOn = LastErrorText();
    EXPECT_NE(on.block->PutMeter(MT_ERL, static_cast<EOnOffToggle>(3)), platform::com::S_OK);
    seen.putBadValue = LastErrorText();
    EXPECT_TRUE(on.unit->sent.empty());
    return seen;
}

TEST_F(BlockTest, EachMeterRefusalSettingNamesALackingTypeItsWay) {
    const std::string range = "Value must be between OFF(0) and TOGGLE(2).";
    struct Case {
        const char* what;
        MeterRefusal seen;
        MeterRefusal expected;
    };
    // On the usual road the value is checked first, so 3 gives the range text, and a good value
    // for a lacking type ends as "Unknown Error". With meterTypeFirst both puts stop at the type.
    // The get names the type on each road, in the road's own spelling.
    const Case cases[] = {
        {"usual road: the put's switch fails as one the unit did not get",
         RefusalOfALackingMeterType<UsualToy>(),
         {"Invalid Meter Type.", "Unknown Error", range}},
        {"naming road: the put names the type before the value",
         RefusalOfALackingMeterType<NamingToy>(),
         {"Invalid Meter Type.", "Invalid Meter Type.", "Invalid Meter Type."}},
        {"the outputs' spelling",
         RefusalOfALackingMeterType<OutputSpeltToy>(),
         {"Outvalid Meter Type.", "Outvalid Meter Type.", "Outvalid Meter Type."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.seen.get, c.expected.get);
        EXPECT_EQ(c.seen.putOn, c.expected.putOn);
        EXPECT_EQ(c.seen.putBadValue, c.expected.putBadValue);
    }
}

template <class B>
void PutMode(B& toy) {
    // Dispid 10 is the mode row. The mode starts at 1, so 2 is a real change.
    EXPECT_EQ(toy.Put(10, 2), platform::com::S_OK);
}
template <class B>
void EqualGainReport(B& toy) {
    // The gain starts at 0 and 0 is reported, so nothing changes. Only the row's equalReportCounts
    // makes this report count.
    EXPECT_TRUE(toy.HandlePacket(AddressedReport(kdp::cmd::GAIN, kRoadToyGroup, 0)));
}
template <class B>
void ChangedGainReport(B& toy) {
    EXPECT_TRUE(toy.HandlePacket(AddressedReport(kdp::cmd::GAIN, kRoadToyGroup, 250)));
}

TEST_F(BlockTest, EachRoadSettingShowsOnTheWireAndInTheEvents) {
    struct Case {
        const char* what;
        Seen seen;
        Seen expected;
    };
    // Each expectation lists the direct events, the notices and the number of packets. In "volume
    // 1 5" the channel comes before the group. The last two rows belong together: with
    // noticeOnByteChange an equal gain reaches the clients but not the unit, while a gain of 2.50
    // reaches both.
    const Case cases[] = {
        {"a put, usual road: sent, not raised",
         SeenAfter<UsualToy>(true, PutMode<UsualToy>),
         {{}, {}, 1}},
        {"a put, raising road: sent and raised",
         SeenAfter<RaisingToy>(true, PutMode<RaisingToy>),
         {{PRP_AGC}, {}, 1}},
        {"a put the unit did not take, raising road: raised all the same",
         SeenAfter<RaisingToy>(false, PutMode<RaisingToy>),
         {{PRP_AGC}, {}, 0}},
        {"a put the unit did not take, usual road: not raised",
         SeenAfter<UsualToy>(false, PutMode<UsualToy>),
         {{}, {}, 0}},
        {"an equal report that counts, usual road: the unit hears it",
         SeenAfter<UsualToy>(true, EqualGainReport<UsualToy>),
         {{PRP_GAIN}, {"volume 1 5"}, 0}},
        {"an equal report that counts, clients-alone road: the unit hears nothing",
         SeenAfter<ByteChangeToy>(true, EqualGainReport<ByteChangeToy>),
         {{PRP_GAIN}, {}, 0}},
        {"a changed report, clients-alone road: the unit hears it",
         SeenAfter<ByteChangeToy>(true, ChangedGainReport<ByteChangeToy>),
         {{PRP_GAIN}, {"volume 1 5"}, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.seen.events, c.expected.events);
        EXPECT_EQ(c.seen.notices, c.expected.notices);
        EXPECT_EQ(c.seen.sent, c.expected.sent);
    }
}

// ---- the rules every road shares, on the usual toy ----

class RoadToyTest : public OnUnitTest<UsualToy> {
  protected:
    // A reference, not a copy: it is bound while `block` is still null and so follows the pointer
    // that SetUp stores later.
    UsualToy*& toy = block;

    std::vector<std::uint8_t> ToyRecord(std::int16_t gain) {
        // Put takes the client's unit, so 450 goes in as 4.5 and the row's scale turns it back
        // into 450.
        return on->RecordWith([&](UsualToy& other) { other.Put(3, gain / 100.0); });
    }
    std::size_t RequestsSent() {
        std::size_t count = 0;
        for (const SentPacket& sent : unit->sent)
            if (sent.packet->GetCommand() == kdp::cmd::PUTGET && sent.packet->IsRequest()) ++count;
        return count;
    }
};

TEST_F(RoadToyTest, ARecordReplySetsTheQualityByWhatItBrought) {
    const std::vector<std::uint8_t> good = ToyRecord(450);
    std::vector<std::uint8_t> outOfRange = good;
    // Gain 450 is 01 C2 in the reply. Replacing the first byte gives 7F C2, which is 32706 and far
    // above 1200, while the other fields stay valid.
    outOfRange[kRoadToyGainOffset] = 0x7F;  // gain beyond the record's range (network order)
    struct Case {
        const char* what;
        std::size_t length;
        std::uint16_t value;
        const std::vector<std::uint8_t>* data;
        bool linked;
        EQuality quality;
        std::int64_t gain;  // the held gain afterwards
        std::size_t asyncErrors;
    };
    // Only a full record that fails the check reports an asynchronous error; a short one or one
    // marked failed changes the quality alone. Without a link the quality keeps the value the
    // request gave it, whether or not the record is taken. A gain of 0 means that nothing was
    // stored.
    const Case cases[] = {
        {"a record taken", kRoadToySize, 0, &good, true, QUALITY_CURRENT, 450, 0},
        {"a record refused by the check", kRoadToySize, 0, &outOfRange, true, QUALITY_CURRENT_ERROR,
         0, 1},
        {"a record the unit marks failed", kRoadToySize, 0xFFFF, &good, true, QUALITY_CURRENT_ERROR,
         0, 0},
        {"a short record", kRoadToySize - 1, 0, &good, true, QUALITY_CURRENT_ERROR, 0, 0},
        {"a record without a link: taken, quality left", kRoadToySize, 0, &good, false,
         QUALITY_PENDING_DOWN, 450, 0},
        {"a refused record without a link: quality left", kRoadToySize, 0, &outOfRange, false,
         QUALITY_PENDING_DOWN, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new block for each case, because a record taken in one would leave its gain and
        // quality to the next.
        OnUnit<UsualToy> fresh;
        fresh.block->RequestFromUnit(PRP_ALL);
        ASSERT_EQ(fresh.block->OwnQuality(), QUALITY_PENDING_DOWN);
        // Set only after the request, so each case starts from QUALITY_PENDING_DOWN whether it is
        // linked or not.
        fresh.unit->refuse = !c.linked;
        EXPECT_TRUE(
            fresh.block->HandlePacket(RecordReply(kRoadToyGroup, *c.data, c.length, c.value)));
        EXPECT_EQ(fresh.block->OwnQuality(), c.quality);
        EXPECT_EQ(fresh.block->Read("Gain"), c.gain);
        EXPECT_EQ(fresh.unit->asyncErrors.size(), c.asyncErrors);
        if (c.asyncErrors != 0) {
            // The text gives the group as its letter and ends with the class's own kInvalidText.
            EXPECT_EQ(fresh.unit->asyncErrors[0], "-110 Channel:1 Group:P Invalid toy");
        }
    }
}

TEST_F(RoadToyTest, EmptyRepliesAskAgainAFewTimesAndLeaveTheQualityAtError) {
    toy->RequestFromUnit(PRP_ALL);
    unit->Clear();
    // Each empty reply makes the block ask again, up to this many times in a row. Without the
    // limit, a unit that has nothing to give would be asked without end. The stub was cleared
    // after the first request, so the count covers the repeats alone.
    for (int i = 0; i < UsualToy::kMaxEmptyReplies; ++i) {
        EXPECT_TRUE(toy->HandlePacket(RecordReply(kRoadToyGroup, {}, 0)));
        EXPECT_EQ(RequestsSent(), static_cast<std::size_t>(i + 1));
        // The repeated request does not put the quality back to pending, as a call of
        // RequestFromUnit from outside does.
        EXPECT_EQ(toy->OwnQuality(), QUALITY_CURRENT_ERROR);
    }
    EXPECT_TRUE(toy->HandlePacket(RecordReply(kRoadToyGroup, {}, 0)));
    EXPECT_EQ(RequestsSent(), static_cast<std::size_t>(UsualToy::kMaxEmptyReplies));
    EXPECT_EQ(toy->OwnQuality(), QUALITY_CURRENT_ERROR);
    // A record ends the run: the next request may be asked again as often.
    EXPECT_TRUE(toy->HandlePacket(RecordReply(kRoadToyGroup, ToyRecord(100), kRoadToySize)));
    EXPECT_EQ(toy->OwnQuality(), QUALITY_CURRENT);
    toy->RequestFromUnit(PRP_ALL);
    unit->Clear();
    EXPECT_TRUE(toy->HandlePacket(RecordReply(kRoadToyGroup, {}, 0)));
    // One new request shows that the good record has reset the count; otherwise the block would
    // still be at its limit and stay silent.
    EXPECT_EQ(RequestsSent(), 1u);
}

TEST_F(RoadToyTest, AMeterSwitchTheUnitDidNotGetFailsAndTheEchoMarksNothingDirty) {
    EOnOffToggle status = TGL_TOGGLE;
    EXPECT_NE(toy->PutMeter(MT_INPUT, static_cast<EOnOffToggle>(3)), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between OFF(0) and TOGGLE(2).");

    unit->refuse = true;
    EXPECT_NE(toy->PutMeter(MT_INPUT, TGL_ON), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Unknown Error");
    // The flag stays off after a failed send, so it does not claim a switch the unit never got.
    // `status` began as TGL_TOGGLE, so the getter must have written it.
    ASSERT_EQ(toy->GetMeter(MT_INPUT, &status), platform::com::S_OK);
    EXPECT_EQ(status, TGL_OFF);
    unit->refuse = false;
    // The flag takes the switch as it goes.
    ASSERT_EQ(toy->PutMeter(MT_INPUT, TGL_ON), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::LVLREPORT);
    EXPECT_EQ(unit->sent[0].packet->GetArg(1), 1u);
    ASSERT_EQ(toy->GetMeter(MT_INPUT, &status), platform::com::S_OK);
    EXPECT_EQ(status, TGL_ON);

    // Any non-zero echo is on; the user is counted and no setting changed.
    EXPECT_TRUE(toy->HandlePacket(MeterEcho(kRoadToyGroup, MT_POSTGAIN, 2)));
    ASSERT_EQ(toy->GetMeter(MT_POSTGAIN, &status), platform::com::S_OK);
    EXPECT_EQ(status, TGL_ON);
    // The count follows the echoes: MT_INPUT also reads as on since the put above, yet only the
    // echoed MT_POSTGAIN is counted. The echo of 0 takes it away again at the unit.
    EXPECT_EQ(toy->MeterUsageCount(), 1);
    EXPECT_EQ(unit->meterUsage, 1);
    EXPECT_FALSE(toy->OwnDirty());
    EXPECT_TRUE(toy->HandlePacket(MeterEcho(kRoadToyGroup, MT_POSTGAIN, 0)));
    ASSERT_EQ(toy->GetMeter(MT_POSTGAIN, &status), platform::com::S_OK);
    EXPECT_EQ(status, TGL_OFF);
    EXPECT_EQ(unit->meterUsage, 0);
    EXPECT_FALSE(toy->OwnDirty());
}

TEST_F(RoadToyTest, TheUnitHearsOfGainMuteAndLabelFromReportsRecordsAndPastes) {
    EXPECT_TRUE(toy->HandlePacket(AddressedReport(kdp::cmd::GAIN, kRoadToyGroup, 300)));
    EXPECT_TRUE(toy->HandlePacket(AddressedReport(kdp::cmd::MUTE, kRoadToyGroup, 1)));
    EXPECT_TRUE(toy->HandlePacket(LabelReport(kRoadToyGroup, "Desk")));
    EXPECT_TRUE(toy->HandlePacket(
        AddressedReport(kdp::cmd::AGC, kRoadToyGroup, 2)));  // no notice of its own
    // Volume and mute notices give channel 1 before group 5, name notices give the group first.
    // ElementsAre also rules out a second notice of the same kind.
    EXPECT_THAT(unit->Notices("volume"), ::testing::ElementsAre("volume 1 5"));
    EXPECT_THAT(unit->Notices("mute"), ::testing::ElementsAre("mute 1 5"));
    EXPECT_THAT(unit->Notices("name"), ::testing::ElementsAre("name 5 1 Desk"));
    unit->Clear();

    const auto renamed = on->RecordWith([](UsualToy& other) {
        EXPECT_EQ(other.put_Name(platform::decodeCp1252("Hall")), platform::com::S_OK);
    });
    EXPECT_TRUE(toy->HandlePacket(RecordReply(kRoadToyGroup, renamed, kRoadToySize)));
    EXPECT_THAT(unit->Notices("name"), ::testing::ElementsAre("name 5 1 Hall"));
    unit->Clear();

    auto clipboard = std::make_shared<CMemObjCollection>();
    // The test brings its own clipboard and keeps the one installed before, which is put back at
    // the end so that later tests do not find this block's copy.
    auto previous = ObjectClipboard::Install(clipboard);
    ASSERT_EQ(toy->Copy(platform::com::VARIANT_FALSE, platform::com::VARIANT_TRUE),
              platform::com::S_OK);
    EXPECT_TRUE(toy->HandlePacket(LabelReport(kRoadToyGroup, "Stage")));
    // Drops the notice for "Stage", which the label report just caused, so the "Hall" below can
    // only come from the paste.
    unit->Clear();
    ASSERT_EQ(toy->Paste(platform::com::VARIANT_FALSE), platform::com::S_OK);
    EXPECT_THAT(unit->Notices("name"), ::testing::ElementsAre("name 5 1 Hall"));
    ObjectClipboard::Install(previous);
}

// ---- the shared rules on every channel block ----

template <class B>
class EveryChannelBlockTest : public OnUnitTest<B> {
  protected:
    // Taken from the class under test, so the reports and expected notices follow each block's own
    // group.
    static constexpr std::uint32_t kGroup = B::kGroup;

    std::string Label() {
        platform::UString label;
        EXPECT_EQ(this->block->get_Name(&label), platform::com::S_OK);
        return Narrow(label);
    }
    std::vector<std::uint8_t> Renamed(const char* label) {
        // The record comes from a second block of the same class, so making it leaves the label
        // under test as it was.
        return this->on->RecordWith([&](B& other) {
            EXPECT_EQ(other.put_Name(platform::decodeCp1252(label)), platform::com::S_OK);
        });
    }
};

using ChannelBlocks =
    ::testing::Types<CCOMTANDUMIC, CCOMTANDUInput, CCOMTANDUOutput, CCOMTANDUProcBlock,
                     CCOMTANDUTelcoRx, CCOMTANDUTelcoTx, CCOMTANDUHeadsetIn, CCOMTANDUHeadsetOut,
                     CCOMTANDUUsbIn, CCOMTANDUNimbraUsbIn, CCOMTANDUUsbOut, CCOMTANDUVirtualRef>;
// Runs each typed test below once for every class in the list. A new channel block gets the shared
// rules by being added there, and it must offer what the tests use, such as kGroup, Record(),
// Properties() and the name members.
TYPED_TEST_SUITE(EveryChannelBlockTest, ChannelBlocks);

// Meters are no settings of a document: an echo never asks to save.
TYPED_TEST(EveryChannelBlockTest, AMeterEchoCountsItsUserAndMarksNothingDirty) {
    EXPECT_TRUE(this->block->HandlePacket(MeterEcho(this->kGroup, MT_POSTGAIN, 1)));
    EXPECT_EQ(this->block->MeterUsageCount(), 1);
    EXPECT_EQ(this->unit->meterUsage, 1);
    EXPECT_FALSE(this->block->OwnDirty());
    EXPECT_FALSE(this->unit->IsDirty());
}

TYPED_TEST(EveryChannelBlockTest, AMeterTypeTheBlockLacksIsRefusedAndSendsNothing) {
    // Decided at compile time: for a class without this getter the branch is dropped and the test
    // checks nothing. For the others the expected texts come from the class's own road, so a block
    // that spells or orders its refusals differently needs no separate test.
    if constexpr (requires(TypeParam & b, EOnOffToggle * v) { b.get_MeterStatus(MT_AGC, v); }) {
        constexpr ChannelRoad road = blocks::RoadOf<TypeParam>();
        EOnOffToggle status = TGL_ON;
        EXPECT_NE(this->block->get_MeterStatus(MT_AGC, &status), platform::com::S_OK);
        EXPECT_EQ(LastErrorText(), road.meterTypeText);
        EXPECT_NE(this->block->put_MeterStatus(MT_AGC, TGL_ON), platform::com::S_OK);
        EXPECT_EQ(LastErrorText(), road.meterTypeFirst ? road.meterTypeText : "Unknown Error");
        EXPECT_TRUE(this->unit->sent.empty());
    }
}

// A request answered without a record the block takes never stays "requested".
TYPED_TEST(EveryChannelBlockTest, ARecordReplyWithoutARecordLeavesTheQualityAtError) {
    // The size comes from the class's own descriptor, so "short" is one byte too few for each
    // block. All three replies are built on a record that differs from the block only by a new
    // label, so an unchanged label shows that none of it was taken.
    const std::size_t size = TypeParam::Record().size;
    const std::vector<std::uint8_t> renamed = this->Renamed("Hall");
    const std::string label = this->Label();
    struct Case {
        const char* what;
        std::size_t length;
        std::uint16_t value;
    };
    for (const Case& c : {Case{"short", size - 1, 0}, Case{"marked failed", renamed.size(), 0xFFFF},
                          Case{"empty", 0, 0}}) {
        SCOPED_TRACE(c.what);
        // Asked anew each time, because the case before left the quality at error. Without it the
        // check after the reply could pass on the old state.
        this->block->RequestFromUnit(PRP_ALL);
        ASSERT_EQ(this->block->OwnQuality(), QUALITY_PENDING_DOWN);
        EXPECT_TRUE(
            this->block->HandlePacket(RecordReply(this->kGroup, renamed, c.length, c.value)));
        EXPECT_EQ(this->block->OwnQuality(), QUALITY_CURRENT_ERROR);
        EXPECT_EQ(this->Label(), label);
        EXPECT_TRUE(this->unit->asyncErrors.empty());
    }
    // The same bytes, complete and unmarked, are taken. This shows that length and mark alone
    // caused the refusals above.
    EXPECT_TRUE(this->block->HandlePacket(RecordReply(this->kGroup, renamed, renamed.size())));
    EXPECT_EQ(this->block->OwnQuality(), QUALITY_CURRENT);
    EXPECT_EQ(this->Label(), "Hall");
}

TYPED_TEST(EveryChannelBlockTest, TheUnitHearsOfReportedGainMuteAndLabel) {
    const rows::PropertyTable& table = TypeParam::Properties();
    const std::string address = "1 " + std::to_string(this->kGroup);
    // ByOrdinal gives null for a block without a gain row, and the check is then skipped; the mute
    // below works alike. The command comes from the row's report, since the blocks need not share
    // one.
    if (const rows::PropertySpec* gain = table.ByOrdinal(PRP_GAIN)) {
        EXPECT_TRUE(this->block->HandlePacket(AddressedReport(gain->report, this->kGroup, 150)));
        EXPECT_THAT(this->unit->Notices("volume"), ::testing::Contains("volume " + address));
    }
    if (const rows::PropertySpec* mute = table.ByOrdinal(PRP_MUTE)) {
        EXPECT_TRUE(this->block->HandlePacket(AddressedReport(mute->report, this->kGroup, 1)));
        EXPECT_THAT(this->unit->Notices("mute"), ::testing::Contains("mute " + address));
    }
    EXPECT_TRUE(this->block->HandlePacket(LabelReport(this->kGroup, "Desk")));
    EXPECT_THAT(this->unit->Notices("name"),
                ::testing::ElementsAre("name " + std::to_string(this->kGroup) + " 1 Desk"));
}

TYPED_TEST(EveryChannelBlockTest, ARecordOrAPasteThatChangesTheLabelTellsTheUnit) {
    // The beginning of a name notice: the block's group, then channel 1. The label follows it.
    const std::string named = "name " + std::to_string(this->kGroup) + " 1 ";
    EXPECT_TRUE(this->block->HandlePacket(
        RecordReply(this->kGroup, this->Renamed("Hall"), this->Renamed("Hall").size())));
    EXPECT_THAT(this->unit->Notices("name"), ::testing::ElementsAre(named + "Hall"));

    auto clipboard = std::make_shared<CMemObjCollection>();
    auto previous = ObjectClipboard::Install(clipboard);
    ASSERT_EQ(this->block->Copy(platform::com::VARIANT_FALSE, platform::com::VARIANT_TRUE),
              platform::com::S_OK);
    ASSERT_EQ(this->block->put_Name(platform::decodeCp1252("Stage")), platform::com::S_OK);
    // Clears the notices of the record and of the put, so the one expected below is the paste's
    // own.
    this->unit->Clear();
    ASSERT_EQ(this->block->Paste(platform::com::VARIANT_FALSE), platform::com::S_OK);
    EXPECT_EQ(this->Label(), "Hall");
    EXPECT_THAT(this->unit->Notices("name"), ::testing::ElementsAre(named + "Hall"));
    ObjectClipboard::Install(previous);
}

}  // namespace
}  // namespace blocks_test
