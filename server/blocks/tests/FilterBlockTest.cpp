/*
 * Exercises one filter block hung under a stub parent unit, through its put members, SetAll,
 * incoming reports, whole records and the document stream. The tests read the outcome in three
 * places: the raw integers of the filter's record, the commands gathered in the unit's sent list,
 * and the text of the last error. The owner group decides which filter types are taken, so tests
 * that depend on it set it before they put values. Records keep frequency, gain and bandwidth as
 * hundredths, while the put members take plain floats.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "server/blocks/TANDUFilter.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace blocks_test {
namespace {

// GoogleTest builds a new fixture for each test, so the sent list and the filter's record carry
// nothing over. The unit is declared before the filter and its pointer is therefore released after
// it.
class FilterTest : public BlockTest {
  protected:
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<CCOMTANDUFilter>> filter = make<CCOMTANDUFilter>();

    void SetUp() override {
        // The base fixture is set up first and torn down last, so it brackets the time the filter
        // is attached to the unit.
        BlockTest::SetUp();
        unit->AddChild(filter.get(), 3, 33);
        // The tests rely on both values: node 2 appears in the commands sent and selects which
        // reports apply, and group 5 takes types 0 to 7 and 11.
        filter->SetNode(2);
        filter->SetOwnerGroup(5);
    }
    void TearDown() override {
        unit->RemoveChild(filter.get());
        BlockTest::TearDown();
    }
    // Returns the stored integer without scaling, so 123.45 Hz reads as 12345. The name must be
    // one the descriptor has, because the result of Find is dereferenced directly.
    std::int64_t Field(const char* name) {
        const auto record = filter->RecordBytes();
        return rows::RecordCodec::Read(*FilterSettingsDescriptor().Find(name), record.data());
    }
    // Packs the node into the high byte and the low value beneath it: node 2 with 6 gives 0x0206.
    // The low value must stay within 0 to 255 or it would spill into the node. FILTER reports
    // carry the type there, FILSEL reports the in-use state.
    std::shared_ptr<kdp::CKDPBinPacket> Report(std::uint16_t command, int node, int low) {
        auto packet = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(command, 0));
        packet->SetAddress(1, 3, static_cast<std::uint16_t>((node << 8) | low));
        return packet;
    }
};

TEST_F(FilterTest, FrequencyStoresHundredthsThroughThePutAndThroughSetAll) {
    ASSERT_EQ(filter->put_Frequency(123.45f), platform::com::S_OK);
    EXPECT_EQ(Field("Frequency"), 12345);
    // Clears the stored 12345 first, so that the same number afterwards can only have come from
    // SetAll.
    ASSERT_EQ(filter->put_Frequency(0), platform::com::S_OK);
    ASSERT_EQ(filter->SetAll(FT_PARAMETRICEQ, 123.45f, 3, 2), platform::com::S_OK);
    EXPECT_EQ(Field("Frequency"), 12345);
    // The record holds 0 or 20.00 Hz and more: 10 Hz is refused, the text names both.
    EXPECT_NE(filter->put_Frequency(10), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be 0.00 or between 20.00 and 20000.00.");
    EXPECT_NE(filter->put_Frequency(20000.5f), platform::com::S_OK);
    EXPECT_EQ(Field("Frequency"), 12345);
}

// The accepted range is the type's own cut down to the record's -15 to 15. For FT_BUTTERWORTH the
// lower end 12 is the type's and the upper end 15 the record's, so 12 is taken and 20 refused.
TEST_F(FilterTest, GainSlopeRangeFollowsTheTypeWithinTheRecordRange) {
    struct Case {
        std::uint32_t group;
        EFilterType type;
        float value;
        const char* refusal;  // null: accepted
    };
    // Types 8-10 are no microphone's or processing block's: an owner without a type
    // list shows their slope range.
    const Case cases[] = {
        {5, FT_LOWSHELVING, -40, "Value must be between -15.00 and 15.00."},
        {5, FT_LOWSHELVING, 10, nullptr},
        {5, FT_PARAMETRICEQ, -15, nullptr},
        {5, FT_PARAMETRICEQ, -40, "Value must be between -15.00 and 15.00."},
        {0, FT_BUTTERWORTH, 12, nullptr},
        {0, FT_BUTTERWORTH, 20, "Value must be between 12.00 and 15.00."},
        {5, FT_LOWPASS, 15, nullptr},
        {5, FT_LOWPASS, 15.01f, "Value must be between -15.00 and 15.00."},
        {5, FT_LOWPASS, 1e30f, "Value must be between -15.00 and 15.00."},
    };
    for (const Case& c : cases) {
        filter->SetOwnerGroup(c.group);
        // The gain has to be zeroed under a type whose range includes 0; FT_BUTTERWORTH starts at
        // 12 and would refuse it. The zero also gives the refusal branch a known value to find
        // unchanged.
        ASSERT_EQ(filter->put_Type(FT_LOWPASS), platform::com::S_OK);
        ASSERT_EQ(filter->put_GainSlope(0), platform::com::S_OK);
        ASSERT_EQ(filter->put_Type(c.type), platform::com::S_OK);
        const HRESULT result = filter->put_GainSlope(c.value);
        if (c.refusal == nullptr) {
            EXPECT_EQ(result, platform::com::S_OK) << c.type << " " << c.value;
            // Rounds instead of truncating, so a float product slightly under the whole number
            // still gives the expected hundredths: -15 becomes -1500.
            EXPECT_EQ(Field("GainSlope"), static_cast<std::int64_t>(std::lround(c.value * 100)));
        } else {
            EXPECT_NE(result, platform::com::S_OK) << c.type << " " << c.value;
            EXPECT_EQ(LastErrorText(), c.refusal);
            EXPECT_EQ(Field("GainSlope"), 0);
        }
    }
}

TEST_F(FilterTest, SetAllChecksFirstAndSendsOneFilterCommand) {
    ASSERT_EQ(filter->SetAll(FT_PARAMETRICEQ, 1000, 3, 2), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    const auto& frame = unit->sent[0].frame;
    // Address word (node 2, type 6), frequency 100000, gain 300 and bandwidth 200.
    ASSERT_GE(frame.size(), 12u);
    // The numbers travel high byte first: 0x000186A0 is 100000, 0x012C is 300 and 0x00C8 is 200.
    EXPECT_EQ(std::vector<std::uint8_t>(frame.end() - 12, frame.end()),
              (std::vector<std::uint8_t>{0, 0, 2, 6, 0, 1, 0x86, 0xA0, 1, 0x2C, 0, 0xC8}));
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::FILTER);
    EXPECT_TRUE(filter->OwnDirty());

    struct Case {
        EFilterType type;
        float frequency, gain, bandwidth;
        const char* refusal;
    };
    const Case refused[] = {
        // The texts name what group 5's record takes.
        {static_cast<EFilterType>(12), 1000, 3, 2,
         "FiltType must be FT_NONE to FT_CDHORN or FT_NOTCH"},
        {FT_PARAMETRICEQ, 20001, 3, 2, "Frequency must be 0.0 or 20.0 to 20000.0"},
        {FT_PARAMETRICEQ, 10, 3, 2, "Frequency must be 0.0 or 20.0 to 20000.0"},
        {FT_BUTTERWORTH, 1000, 12, 2, "FiltType must be FT_NONE to FT_CDHORN or FT_NOTCH"},
        // 24 dB passes the member's own check but not the record's -15..15.
        {FT_PARAMETRICEQ, 1000, 24, 2, "GainSlope must be -15.0 to 15.0"},
        {FT_PARAMETRICEQ, 1000, -50, 2, "GainSlope must be -15.0 to 15.0"},
        {FT_PARAMETRICEQ, 1000, 3, 1e30f, "Value must be 0.00 or between 0.05 and 5.00."},
        {FT_PARAMETRICEQ, 1000, 3, 6, "Value must be 0.00 or between 0.05 and 5.00."},
        {FT_PARAMETRICEQ, 1000, 3, 0.01f, "Value must be 0.00 or between 0.05 and 5.00."},
    };
    // Each row spoils a call in a way that must be refused. The single command and the gain of 300
    // checked after the loop are those of the first SetAll, so a refusal neither sends nor stores
    // part of its values.
    for (const Case& c : refused) {
        EXPECT_NE(filter->SetAll(c.type, c.frequency, c.gain, c.bandwidth), platform::com::S_OK);
        EXPECT_EQ(LastErrorText(), c.refusal);
    }
    EXPECT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(Field("GainSlope"), 300);
    // The same values again change nothing and send nothing.
    ASSERT_EQ(filter->SetAll(FT_PARAMETRICEQ, 1000, 3, 2), platform::com::S_OK);
    EXPECT_EQ(unit->sent.size(), 1u);
}

// A refusal names what the owner's record takes, never a range that holds the
// refused value or leaves out one that is taken.
TEST_F(FilterTest, RefusalsNameWhatTheOwnerTakes) {
    struct Case {
        std::uint32_t group;
        // Wrapping the call lets single puts and SetAll share one loop, although they word a
        // refused type differently: put_Type lists numbers, SetAll lists the enumerator names.
        std::function<HRESULT(CCOMTANDUFilter&)> put;
        const char* refusal;  // null: taken
    };
    using F = CCOMTANDUFilter;
    const Case cases[] = {
        {3, [](F& f) { return f.put_Type(FT_LOWSHELVING); }, "Value must be 0 to 3, 6 or 11."},
        {3, [](F& f) { return f.put_Type(static_cast<EFilterType>(12)); },
         "Value must be 0 to 3, 6 or 11."},
        {5, [](F& f) { return f.put_Type(FT_BESSEL); }, "Value must be 0 to 7 or 11."},
        {0, [](F& f) { return f.put_Type(static_cast<EFilterType>(12)); },
         "Value must be between 0 and 11."},
        {3, [](F& f) { return f.SetAll(FT_LOWSHELVING, 1000, 3, 2); },
         "FiltType must be FT_NONE to FT_HIGHPASS, FT_PARAMETRICEQ or FT_NOTCH"},
        {0, [](F& f) { return f.SetAll(static_cast<EFilterType>(12), 1000, 3, 2); },
         "FiltType must be FT_NONE to FT_NOTCH"},
        {0, [](F& f) { return f.SetAll(FT_BESSEL, 1000, 3, 2); }, nullptr},
        {5, [](F& f) { return f.put_Bandwidth(0.01f); },
         "Value must be 0.00 or between 0.05 and 5.00."},
        {5, [](F& f) { return f.put_Bandwidth(5.01f); },
         "Value must be 0.00 or between 0.05 and 5.00."},
        {5, [](F& f) { return f.put_Bandwidth(0); }, nullptr},
        {5, [](F& f) { return f.put_Bandwidth(0.05f); }, nullptr},
        {5, [](F& f) { return f.SetAll(FT_PARAMETRICEQ, 1000, 3, 0); }, nullptr},
        {5, [](F& f) { return f.put_Frequency(0); }, nullptr},
        {5, [](F& f) { return f.put_Frequency(19.99f); },
         "Value must be 0.00 or between 20.00 and 20000.00."},
    };
    for (const Case& c : cases) {
        filter->SetOwnerGroup(c.group);
        // Restores a filter that groups 0, 3 and 5 all take. Without it, the FT_BESSEL accepted
        // for group 0 would still be held when the next case switches to group 5, which does not
        // take that type.
        ASSERT_EQ(filter->SetAll(FT_PARAMETRICEQ, 1000, 3, 2), platform::com::S_OK);
        const HRESULT result = c.put(*filter);
        if (c.refusal == nullptr) {
            EXPECT_EQ(result, platform::com::S_OK) << c.group;
        } else {
            EXPECT_NE(result, platform::com::S_OK) << c.refusal;
            EXPECT_EQ(LastErrorText(), c.refusal);
        }
    }
}

TEST_F(FilterTest, BypassSendsEveryTimeAndTwoToggles) {
    ASSERT_EQ(filter->put_Bypass(TGL_ON), platform::com::S_OK);
    // Repeating the same state still sends a command, unlike SetAll, which stays silent when
    // nothing changes.
    ASSERT_EQ(filter->put_Bypass(TGL_ON), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 2u);
    for (const auto& sent : unit->sent) {
        EXPECT_EQ(sent.packet->GetCommand(), kdp::cmd::FILSEL);
        // The command carries the in-use state, the inverse of Bypass: Bypass on sends 0. The high
        // half is the node.
        EXPECT_EQ(sent.packet->GetValueLow(), 0);
        EXPECT_EQ(sent.packet->GetValueHigh(), 2);
    }
    EXPECT_EQ(Field("Enabled"), 0);
    // Toggling starts from the held state, here on, so Bypass goes to 0 and both Enabled and the
    // value sent go to 1.
    ASSERT_EQ(filter->put_Bypass(TGL_TOGGLE), platform::com::S_OK);
    EXPECT_EQ(filter->Bypass(), 0);
    EXPECT_EQ(Field("Enabled"), 1);
    EXPECT_EQ(unit->sent.back().packet->GetValueLow(), 1);
    EXPECT_NE(filter->put_Bypass(static_cast<EOnOffToggle>(3)), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between OFF(0) and TOGGLE(2).");

    // Type 0 clears Bypass.
    ASSERT_EQ(filter->put_Bypass(TGL_ON), platform::com::S_OK);
    // A new filter already has type 0, so another type is put first to make FT_NONE a real change.
    ASSERT_EQ(filter->put_Type(FT_LOWPASS), platform::com::S_OK);
    ASSERT_EQ(filter->put_Type(FT_NONE), platform::com::S_OK);
    EXPECT_EQ(filter->Bypass(), 0);
}

TEST_F(FilterTest, AFiltSelReportChangesBypassOnly) {
    // Recording must start before the report arrives, or its event would be missed.
    auto events = record(filter.get());
    EXPECT_FALSE(filter->HandlePacket(Report(kdp::cmd::FILSEL, 2, 0)));  // the unit: not in use
    ASSERT_TRUE(events->WaitForData(1));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_BYPASS});
    EXPECT_EQ(filter->Bypass(), 1);
    // A report leaves the record's Enabled alone, whereas put_Bypass writes it together with
    // Bypass.
    EXPECT_EQ(Field("Enabled"), 1);
    EXPECT_TRUE(filter->OwnDirty());
    // Another node's report and an equal one change nothing.
    filter->HandlePacket(Report(kdp::cmd::FILSEL, 3, 1));
    filter->HandlePacket(Report(kdp::cmd::FILSEL, 2, 0));
    EXPECT_EQ(filter->Bypass(), 1);
    // Node 255 reaches this filter as well, although its own node is 2.
    filter->HandlePacket(Report(kdp::cmd::FILSEL, 255, 1));
    EXPECT_EQ(filter->Bypass(), 0);
    EXPECT_TRUE(unit->sent.empty());
}

TEST_F(FilterTest, AFilterReportStoresEachFieldAndMakesTheQualityCurrent) {
    auto packet = Report(kdp::cmd::FILTER, 2, 6);
    packet->SetArg(1, 12345);
    // The second argument holds gain in its high half and bandwidth in its low half. A gain of
    // -600 travels as the unsigned 64936 and must come back negative in the record.
    packet->SetArgHigh(2, static_cast<std::uint16_t>(-600));
    packet->SetArgLow(2, 100);
    EXPECT_FALSE(filter->HandlePacket(packet));
    EXPECT_EQ(Field("Type"), 6);
    EXPECT_EQ(Field("Frequency"), 12345);
    EXPECT_EQ(Field("GainSlope"), -600);
    EXPECT_EQ(Field("Bandwidth"), 100);
    EXPECT_EQ(filter->OwnQuality(), QUALITY_CURRENT);
}

// As with whole records, a FILTER report the record check refuses for the owner is
// left out whole: the held filter stays one that loads back from a document.
TEST_F(FilterTest, AFilterReportTheRecordRefusesIsNotStored) {
    filter->SetOwnerGroup(3);
    auto events = record(filter.get());
    // Each refused report below differs in one value from an acceptable one (type 6, 12345, -600,
    // 100), so the refusal can be pinned to that value.
    auto report = [&](int type, std::uint32_t frequency, int gain, int bandwidth) {
        auto packet = Report(kdp::cmd::FILTER, 2, type);
        packet->SetArg(1, frequency);
        packet->SetArgHigh(2, static_cast<std::uint16_t>(gain));
        packet->SetArgLow(2, static_cast<std::uint16_t>(bandwidth));
        filter->HandlePacket(packet);
    };
    const auto before = filter->RecordBytes();
    report(4, 12345, -600, 100);   // a shelving filter: not a mic's
    report(6, 1000, -600, 100);    // 10 Hz
    report(6, 12345, -1600, 100);  // -16 dB
    report(6, 12345, -600, 501);   // bandwidth 5.01
    report(12, 12345, -600, 100);  // no such type
    // These checks must come before the last report, which is accepted and changes the record.
    // Comparing whole records also catches a report stored in part.
    EXPECT_EQ(filter->RecordBytes(), before);
    EXPECT_TRUE(filter->IsDataValid());
    EXPECT_FALSE(filter->OwnDirty());
    EXPECT_TRUE(events->Data().empty());
    report(6, 2000, -1500, 500);  // the edges hold
    EXPECT_EQ(Field("Frequency"), 2000);
    EXPECT_EQ(Field("GainSlope"), -1500);
    EXPECT_EQ(Field("Bandwidth"), 500);
    EXPECT_EQ(Field("Type"), 6);
}

TEST_F(FilterTest, RecordsFromTheUnitAreTakenOnlyWhenValidForTheOwner) {
    std::uint8_t record[kFilterSettingsSize] = {};
    InitFilterSettings(record);
    rows::RecordCodec::Write(*FilterSettingsDescriptor().Find("Type"), record, 4);
    rows::RecordCodec::Write(*FilterSettingsDescriptor().Find("Frequency"), record, 100000);
    rows::RecordCodec::Write(*FilterSettingsDescriptor().Find("Enabled"), record, 0);
    // Type 4 is what separates the owners: group 3 takes only 0 to 3, 6 and 11, group 5 takes 0 to
    // 7 and 11.
    EXPECT_FALSE(IsValidFilterSettings(record, 3));
    EXPECT_TRUE(IsValidFilterSettings(record, 5));
    filter->SetFromRecord(record);
    EXPECT_EQ(Field("Type"), 4);
    // A whole record does set Bypass from its Enabled field: 0 there gives 1 here. Taking it
    // leaves the filter not dirty.
    EXPECT_EQ(filter->Bypass(), 1);
    EXPECT_FALSE(filter->OwnDirty());

    // Gain 24.00 dB is beyond the record's range: ignored.
    rows::RecordCodec::Write(*FilterSettingsDescriptor().Find("GainSlope"), record, 2400);
    filter->SetFromRecord(record);
    EXPECT_EQ(Field("GainSlope"), 0);

    // In network order for the owner's block.
    std::uint8_t wire[kFilterSettingsSize] = {};
    filter->GetPacketRecord(wire);
    // High byte first: four bytes of frequency (100000), two of gain, two of bandwidth, then one
    // byte each for type 4 and Enabled 0.
    EXPECT_EQ(std::vector<std::uint8_t>(wire, wire + 10),
              (std::vector<std::uint8_t>{0, 1, 0x86, 0xA0, 0, 0, 0, 0, 4, 0}));
}

TEST_F(FilterTest, ModeDefaultsActOnNodesOneAndTwoOnlyWithTheFlag) {
    filter->SetNode(1);
    // Without the flag this call does nothing, and the type stays 0.
    filter->SetModeDefaults();
    EXPECT_EQ(Field("Type"), 0);
    filter->EnableModeDefaults(true);
    filter->SetModeDefaults();
    // In the record's hundredths the defaults are 128.00 Hz, 6.00 dB and a bandwidth of 3.30, with
    // type 6 and the filter in use. They are stored without a command to the unit.
    EXPECT_EQ(Field("Frequency"), 12800);
    EXPECT_EQ(Field("GainSlope"), 600);
    EXPECT_EQ(Field("Bandwidth"), 330);
    EXPECT_EQ(Field("Type"), 6);
    EXPECT_EQ(Field("Enabled"), 1);
    EXPECT_EQ(filter->Bypass(), 0);
    EXPECT_TRUE(unit->sent.empty());

    auto third = make<CCOMTANDUFilter>();
    third->SetNode(3);
    third->EnableModeDefaults(true);
    // Node 3 has the flag set too, so an unchanged record shows that the node number alone holds
    // the defaults back.
    const auto before = third->RecordBytes();
    third->SetModeDefaults();
    EXPECT_EQ(third->RecordBytes(), before);
}

TEST_F(FilterTest, DocumentsHoldTheRecordAsHeldAndTheBypassByte) {
    ASSERT_EQ(filter->SetAll(FT_HIGHPASS, 1000, 3, 2), platform::com::S_OK);
    ASSERT_EQ(filter->put_Bypass(TGL_ON), platform::com::S_OK);
    const auto stream = filter->StreamOf(CTANDUBaseObj::kDocumentMode);
    // Ten record bytes and one for Bypass. Unlike the packet form, the numbers here are low byte
    // first: 100000 is A0 86 01 00 and 300 is 2C 01. The last three bytes are type 3, Enabled 0
    // and Bypass 1.
    ASSERT_EQ(stream.size(), 11u);
    EXPECT_EQ(std::vector<std::uint8_t>(stream.begin(), stream.end()),
              (std::vector<std::uint8_t>{0xA0, 0x86, 1, 0, 0x2C, 1, 0xC8, 0, 3, 0, 1}));
}

}  // namespace
}  // namespace blocks_test
