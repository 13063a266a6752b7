/*
 * Tests the virtual reference block: a 38-byte record with a label and a tracking output from 0 to
 * 8, plus two echo reference switches kept outside its documents. Puts are checked, stored and
 * sent to the stub unit, and reports or whole records from the unit come back through
 * HandlePacket. Unlike a record on the wire, a document holds a compact stream of label length,
 * characters and output. Reading that stream does not check the output's range, so loading relies
 * on a later validity check. Most traffic uses channel 1 and group 20.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/Utf.h"
#include "server/blocks/TANDUVirtualRef.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace blocks_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Sets the block under a stub unit and gives short access to the two record fields, to the part of
// a sent frame after its header, and to packets as the unit would send them.
class VirtualRefTest : public BlockTest {
  protected:
    // Outlives the block, as members are destroyed in reverse order of declaration.
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<CCOMTANDUVirtualRef>> ref = make<CCOMTANDUVirtualRef>();

    void SetUp() override {
        BlockTest::SetUp();
        unit->AddChild(ref.get(), 1, 1);
        ref->SetChannel(1);
        ref->SetDirty(false);
    }
    void TearDown() override {
        unit->RemoveChild(ref.get());
        BlockTest::TearDown();
    }
    // The output is the last byte of the record, right after the label field in bytes 4 to 36.
    std::int64_t Tracking() { return ref->RecordBytes()[37]; }
    std::string Label() {
        const auto record = ref->RecordBytes();
        return rows::RecordCodec::ReadText(*VirtualRefSettingsDescriptor().Find("Name"),
                                           record.data());
    }
    // Skips the 12 header bytes, so the result starts with the address word: channel, group and a
    // two-byte value. The frame must be at least that long.
    static Bytes Body(const SentPacket& sent) {
        return Bytes(sent.frame.begin() + 12, sent.frame.end());
    }
    static std::shared_ptr<kdp::CKDPBinPacket> Report(std::uint16_t command, std::uint16_t value,
                                                      std::uint32_t arg1 = 0) {
        auto packet = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(command, 0));
        packet->SetAddress(1, 20, value);
        packet->SetArg(1, arg1);
        return packet;
    }
    // A record in network order as the unit sends it.
    static Bytes UnitRecord(const std::string& label, std::uint8_t tracking) {
        // Laid out by hand instead of through the descriptor, so the expected bytes do not depend
        // on the code under test. The size 38 fits in the low byte of the leading number.
        Bytes record(38, 0);
        record[3] = 38;
        // Copies without a length check. The label may take at most 33 bytes, or it would run into
        // the output byte.
        std::memcpy(record.data() + 4, label.data(), label.size());
        record[37] = tracking;
        return record;
    }
    // Sends the data as given, in network order. An empty vector makes the empty reply used
    // further down.
    static std::shared_ptr<kdp::CKDPBinPacket> PutGetReply(const Bytes& data) {
        return std::shared_ptr<kdp::CKDPBinPacket>(
            kdp::NewKDPPutGetBlock(1, 20, 0, data.data(), data.size(), 384));
    }
};

TEST_F(VirtualRefTest, TheRecordGoesOutWithItsDefaults) {
    auto events = record(ref.get());
    ref->SendProperty(PRP_ALL);
    ASSERT_EQ(unit->sent.size(), 1u);
    const SentPacket& sent = unit->sent[0];
    EXPECT_EQ(sent.packet->GetCommand(), kdp::cmd::PUTGET);
    // The record padded to whole words.
    EXPECT_EQ(sent.frame.size(), 16u + 40u);
    EXPECT_EQ(Bytes(sent.frame.begin() + 12, sent.frame.begin() + 16), (Bytes{1, 20, 1, 1}));
    Bytes expected = UnitRecord("Virtual Ref 1", 0);
    expected.resize(40, 0);
    EXPECT_EQ(Bytes(sent.frame.begin() + 16, sent.frame.end()), expected);
    // Sending the whole record marks it as on its way; the quality becomes current when a good
    // record comes from the unit.
    EXPECT_EQ(ref->OwnQuality(), QUALITY_PENDING_UP);
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_ALL});
    EXPECT_TRUE(ref->IsDataValid());

    ref->SetChannel(2);
    // The default label carries the channel number, so it follows a change of channel as long as
    // the default is in place.
    EXPECT_EQ(Label(), "Virtual Ref 2");
    EXPECT_EQ(Tracking(), 0);
}

TEST_F(VirtualRefTest, TheDocumentIsTheLabelsLengthItsCharactersAndTheOutput) {
    ASSERT_EQ(ref->put_TrackingOutput(5), platform::com::S_OK);
    // The length comes as two bytes, low byte first, unlike the high-byte-first numbers in
    // packets. The 13 characters have no terminator, and the output closes the stream, 16 bytes in
    // all.
    const Bytes expected{13, 0, 'V', 'i', 'r', 't', 'u', 'a', 'l', ' ', 'R', 'e', 'f', ' ', '1', 5};
    EXPECT_EQ(ref->StreamOf(CTANDUBaseObj::kDocumentMode), expected);
    EXPECT_EQ(ref->StreamOf(CTANDUBaseObj::kClipboardMode), expected);
    // Other modes carry nothing.
    EXPECT_EQ(ref->Serialize(CTANDUBaseObj::kSizeOf, 1, nullptr, 0), 0);

    // A label of 32 characters goes whole, and reads back whole.
    const std::string label32 = "Virtual Reference For The Room 1";
    ASSERT_EQ(label32.size(), 32u);
    ASSERT_EQ(ref->put_Name(platform::decodeCp1252(label32)), platform::com::S_OK);
    Bytes stream = ref->StreamOf(CTANDUBaseObj::kDocumentMode);
    // Two bytes of length, 32 characters and the output. The longest label is neither cut nor
    // given an extra byte.
    ASSERT_EQ(stream.size(), 2u + 32u + 1u);
    EXPECT_EQ(stream[0], 32);
    EXPECT_EQ(std::string(stream.begin() + 2, stream.end() - 1), label32);

    // Reading a stream back: the label and the output, the rest of the field cleared.
    const Bytes incoming{4, 0, 'R', 'e', 'f', 'X', 7};
    Bytes buffer = incoming;
    EXPECT_EQ(ref->Serialize(CTANDUBaseObj::kRead, CTANDUBaseObj::kDocumentMode, buffer.data(),
                             static_cast<std::int32_t>(buffer.size())),
              7);
    EXPECT_EQ(Label(), "RefX");
    // The return value is the number of bytes used, 2 + 4 + 1, which is how a caller finds the
    // data that follows.
    EXPECT_EQ(Tracking(), 7);
    const Bytes held = ref->RecordBytes();
    // The block held a 32-character label before this read. RefX fills bytes 4 to 7, so bytes 8 to
    // 36 must be zero, or the tail of the old label would still be in the record.
    EXPECT_TRUE(std::all_of(held.begin() + 8, held.begin() + 37, [](auto b) { return b == 0; }));
    // A stream cut short is refused.
    Bytes cut{40, 0, 'R'};
    EXPECT_LT(ref->Serialize(CTANDUBaseObj::kRead, CTANDUBaseObj::kDocumentMode, cut.data(),
                             static_cast<std::int32_t>(cut.size())),
              0);
    EXPECT_EQ(Label(), "RefX");
}

TEST_F(VirtualRefTest, ADocumentHoldingAnOutputBeyond8IsNotLoaded) {
    char pattern[] = "/tmp/virtualref-documents-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    const platform::UString path = platform::utf8ToUtf16(folder + "/ref.doc");
    ASSERT_EQ(ref->put_TrackingOutput(4), platform::com::S_OK);
    ASSERT_EQ(ref->SaveDocument(path, platform::com::VARIANT_TRUE), platform::com::S_OK);
    // Moves the output away from the saved 4, so finding 4 again proves that it came from the
    // document.
    ASSERT_EQ(ref->put_TrackingOutput(2), platform::com::S_OK);
    ASSERT_EQ(ref->OpenDocument(path, platform::com::VARIANT_TRUE), platform::com::S_OK);
    EXPECT_EQ(Tracking(), 4);

    // A document whose block holds output 9 (as a damaged or foreign one would).
    auto other = make<CCOMTANDUVirtualRef>();
    unit->AddChild(other.get(), 1, 2);
    other->SetChannel(1);
    Bytes stream{3, 0, 'R', 'e', 'f', 9};
    // Reading accepts the 9 and uses all six bytes, 2 + 3 + 1. The output's range is left to
    // IsDataValid, and SaveDocument writes the block out in spite of it.
    ASSERT_EQ(other->Serialize(CTANDUBaseObj::kRead, CTANDUBaseObj::kDocumentMode, stream.data(),
                               static_cast<std::int32_t>(stream.size())),
              6);
    EXPECT_FALSE(other->IsDataValid());
    ASSERT_EQ(other->SaveDocument(platform::utf8ToUtf16(folder + "/bad.doc"),
                                  platform::com::VARIANT_TRUE),
              platform::com::S_OK);
    // This block is local to the test and unknown to TearDown, so it is taken out of the unit
    // here.
    unit->RemoveChild(other.get());

    // The earlier opening left 4 in the block; 2 gives a value that neither document holds.
    ASSERT_EQ(ref->put_TrackingOutput(2), platform::com::S_OK);
    EXPECT_NE(
        ref->OpenDocument(platform::utf8ToUtf16(folder + "/bad.doc"), platform::com::VARIANT_TRUE),
        platform::com::S_OK);
    // Compares just the beginning of the text: rfind with position 0 can match nowhere else. What
    // follows the colon is left open.
    EXPECT_EQ(LastErrorText().rfind("Invalid settings were not loaded: ", 0), 0u);
    // A refused document changes nothing, neither the output nor the label Ref it also carried.
    EXPECT_EQ(Tracking(), 2);
    EXPECT_EQ(Label(), "Virtual Ref 1");
    std::filesystem::remove_all(folder);
}

TEST_F(VirtualRefTest, TrackingOutputIsCheckedAndSentAsRefset) {
    auto events = record(ref.get());
    // The nearest values on both sides of the range, and 300, which would not fit the record's
    // single byte.
    for (int value : {9, -1, 300}) {
        EXPECT_EQ(ref->put_TrackingOutput(static_cast<std::int16_t>(value)),
                  static_cast<HRESULT>(0x80040002))
            << value;
        EXPECT_EQ(LastErrorText(), "Value must be between 0 and 8.") << value;
    }
    EXPECT_TRUE(unit->sent.empty());
    // The refused puts neither sent a packet nor marked the block as changed.
    EXPECT_FALSE(ref->OwnDirty());
    ASSERT_EQ(ref->put_TrackingOutput(8), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::REFSET);
    // The new output is the value in the address word, so REFSET needs no further argument.
    EXPECT_EQ(Body(unit->sent[0]), (Bytes{1, 20, 0, 8}));
    EXPECT_EQ(unit->sent[0].priority, 2);
    EXPECT_TRUE(ref->OwnDirty());
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_TRACKOUT});
    EXPECT_EQ(unit->Notices("property"), std::vector<std::string>{"property 20 1 117"});
    // Unlike a gain step on the USB blocks, the output is held at once, without waiting for a
    // report.
    std::int16_t value = 0;
    ref->get_TrackingOutput(&value);
    EXPECT_EQ(value, 8);
    // Equal: nothing more.
    ASSERT_EQ(ref->put_TrackingOutput(8), platform::com::S_OK);
    EXPECT_EQ(unit->sent.size(), 1u);
}

TEST_F(VirtualRefTest, TheLabelIsSentWhole) {
    EXPECT_NE(ref->put_Name(platform::decodeCp1252(std::string(33, 'N'))), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Too many characters.");
    // One label that needs padding and one that fills the field to its last character.
    for (const std::string& label : {std::string("Reference of room 20"), std::string(32, 'R')}) {
        unit->Clear();
        ASSERT_EQ(ref->put_Name(platform::decodeCp1252(label)), platform::com::S_OK);
        EXPECT_EQ(Label(), label);
        ASSERT_EQ(unit->sent.size(), 1u);
        EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::LABEL);
        const Bytes body = Body(unit->sent[0]);
        // The address word and a fixed field of 32 bytes, whatever the label's length. A shorter
        // label is followed by zeros, and one of 32 characters has no terminator, so a reader must
        // stop at the field's end.
        ASSERT_EQ(body.size(), 36u);
        EXPECT_EQ(Bytes(body.begin(), body.begin() + 4), (Bytes{1, 20, 0, 0}));
        Bytes text(32, 0);
        std::memcpy(text.data(), label.data(), label.size());
        EXPECT_EQ(Bytes(body.begin() + 4, body.end()), text);
    }
}

TEST_F(VirtualRefTest, EchoReferencesAreCheckedAndTravelInTheCommandsWord) {
    auto events = record(ref.get());
    EXPECT_EQ(ref->put_AECRef(static_cast<EOnOffToggle>(3)), static_cast<HRESULT>(0x80040002));
    EXPECT_EQ(LastErrorText(), "Value must be between OFF(0) and TOGGLE(2).");
    EXPECT_NE(ref->put_AECRef2(static_cast<EOnOffToggle>(-1)), platform::com::S_OK);
    EXPECT_TRUE(unit->sent.empty());

    ASSERT_EQ(ref->put_AECRef2(TGL_ON), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    const Bytes& frame = unit->sent[0].frame;
    EXPECT_EQ(frame.size(), 16u);
    EXPECT_EQ(Bytes(frame.begin() + 6, frame.begin() + 10), (Bytes{0, 122, 0, 1}));
    // The one word after the header is the switch itself. Other commands put channel, group and
    // value there, as in 1, 20, 0, 8 for REFSET, so this packet names no channel.
    EXPECT_EQ(Body(unit->sent[0]), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_AECREF2});
    EXPECT_TRUE(ref->OwnDirty());

    // Toggle: on, then the inverse (off).
    ASSERT_EQ(ref->put_AECRef(TGL_TOGGLE), platform::com::S_OK);
    ASSERT_EQ(ref->put_AECRef(TGL_TOGGLE), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 3u);
    EXPECT_EQ(unit->sent[1].packet->GetCommand(), kdp::cmd::AECREF);
    EXPECT_EQ(Body(unit->sent[1]), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(Body(unit->sent[2]), (Bytes{0, 0, 0, 0}));
    EOnOffToggle value = TGL_ON;
    ref->get_AECRef(&value);
    EXPECT_EQ(value, TGL_OFF);
    ASSERT_EQ(ref->put_AECRef(TGL_OFF), platform::com::S_OK);  // equal: nothing
    EXPECT_EQ(unit->sent.size(), 3u);

    // The unit's reports take the switch from the same word.
    auto report = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(kdp::cmd::AECREF, 1));
    EXPECT_TRUE(ref->HandlePacket(report));
    ref->get_AECRef(&value);
    EXPECT_EQ(value, TGL_ON);
    // Not part of documents.
    EXPECT_EQ(ref->StreamOf(CTANDUBaseObj::kDocumentMode).size(), 2u + 13u + 1u);
}

TEST_F(VirtualRefTest, RecordsFromTheUnitAreChecked) {
    ref->SetHasComm(1);
    unit->Clear();
    auto events = record(ref.get());
    // Too short: nothing changes.
    Bytes shortBlock = UnitRecord("Virtual Ref 1", 3);
    // One byte short, and the missing one is the output. The packet is handled, but the 3 it was
    // built with never arrives.
    shortBlock.resize(37);
    EXPECT_TRUE(ref->HandlePacket(PutGetReply(shortBlock)));
    EXPECT_EQ(Tracking(), 0);

    // Only the output differs: the record is taken and raised as a whole.
    EXPECT_TRUE(ref->HandlePacket(PutGetReply(UnitRecord("Virtual Ref 1", 3))));
    EXPECT_EQ(Tracking(), 3);
    ASSERT_TRUE(events->WaitForData(1));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_ALL});
    EXPECT_EQ(unit->Notices("property"), std::vector<std::string>{"property 20 1 0"});
    EXPECT_EQ(ref->OwnQuality(), QUALITY_CURRENT);

    // Output 9 fails the check: dropped and reported.
    EXPECT_TRUE(ref->HandlePacket(PutGetReply(UnitRecord("Other", 9))));
    EXPECT_EQ(Tracking(), 3);
    // The label Other was valid, yet it is dropped along with the bad output: a record is taken
    // whole or not at all.
    EXPECT_EQ(Label(), "Virtual Ref 1");
    EXPECT_EQ(unit->asyncErrors,
              std::vector<std::string>{"-110 Channel:1 Group:B Invalid Reference Channel object"});
    EXPECT_EQ(ref->OwnQuality(), QUALITY_CURRENT_ERROR);

    // A reply with the value word -1 fails the exchange, with no record to report.
    ref->HandlePacket(PutGetReply(UnitRecord("Virtual Ref 1", 3)));
    // Four bytes are too few for a record. The value word is enough to mark the exchange as
    // failed, and no invalid object is reported.
    auto failed = PutGetReply(Bytes(4, 0));
    failed->SetAddress(1, 20, 0xFFFF);
    EXPECT_TRUE(ref->HandlePacket(failed));
    EXPECT_EQ(ref->OwnQuality(), QUALITY_CURRENT_ERROR);
    EXPECT_EQ(unit->asyncErrors.size(), 1u);
    // Still the one notice from the first accepted record. The later reply equal to the held
    // record raised nothing, and neither did the failed one.
    EXPECT_EQ(unit->Notices("property").size(), 1u);

    // Empty replies are asked again a few times.
    unit->Clear();
    for (int i = 0; i < 5; ++i) ref->HandlePacket(PutGetReply({}));
    ASSERT_EQ(unit->sent.size(), static_cast<std::size_t>(CCOMTANDUVirtualRef::kMaxEmptyReplies));
    // The repeated request carries the same address word as the record sent in the first test. The
    // request flag is what sets it apart, along with the absence of data.
    EXPECT_EQ(Body(unit->sent[0]), (Bytes{1, 20, 1, 1}));
    EXPECT_TRUE(unit->sent[0].packet->IsRequest());
}

TEST_F(VirtualRefTest, ReportsAndMeters) {
    auto label = Report(kdp::cmd::LABEL, 0);
    // Replaces the second argument with the text, in the same 32-byte field that put_Name sends.
    label->SetArgText(1, "Echo ref", 32);
    EXPECT_TRUE(ref->HandlePacket(label));
    EXPECT_EQ(Label(), "Echo ref");
    EXPECT_TRUE(ref->HandlePacket(Report(kdp::cmd::REFSET, 6)));
    EXPECT_EQ(Tracking(), 6);
    // One notice per report, ending in the ordinal of the property that changed: 1 for the label
    // and 117 for the tracking output, the same 117 a put gives.
    EXPECT_EQ(unit->Notices("property"),
              (std::vector<std::string>{"property 20 1 1", "property 20 1 117"}));
    EXPECT_TRUE(ref->OwnDirty());
    // Another channel's report is not this block's.
    auto other = Report(kdp::cmd::REFSET, 2);
    other->SetAddress(2, 20, 2);
    EXPECT_FALSE(ref->HandlePacket(other));
    EXPECT_EQ(Tracking(), 6);

    // Levels come in hundredths of a dB.
    auto events = record(ref.get());
    EXPECT_TRUE(
        ref->HandlePacket(Report(kdp::cmd::LVL, MT_INPUT, static_cast<std::uint32_t>(-2050))));
    ASSERT_EQ(events->Meters().size(), 1u);
    EXPECT_FLOAT_EQ(events->Meters()[0].second, -20.5f);
    // Channel, group, meter type and the raw level. The client gets -20.5, the unit the unscaled
    // -2050.
    EXPECT_EQ(unit->Notices("meter "), std::vector<std::string>{"meter 1 20 1 -2050"});

    EOnOffToggle status = TGL_ON;
    EXPECT_NE(ref->GetMeterStatus(MT_OUTPUT, &status), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid Meter Type.");
    EXPECT_NE(ref->PutMeterStatus(MT_INPUT, static_cast<EOnOffToggle>(3)), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between OFF(0) and TOGGLE(2).");
    unit->Clear();
    ASSERT_EQ(ref->PutMeterStatus(MT_POSTGAIN, TGL_ON), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    // The type, 2, is the value in the address word, and the next word switches its reports on.
    EXPECT_EQ(Body(unit->sent[0]), (Bytes{1, 20, 0, 2, 0, 0, 0, 1}));
    // Each type keeps its own flag.
    ref->GetMeterStatus(MT_INPUT, &status);
    EXPECT_EQ(status, TGL_OFF);
    ref->GetMeterStatus(MT_POSTGAIN, &status);
    EXPECT_EQ(status, TGL_ON);
    // The unit's echo switches the flag without sending.
    EXPECT_TRUE(ref->HandlePacket(Report(kdp::cmd::LVLREPORT, MT_POSTGAIN, 0)));
    ref->GetMeterStatus(MT_POSTGAIN, &status);
    EXPECT_EQ(status, TGL_OFF);
    // The count is still the single packet of the put. Answering an echo with another packet would
    // make block and unit echo each other without end.
    EXPECT_EQ(unit->sent.size(), 1u);
    unit->refuse = true;
    // A packet that is not taken makes the put fail, so the client learns that no levels will
    // come.
    EXPECT_NE(ref->PutMeterStatus(MT_INPUT, TGL_ON), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Unknown Error");
}

}  // namespace
}  // namespace blocks_test
