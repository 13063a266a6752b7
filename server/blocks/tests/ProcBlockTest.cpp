/*
 * Tests a processing block with its four filters: what its members accept, which frame an accepted
 * change sends, and how frames from the unit change it. The fixture hangs the block under a stub
 * unit that captures sent packets and notices and can be told to refuse sending. Settings live in
 * a 50-byte record kept in host order and swapped to network order for the wire, with the filters
 * as 10-byte records behind it. Puts go from the member through the record to a frame; reports and
 * replies are built by hand and passed to HandlePacket, after which the record, quality, dirty
 * mark and notices are checked.
 */
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/Utf.h"
#include "server/blocks/TANDUProcBlock.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace blocks_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The record of processing block B with its defaults, as the unit reads it.
Bytes DefaultRecordB() {
    // Fields of several bytes stand high byte first: the size 50 ends in byte 3, and attack, held
    // in hundredths, is 1000 or 0x03E8. Fields not set here, such as the threshold in byte 42,
    // default to zero.
    Bytes record(50, 0);
    record[3] = 50;
    const std::string label = "Processing B";
    std::memcpy(record.data() + 4, label.data(), label.size());
    record[45] = 1;     // ratio 1:1
    record[46] = 0x03;  // attack 10.00 ms
    record[47] = 0xE8;
    record[48] = 0x01;  // release 500 ms
    record[49] = 0xF4;
    return record;
}

class ProcBlockTest : public BlockTest {
  protected:
    // Declared before the block so that it is destroyed after it.
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<CCOMTANDUProcBlock>> block;

    void SetUp() override {
        BlockTest::SetUp();
        Build(1);
    }
    // Replaces the block with a fresh one on the given channel, taking the old one out of the unit
    // while it still exists. The dirty mark and the captured traffic are cleared last, so a test
    // that builds several times starts clean each time.
    void Build(int channel) {
        if (block) unit->RemoveChild(block.get());
        block = make<CCOMTANDUProcBlock>();
        unit->AddChild(block.get(), 1, static_cast<std::uint32_t>(channel));
        block->SetUnitType(13);
        block->SetChannel(channel);
        block->SetDirty(false);
        unit->Clear();
    }
    void TearDown() override {
        unit->RemoveChild(block.get());
        BlockTest::TearDown();
    }
    // Reads the stored number straight from the record, past the getters and their scaling, so a
    // gain of 20 dB comes back as 2000. The name must be one the descriptor knows, as the result
    // of Find is dereferenced at once.
    std::int64_t Field(const char* name) {
        const auto record = block->RecordBytes();
        return rows::RecordCodec::Read(*ProcBlockSettingsDescriptor().Find(name), record.data());
    }
    // Skips the 12-byte frame header. What is left is the address word, made of channel, group and
    // a 16-bit value, and then the arguments of 4 bytes each.
    static Bytes Body(const SentPacket& sent) {
        return Bytes(sent.frame.begin() + 12, sent.frame.end());
    }
    // A frame as the unit would send it for channel 1, group 5, which is where SetUp places the
    // block. Tests that need another address set it afterwards.
    static std::shared_ptr<kdp::CKDPBinPacket> Report(std::uint16_t command, std::uint16_t value,
                                                      std::uint32_t arg1 = 0,
                                                      std::uint32_t arg2 = 0) {
        auto packet = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(command, 0));
        packet->SetAddress(1, 5, value);
        packet->SetArg(1, arg1);
        packet->SetArg(2, arg2);
        return packet;
    }
    // The unit's block for channel 1: its record in network order, then four filter
    // records whose frequencies are 100, 200, 300 and 400 Hz; cut to `length`.
    static std::shared_ptr<kdp::CKDPBinPacket> PutGetReply(std::int16_t gain, std::uint16_t release,
                                                           std::size_t length) {
        // The 90 bytes are the 50-byte record and four filters of 10. Each part is filled in host
        // order and swapped afterwards; a field written after the swap would go out with its bytes
        // the wrong way round.
        Bytes data(90);
        InitProcBlockSettings(data.data(), 1);
        const auto& d = ProcBlockSettingsDescriptor();
        rows::RecordCodec::Write(*d.Find("Gain"), data.data(), gain);
        rows::RecordCodec::Write(*d.Find("CompRelease"), data.data(), release);
        SwapProcBlockSettings(data.data());
        for (int i = 0; i < 4; ++i) {
            std::uint8_t* filter = data.data() + 50 + 10 * i;
            InitFilterSettings(filter);
            // Frequencies are held in hundredths of a hertz, so 100 Hz is 10000.
            rows::RecordCodec::Write(*FilterSettingsDescriptor().Find("Frequency"), filter,
                                     10000 * (i + 1));
            SwapFilterSettings(filter);
        }
        return std::shared_ptr<kdp::CKDPBinPacket>(
            kdp::NewKDPPutGetBlock(1, 5, 0, data.data(), length, 384));
    }
    std::int64_t FilterFrequency(int node) {
        const auto record = block->Filter(node)->RecordBytes();
        return rows::RecordCodec::Read(*FilterSettingsDescriptor().Find("Frequency"),
                                       record.data());
    }
};

TEST_F(ProcBlockTest, TheRecordAndItsFiltersGoOutAsOneBlockInNetworkOrder) {
    Build(2);
    block->SendProperty(PRP_ALL);
    ASSERT_EQ(unit->sent.size(), 1u);
    const SentPacket& sent = unit->sent[0];
    EXPECT_EQ(sent.packet->GetCommand(), kdp::cmd::PUTGET);
    EXPECT_EQ(sent.frame.size(), 16u + 92u);  // 90 bytes padded to whole words
    // Channel 2, group 5, one block, item 1.
    EXPECT_EQ(Bytes(sent.frame.begin() + 12, sent.frame.begin() + 16), (Bytes{2, 5, 1, 1}));
    // The expected data is the record followed by the defaults of the four filters, 50 + 4 * 10 =
    // 90 bytes, and two zeros that fill the last 4-byte word.
    Bytes expected = DefaultRecordB();
    for (int node = 1; node <= 4; ++node) {
        Bytes filter(10);
        InitFilterSettings(filter.data());
        SwapFilterSettings(filter.data());
        expected.insert(expected.end(), filter.begin(), filter.end());
    }
    expected.resize(92, 0);
    EXPECT_EQ(Bytes(sent.frame.begin() + 16, sent.frame.end()), expected);
    EXPECT_EQ(block->OwnQuality(), QUALITY_PENDING_UP);
    EXPECT_EQ(block->Filter(4)->OwnQuality(), QUALITY_PENDING_UP);

    // Documents hold the record as held (host order), the filters as children.
    Bytes held = DefaultRecordB();
    // The swap only reverses the byte order of the fields, so the same call turns a network record
    // back into host order.
    SwapProcBlockSettings(held.data());
    EXPECT_EQ(block->StreamOf(CTANDUBaseObj::kDocumentMode), held);
    EXPECT_TRUE(block->IsDataValid());
}

TEST_F(ProcBlockTest, TheChannelNamesTheBlockAndAddressesItsFilters) {
    struct Case {
        int channel;
        const char* label;
        std::uint32_t addresses[4];
    };
    // The filter addresses follow channel * (channel + 2 * (node - 1)): channel 3 and node 4 give
    // 3 * (3 + 6) = 27.
    const Case cases[] = {
        {1, "Processing A", {1, 3, 5, 7}},
        {2, "Processing B", {4, 8, 12, 16}},
        {3, "Processing C", {9, 15, 21, 27}},
    };
    for (const Case& c : cases) {
        Build(c.channel);
        platform::UString name;
        block->get_Name(&name);
        EXPECT_EQ(name, platform::decodeCp1252(c.label));
        for (int node = 1; node <= 4; ++node)
            EXPECT_EQ(block->Filter(node)->GetAddressLevel(3), c.addresses[node - 1])
                << c.channel << " " << node;
    }
    std::int16_t count = 0;
    block->get_NumFilters(&count);
    EXPECT_EQ(count, 4);
    // Nodes count from 1, so 0 and 5 fall outside the four filters held and are refused, while 4,
    // the last one, is given out.
    ComPtr<ITANDUFilter> filter;
    EXPECT_NE(block->get_GetFilter(5, &filter), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Node must be 1-15.");
    EXPECT_NE(block->get_GetFilter(0, &filter), platform::com::S_OK);
    ASSERT_EQ(block->get_GetFilter(4, &filter), platform::com::S_OK);
    EXPECT_TRUE(filter);
    // A filter's FILTER goes out stamped with the block's channel and group.
    ASSERT_EQ(block->Filter(3)->SetAll(FT_PARAMETRICEQ, 1000, 3, 2), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    // The loop above left the block on channel 3. The filter asked for is node 3 as well, and its
    // number travels in the high byte of the value word.
    EXPECT_EQ(unit->sent[0].packet->GetChannel(), 3);
    EXPECT_EQ(unit->sent[0].packet->GetGroup(), 5u);
    EXPECT_EQ(unit->sent[0].packet->GetValueHigh(), 3);
}

TEST_F(ProcBlockTest, MembersStoreRefuseOrSend) {
    struct Case {
        const char* member;
        double value;
        std::int64_t stored;  // the field afterwards
        const char* refusal;  // null: accepted
        Bytes tail;           // the sent frame's address word; empty: nothing sent
    };
    // Gains are stored and sent in hundredths: -65 dB is -6500, or 0xE69C as a signed 16-bit
    // number. A toggle is resolved against the held value before it goes out, so a put of 2 on a
    // muted-off block sends 1. The value 256 is tried because cutting it to one byte would give 0,
    // which is in range.
    const Case cases[] = {
        {"Gain", 20, 2000, nullptr, {1, 5, 0x07, 0xD0}},
        {"Gain", -65, -6500, nullptr, {1, 5, 0xE6, 0x9C}},
        {"Gain", 20.01, 0, "Value must be between -65.00 and 20.00.", {}},
        {"Gain", 0, 0, nullptr, {}},  // equal: nothing sent
        {"Mute", 1, 1, nullptr, {1, 5, 0, 1}},
        {"Mute", 2, 1, nullptr, {1, 5, 0, 1}},
        {"Mute", 3, 0, "Value must be between OFF(0) and TOGGLE(2).", {}},
        {"Mute", 256, 0, "Value must be between OFF(0) and TOGGLE(2).", {}},
        {"CompSelect", 2, 1, nullptr, {1, 5, 0, 1}},
        {"CompSelect", 7, 0, "Value must be between OFF(0) and TOGGLE(2).", {}},
        {"CompGroup", 4, 4, nullptr, {1, 5, 0, 4}},
        {"CompGroup", 5, 0, "Value must be between 0 and 4.", {}},
        {"CompGroup", -1, 0, "Value must be between 0 and 4.", {}},
        // The record holds releases from 100 ms: a put below is refused, never sent.
        {"CompRelease", 50, 500, "Value must be between 100 and 2000.", {}},
        {"CompRelease", 2001, 500, "Value must be between 100 and 2000.", {}},
        {"CompThreshold", -61, 0, "Value must be between -60 and 20.", {}},
        {"CompThreshold", 21, 0, "Value must be between -60 and 20.", {}},
        {"CompRatio", 0, 1, "Value must be between 1 and 20.", {}},
        {"CompGain", 20.01, 0, "Value must be between 0.00 and 20.00.", {}},
        {"CompAttack", 100.01, 1000, "Value must be between 0.00 and 100.00.", {}},
        {"CompAttack", -0.01, 1000, "Value must be between 0.00 and 100.00.", {}},
    };
    for (const Case& c : cases) {
        // A fresh block for each case, so the value found after a refusal is the default, such as
        // 500 for release or 1000 for attack, and not one left by the case before.
        Build(1);
        const std::string member = c.member;
        // Starts as a failure, so a row whose member matches none of the branches below fails its
        // check instead of passing unnoticed.
        HRESULT result = platform::com::E_FAIL;
        if (member == "Gain") result = block->put_Gain(static_cast<float>(c.value));
        if (member == "Mute") result = block->put_Mute(static_cast<EOnOffToggle>(c.value));
        if (member == "CompSelect")
            result = block->put_CompSelect(static_cast<EOnOffToggle>(c.value));
        if (member == "CompGroup")
            result = block->put_CompGroup(static_cast<std::int16_t>(c.value));
        if (member == "CompRelease")
            result = block->put_CompRelease(static_cast<std::int16_t>(c.value));
        if (member == "CompThreshold")
            result = block->put_CompThreshold(static_cast<std::int16_t>(c.value));
        if (member == "CompRatio")
            result = block->put_CompRatio(static_cast<std::int16_t>(c.value));
        if (member == "CompGain") result = block->put_CompGain(static_cast<float>(c.value));
        if (member == "CompAttack") result = block->put_CompAttack(static_cast<float>(c.value));
        const std::string where = member + " " + std::to_string(c.value);
        if (c.refusal == nullptr) {
            EXPECT_EQ(result, platform::com::S_OK) << where;
        } else {
            EXPECT_EQ(result, static_cast<HRESULT>(0x80040002)) << where;
            EXPECT_EQ(LastErrorText(), c.refusal) << where;
        }
        EXPECT_EQ(Field(c.member), c.stored) << where;
        EXPECT_TRUE(block->IsDataValid()) << where;
        // An empty tail stands for two outcomes, a refused value and one equal to the held value.
        // In both the block neither sends nor becomes dirty; a change that is taken does both.
        if (c.tail.empty()) {
            EXPECT_TRUE(unit->sent.empty()) << where;
            EXPECT_FALSE(block->OwnDirty()) << where;
        } else {
            ASSERT_EQ(unit->sent.size(), 1u) << where;
            EXPECT_EQ(Bytes(unit->sent[0].frame.begin() + 12, unit->sent[0].frame.begin() + 16),
                      c.tail)
                << where;
            EXPECT_EQ(unit->sent[0].priority, 2) << where;
            EXPECT_TRUE(block->OwnDirty()) << where;
        }
    }
}

TEST_F(ProcBlockTest, CompressorMembersTravelTogetherInOneCompressFrame) {
    // Each put sends the whole compressor, so five puts give five frames and the last one holds
    // all five settings. A change to one member therefore also repeats the others as the record
    // holds them at that moment.
    ASSERT_EQ(block->put_CompThreshold(-60), platform::com::S_OK);
    EXPECT_EQ(block->RecordBytes()[42], 0xC4);  // -60 as a signed byte
    ASSERT_EQ(block->put_CompRatio(4), platform::com::S_OK);
    ASSERT_EQ(block->put_CompAttack(12.5f), platform::com::S_OK);
    ASSERT_EQ(block->put_CompRelease(300), platform::com::S_OK);
    ASSERT_EQ(block->put_CompGain(3.505f), platform::com::S_OK);  // half away from zero
    ASSERT_EQ(unit->sent.size(), 5u);
    // The whole frame of the last one: COMPRESS (136), three words.
    const Bytes header{0x40, 0, 0, 0x20, 19, 0, 0, 136, 0, 3};
    const Bytes& frame = unit->sent[4].frame;
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 10), header);
    // Threshold and ratio share the value word as two bytes, attack and release share argument one
    // as two 16-bit halves, and gain fills argument two. Attack 12.5 ms is 1250 or 0x04E2, and a
    // gain of 3.505 dB becomes 351 or 0x015F.
    EXPECT_EQ(Body(unit->sent[4]), (Bytes{1, 5, 0xC4, 4,           // threshold, ratio
                                          0x04, 0xE2, 0x01, 0x2C,  // attack 12.50 ms, 300 ms
                                          0, 0, 0x01, 0x5F}));     // gain 3.51 dB
    // The getter gives back the rounded gain that was stored and sent, not the 3.505 that was put.
    float value = 0;
    block->get_CompGain(&value);
    EXPECT_FLOAT_EQ(value, 3.51f);
    block->get_CompAttack(&value);
    EXPECT_FLOAT_EQ(value, 12.5f);
    std::int16_t threshold = 0;
    block->get_CompThreshold(&threshold);
    EXPECT_EQ(threshold, -60);
    for (const SentPacket& sent : unit->sent)
        EXPECT_EQ(sent.packet->GetCommand(), kdp::cmd::COMPRESS);
}

TEST_F(ProcBlockTest, LabelsGoWholeFromArgumentOne) {
    // 32 characters fill the text field exactly, with no closing zero on the wire: the 4-byte
    // address word and the text make the body of 36. One character more is refused before anything
    // is sent.
    const std::string label32(32, 'L');
    EXPECT_NE(block->put_Name(platform::decodeCp1252(label32 + "L")), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Too many characters.");
    ASSERT_EQ(block->put_Name(platform::decodeCp1252(label32)), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    const Bytes body = Body(unit->sent[0]);
    ASSERT_EQ(body.size(), 36u);
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 4), (Bytes{1, 5, 0, 0}));
    EXPECT_EQ(std::string(body.begin() + 4, body.end()), label32);
}

TEST_F(ProcBlockTest, RampCarriesRateAndTargetInTheValueWord) {
    struct Case {
        int rate;
        int target;
        std::uint16_t word;  // 0: refused
    };
    // The rate goes in the high byte and the target in the low one, so -50 and 18 give 0xCE and
    // 0x12. The limits are tried on both sides: rate -50 is taken and -51 refused, target 18 is
    // taken and 19 refused. Since a word of 0 marks a refusal, rate 0 with target 0 cannot be
    // listed here as an accepted case.
    const Case cases[] = {
        {10, 18, 0x0A12}, {-10, 0, 0xF600}, {50, 0, 0x3200}, {-50, 18, 0xCE12},
        {60, 0, 0},       {-51, 0, 0},      {0, 19, 0},      {0, -1, 0},  // a negative target too
    };
    for (const Case& c : cases) {
        unit->Clear();
        const HRESULT result =
            block->Ramp(static_cast<std::int16_t>(c.rate), static_cast<std::int16_t>(c.target));
        const std::string where = std::to_string(c.rate) + "," + std::to_string(c.target);
        if (c.word == 0) {
            EXPECT_EQ(result, static_cast<HRESULT>(0x80040002)) << where;
            EXPECT_EQ(LastErrorText(), "Variable out of range") << where;
            EXPECT_TRUE(unit->sent.empty()) << where;
            continue;
        }
        ASSERT_EQ(result, platform::com::S_OK) << where;
        ASSERT_EQ(unit->sent.size(), 1u) << where;
        EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::RAMP) << where;
        EXPECT_EQ(unit->sent[0].priority, 2);
        EXPECT_EQ(Body(unit->sent[0]), (Bytes{1, 5, static_cast<std::uint8_t>(c.word >> 8),
                                              static_cast<std::uint8_t>(c.word)}))
            << where;
    }
    // A packet the unit does not take gives another code and text than a value out of range, so a
    // caller can tell the two apart.
    unit->refuse = true;
    EXPECT_EQ(block->Ramp(10, 18), static_cast<HRESULT>(0x80040009));
    EXPECT_EQ(LastErrorText(), "Failed to send packet");
}

TEST_F(ProcBlockTest, TheVolumeButtonIsSentUnaddressedAndTakenFromReportsQuietly) {
    EXPECT_NE(block->put_VolumeButton(4), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between 1 and 3.");
    EXPECT_NE(block->put_VolumeButton(0), platform::com::S_OK);
    ASSERT_EQ(block->put_VolumeButton(2), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::VOLBUT);
    EXPECT_EQ(Body(unit->sent[0]), (Bytes{0, 0, 0, 2}));
    EXPECT_TRUE(block->OwnDirty());
    // Cleared so that the check after the report speaks for the report alone. The reported button
    // 3 replaces the held 2 without marking the block dirty, unlike the put above.
    block->SetDirty(false);

    auto packet = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(kdp::cmd::VOLBUT, 3));
    EXPECT_TRUE(block->HandlePacket(packet));
    std::int16_t button = 0;
    block->get_VolumeButton(&button);
    EXPECT_EQ(button, 3);
    EXPECT_FALSE(block->OwnDirty());
    EXPECT_TRUE(unit->Notices("property").empty());
}

TEST_F(ProcBlockTest, ACompressReportRaisesOneDataChangedForItsLastDifferingField) {
    // In the first report the value word 0x0006 is threshold 0 and ratio 6, and argument one packs
    // attack 1000 and release 500. Threshold, attack and release equal the defaults, so only ratio
    // and gain differ from the record.
    auto events = record(block.get());
    // Ratio 1 -> 6 and gain 0 -> 2.50 dB: gain comes last.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::COMPRESS, 0x0006, (1000u << 16) | 500u, 250)));
    EXPECT_EQ(Field("CompRatio"), 6);
    EXPECT_EQ(Field("CompGain"), 250);
    // The event may arrive after HandlePacket has returned, hence the wait, while the notice to
    // the unit is read at once. Its numbers are group 5, channel 1 and the property, 126 for the
    // compressor gain.
    ASSERT_TRUE(events->WaitForData(1));
    EXPECT_EQ(unit->Notices("property"), std::vector<std::string>{"property 5 1 126"});
    EXPECT_TRUE(block->OwnDirty());

    // Threshold -20 and release 800: release is the last of those.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::COMPRESS, 0xEC06, (1000u << 16) | 800u, 250)));
    EXPECT_EQ(Field("CompThreshold"), -20);
    EXPECT_EQ(Field("CompRelease"), 800);
    // The same again changes nothing and raises nothing.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::COMPRESS, 0xEC06, (1000u << 16) | 800u, 250)));
    // Three reports give two notices, as the repeated one matches the record in every field. 130
    // is the release, raised alone although the threshold went to -20 (0xEC) in the same report.
    EXPECT_EQ(unit->Notices("property"),
              (std::vector<std::string>{"property 5 1 126", "property 5 1 130"}));
    ASSERT_TRUE(events->WaitForData(2));
    EXPECT_EQ(events->Data(), (std::vector<EPropertyOrd>{PRP_COMPGAIN, PRP_RELEASE}));
}

// A compressor the record check refuses in any of its fields is left out whole: the
// block keeps passing its check, stays clean and raises nothing.
TEST_F(ProcBlockTest, ACompressReportTheRecordRefusesIsLeftOutWhole) {
    // The whole record is kept for comparison, so a valid ratio written before the threshold was
    // refused would show up. The threshold is the high byte of the value word: 0x30 is 48, above
    // the limit of 20.
    const Bytes before = block->RecordBytes();
    // Ratio 6 is in range, threshold +48 dB is not.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::COMPRESS, 0x3006, (1000u << 16) | 500u, 250)));
    EXPECT_EQ(block->RecordBytes(), before);
    // Release 50 ms lies below its range.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::COMPRESS, 0x0006, (1000u << 16) | 50u, 0)));
    EXPECT_EQ(block->RecordBytes(), before);
    // Both reports were claimed, as they carry this block's address, but they leave neither a
    // dirty mark nor a notice behind.
    EXPECT_TRUE(block->IsDataValid());
    EXPECT_FALSE(block->OwnDirty());
    EXPECT_TRUE(unit->Notices("property").empty());
    // A compressor in range is still taken.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::COMPRESS, 0x0006, (1000u << 16) | 500u, 0)));
    EXPECT_EQ(Field("CompRatio"), 6);
    EXPECT_EQ(unit->Notices("property").size(), 1u);
}

TEST_F(ProcBlockTest, ReportsUpdateTheBlockAndTellTheUnit) {
    // A label equal to the held one still counts.
    auto label = Report(kdp::cmd::LABEL, 0);
    // The text starts at argument one in a field of 32 characters, the same place a label takes
    // when the block sends it.
    label->SetArgText(1, "Processing A", 32);
    EXPECT_TRUE(block->HandlePacket(label));
    EXPECT_EQ(unit->Notices("name"), std::vector<std::string>{"name 5 1 Processing A"});
    EXPECT_EQ(unit->Notices("property"), std::vector<std::string>{"property 5 1 1"});
    EXPECT_TRUE(block->OwnDirty());

    // Mute 2 is the inverse of the held value.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::MUTE, 2)));
    EXPECT_EQ(Field("Mute"), 1);
    EXPECT_EQ(unit->Notices("mute"), std::vector<std::string>{"mute 1 5"});
    // The toggle before has already set mute to 1, so this report changes nothing and the count of
    // notices stays at one.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::MUTE, 1)));
    EXPECT_EQ(unit->Notices("mute").size(), 1u);

    // The gain travels in 16 bits, -1200 as 0xFB50, and has to come back with its sign.
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::GAIN, static_cast<std::uint16_t>(-1200))));
    EXPECT_EQ(Field("Gain"), -1200);
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::CGROUP, 3)));
    EXPECT_EQ(Field("CompGroup"), 3);
    EXPECT_TRUE(block->HandlePacket(Report(kdp::cmd::COMPSEL, 1)));
    EXPECT_EQ(Field("CompSelect"), 1);

    // Another block's report, and a broadcast that is taken but not kept for itself.
    auto other = Report(kdp::cmd::GAIN, 100);
    other->SetAddress(2, 5, 100);
    EXPECT_FALSE(block->HandlePacket(other));
    auto all = Report(kdp::cmd::GAIN, 100);
    // The false returned for channel 255 means that the packet was not kept, not that it was
    // ignored: its gain of 100 is in the record afterwards.
    all->SetAddress(255, 5, 100);
    EXPECT_FALSE(block->HandlePacket(all));
    EXPECT_EQ(Field("Gain"), 100);
}

TEST_F(ProcBlockTest, PutGetRepliesOf89And90Bytes) {
    // The length decides how much of a reply is used. 49 bytes are one short of the record and
    // change nothing. 89 cover the record but not all four filters, and then no filter is touched,
    // not even the three that are complete. 90 cover everything.
    EXPECT_TRUE(block->HandlePacket(PutGetReply(300, 500, 49)));  // too short: nothing
    EXPECT_EQ(Field("Gain"), 0);

    EXPECT_TRUE(block->HandlePacket(PutGetReply(300, 500, 89)));
    EXPECT_EQ(Field("Gain"), 300);
    for (int node = 1; node <= 4; ++node) EXPECT_EQ(FilterFrequency(node), 0) << node;
    EXPECT_EQ(block->OwnQuality(), QUALITY_DEFAULT);  // the base quality of a block never saved

    EXPECT_TRUE(block->HandlePacket(PutGetReply(300, 500, 90)));
    for (int node = 1; node <= 4; ++node) EXPECT_EQ(FilterFrequency(node), 10000 * node) << node;
    EXPECT_TRUE(unit->asyncErrors.empty());
}

TEST_F(ProcBlockTest, AnInvalidRecordGivesQuality5AndIsReported) {
    // Gives the block and its filters a known pending quality, so the change to an error is
    // visible on both.
    block->SetQualityAll(QUALITY_PENDING_DOWN);
    // A release of 50 ms is outside the record's range.
    EXPECT_TRUE(block->HandlePacket(PutGetReply(300, 50, 90)));
    EXPECT_EQ(unit->asyncErrors,
              std::vector<std::string>{"-110 Channel:1 Group:P Invalid ProcBlock object passed"});
    // A gain of 300 is valid in itself but is dropped with the rest of the record, and the filters
    // behind a refused record keep their values too.
    EXPECT_EQ(Field("Gain"), 0);
    EXPECT_EQ(Field("CompRelease"), 500);
    EXPECT_EQ(FilterFrequency(1), 0);
    EXPECT_EQ(block->OwnQuality(), QUALITY_CURRENT_ERROR);
    EXPECT_EQ(block->Filter(1)->OwnQuality(), QUALITY_CURRENT_ERROR);

    // A reply with the value word -1 only sets the quality, to failed.
    block->HandlePacket(PutGetReply(0, 500, 90));
    // This good reply resets the quality, so the error seen next can only come from the failed
    // one. Its gain of 0 also makes it visible below that the 300 in the failed reply was not
    // taken.
    EXPECT_EQ(block->OwnQuality(), QUALITY_DEFAULT);
    auto failed = PutGetReply(300, 500, 90);
    // 0xFFFF is -1 as a signed 16-bit value. The 90 bytes behind it would pass the check, but the
    // value word alone decides.
    failed->SetAddress(1, 5, 0xFFFF);
    EXPECT_TRUE(block->HandlePacket(failed));
    EXPECT_EQ(block->OwnQuality(), QUALITY_CURRENT_ERROR);
    EXPECT_EQ(Field("Gain"), 0);
    EXPECT_EQ(unit->asyncErrors.size(), 1u);

    // Without a link the quality stays as it is.
    block->HandlePacket(PutGetReply(0, 500, 90));
    // Refusing to send stands for the missing link. The same invalid record that gave an error
    // above now leaves the quality alone.
    unit->refuse = true;
    block->HandlePacket(PutGetReply(300, 50, 90));
    EXPECT_EQ(block->OwnQuality(), QUALITY_DEFAULT);
}

TEST_F(ProcBlockTest, EmptyRepliesAreAskedAgainOnlyAFewTimes) {
    // An empty reply makes the block ask again, and without a limit a unit that keeps answering
    // with nothing would keep the exchange going. The requests stop at kMaxEmptyReplies and the
    // quality ends as an error. They go out with priority 1, where puts use 2.
    for (int i = 0; i < 5; ++i) block->HandlePacket(PutGetReply(0, 500, 0));
    ASSERT_EQ(unit->sent.size(), static_cast<std::size_t>(CCOMTANDUProcBlock::kMaxEmptyReplies));
    EXPECT_TRUE(unit->sent[0].packet->IsRequest());
    EXPECT_EQ(Body(unit->sent[0]), (Bytes{1, 5, 1, 1}));
    EXPECT_EQ(unit->sent[0].priority, 1);
    EXPECT_EQ(block->OwnQuality(), QUALITY_CURRENT_ERROR);
}

TEST_F(ProcBlockTest, MetersOfThreeTypesAndLevelsInHundredths) {
    EOnOffToggle status = TGL_ON;
    // This block has no meter of type MT_ERL. Reading and switching both refuse it, each with a
    // text of its own.
    EXPECT_NE(block->get_MeterStatus(MT_ERL, &status), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid Meter Type.");
    EXPECT_NE(block->put_MeterStatus(MT_OUTPUT, static_cast<EOnOffToggle>(3)), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between OFF(0) and TOGGLE(2).");
    EXPECT_NE(block->put_MeterStatus(MT_ERL, TGL_ON), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Unknown Error");

    ASSERT_EQ(block->put_MeterStatus(MT_OUTPUT, TGL_ON), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::LVLREPORT);
    // The value word names the meter and argument one its new state, 1 for on.
    EXPECT_EQ(Body(unit->sent[0]), (Bytes{1, 5, 0, 3, 0, 0, 0, 1}));
    block->get_MeterStatus(MT_OUTPUT, &status);
    EXPECT_EQ(status, TGL_ON);
    // A second user counts; the unit hears of the first one.
    ASSERT_EQ(block->put_MeterStatus(MT_OUTPUT, TGL_ON), platform::com::S_OK);
    EXPECT_EQ(block->MeterUsageCount(), 1);
    EXPECT_EQ(unit->meterUsage, 1);

    // A switch the unit does not take leaves the flag off and fails.
    unit->refuse = true;
    EXPECT_NE(block->put_MeterStatus(MT_INPUT, TGL_ON), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Unknown Error");
    block->get_MeterStatus(MT_INPUT, &status);
    EXPECT_EQ(status, TGL_OFF);
    unit->refuse = false;

    auto events = record(block.get());
    // Levels are signed hundredths in an unsigned argument, so -1250 wraps on the way in and must
    // read back as -12.5. The meter event is already there when HandlePacket returns, so no wait
    // is needed.
    EXPECT_TRUE(
        block->HandlePacket(Report(kdp::cmd::LVL, MT_POSTGAIN, static_cast<std::uint32_t>(-1250))));
    ASSERT_EQ(events->Meters().size(), 1u);
    EXPECT_EQ(events->Meters()[0].first, MT_POSTGAIN);
    EXPECT_FLOAT_EQ(events->Meters()[0].second, -12.5f);
    EXPECT_EQ(unit->Notices("meter "), std::vector<std::string>{"meter 1 5 2 -1250"});
}

TEST_F(ProcBlockTest, ADocumentKeepsTheRecordAndTheFilters) {
    // The array must be writable, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/procblock-documents-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    const platform::UString path = platform::utf8ToUtf16(folder + "/proc.doc");
    ASSERT_EQ(block->put_CompThreshold(-30), platform::com::S_OK);
    ASSERT_EQ(block->Filter(2)->put_Frequency(250), platform::com::S_OK);
    ASSERT_EQ(block->SaveDocument(path, platform::com::VARIANT_TRUE), platform::com::S_OK);

    // Both values are changed after saving, or opening the document would prove nothing. One
    // belongs to the record and the other to a filter, so the block and its children must both
    // have been written and read back.
    ASSERT_EQ(block->put_CompThreshold(10), platform::com::S_OK);
    ASSERT_EQ(block->Filter(2)->put_Frequency(900), platform::com::S_OK);
    ASSERT_EQ(block->OpenDocument(path, platform::com::VARIANT_TRUE), platform::com::S_OK);
    EXPECT_EQ(Field("CompThreshold"), -30);
    EXPECT_EQ(FilterFrequency(2), 25000);
    std::filesystem::remove_all(folder);
}

TEST_F(ProcBlockTest, AGainFromTheUnitIsRaisedDirectlyAndNeverSent) {
    auto events = record(block.get());
    // -12.345 dB is -1234.5 hundredths and rounds away from zero to -1235. The later -12.35 gives
    // the same -1235, so it counts as no change and raises no second event.
    block->SetGainFromUnit(-12.345f);
    EXPECT_EQ(Field("Gain"), -1235);
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_GAIN});  // direct: already there
    EXPECT_TRUE(unit->sent.empty());
    EXPECT_FALSE(block->OwnDirty());
    block->SetGainFromUnit(-12.35f);
    EXPECT_EQ(events->Data().size(), 1u);
}

}  // namespace
}  // namespace blocks_test
