/*
 * Drives one USB input block under a stub parent unit and checks both directions of its traffic.
 * Calls on the block must leave a packet in unit->sent and raise an event, and packets handed to
 * HandlePacket must change the held record or be left out. What the block holds is mostly read
 * back through Field, which looks a field up by name in the record's descriptor. The fixture joins
 * block and unit in SetUp and parts them in TearDown, so each test starts with a new block.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/text/Utf.h"
#include "server/blocks/TANDUNimbraUsbIn.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace blocks_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Usb = CCOMTANDUNimbraUsbIn;

// The packets built here carry channel 1 and group 29, the same address that the block puts in the
// packets it sends.
class NimbraUsbInTest : public BlockTest {
  protected:
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<Usb>> usb = make<Usb>();

    void SetUp() override {
        BlockTest::SetUp();
        unit->AddChild(usb.get(), 1, 1);
        usb->SetChannel(1);
        // Clears the changed mark, so that OwnDirty later tells of what the test itself did.
        usb->SetDirty(false);
    }
    void TearDown() override {
        unit->RemoveChild(usb.get());
        BlockTest::TearDown();
    }
    std::int64_t Field(const char* name) {
        const auto record = usb->RecordBytes();
        // The name must be one the descriptor has, since the result of Find is used directly.
        return rows::RecordCodec::Read(*NimbraUsbInSettingsDescriptor().Find(name), record.data());
    }
    static std::shared_ptr<kdp::CKDPBinPacket> Report(std::uint16_t command, std::uint16_t value) {
        auto packet = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(command, 0));
        packet->SetAddress(1, 29, value);
        return packet;
    }
    static std::shared_ptr<kdp::CKDPBinPacket> TextReport(std::uint16_t command,
                                                          const std::string& text,
                                                          std::size_t chars = 32) {
        // The text goes in from argument 1 and the value word stays 0, as in the text packets the
        // block sends.
        auto packet = Report(command, 0);
        packet->SetArgText(1, text, chars);
        return packet;
    }
    // The held record as the unit would send it, with one byte changed.
    Bytes UnitRecord(std::size_t offset, std::uint8_t value) {
        // The change is made before the swap, so the offsets are those of the held record: 91 is
        // the terminate type, 92 the video size.
        Bytes record = usb->RecordBytes();
        record[offset] = value;
        SwapNimbraUsbInSettings(record.data());
        return record;
    }
    static std::shared_ptr<kdp::CKDPBinPacket> PutGetReply(const Bytes& data) {
        return std::shared_ptr<kdp::CKDPBinPacket>(
            kdp::NewKDPPutGetBlock(1, 29, 0, data.data(), data.size(), 384));
    }
};

TEST_F(NimbraUsbInTest, TheRecordHasItsDefaultsAndTravelsInNetworkOrder) {
    EXPECT_EQ(NimbraUsbInSettingsDescriptor().size, 93u);
    // The two variables start with values other than the defaults, so a getter that writes nothing
    // is noticed.
    float gain = 0;
    ASSERT_EQ(usb->get_Gain(&gain), platform::com::S_OK);
    EXPECT_EQ(gain, -5.0f);
    EOCSVideoSize size = OCS_VIDEOSIZE_SMALLSCREEN;
    ASSERT_EQ(usb->get_OCSVideoSize(&size), platform::com::S_OK);
    EXPECT_EQ(size, OCS_VIDEOSIZE_FULLSCREEN);

    usb->SendProperty(PRP_ALL);
    ASSERT_EQ(unit->sent.size(), 1u);
    const auto& packet = *unit->sent[0].packet;
    EXPECT_EQ(packet.GetCommand(), kdp::cmd::PUTGET);
    // Bytes not set below must be zero, the full-screen video size at 92 included. The size 93
    // goes out as 00 00 00 5D. The gain is held in hundredths, so -5.0 is -500, and 65536 - 500 =
    // 0xFE0C gives the bytes FE 0C.
    Bytes expected(93, 0);
    expected[3] = 93;
    const std::string label = "Usb RX";
    std::copy(label.begin(), label.end(), expected.begin() + 4);
    expected[37] = 0xFE;  // -500
    expected[38] = 0x0C;
    EXPECT_EQ(Bytes(packet.GetData(), packet.GetData() + packet.GetDataLength()), expected);
    EXPECT_TRUE(usb->IsDataValid());
}

// Every conferencing-client member and the command it sends with its value word.
TEST_F(NimbraUsbInTest, EachMemberSendsItsCommand) {
    struct Case {
        const char* member;
        std::function<HRESULT(Usb&)> call;
        std::uint16_t command;
        std::uint16_t value;
        EPropertyOrd ordinal;
    };
    // The cases run one after another on the same block, so what one puts is still there for the
    // next. A toggle sends the state it leads to: data sharing is off by default, so the value
    // word is 1 and not TGL_TOGGLE's own 2. Members without a numeric argument, the texts among
    // them, send 0.
    const Case cases[] = {
        {"OCSHold", [](Usb& u) { return u.put_OCSHold(TGL_ON); }, kdp::cmd::OHOLD, 1, PRP_OHOLD},
        {"OCSDataSharing", [](Usb& u) { return u.put_OCSDataSharing(TGL_TOGGLE); }, kdp::cmd::ODATA,
         1, PRP_ODATA},
        {"OCSVideoStart", [](Usb& u) { return u.put_OCSVideoStart(TGL_ON); }, kdp::cmd::OVIDSTART,
         1, PRP_OVIDSTART},
        {"OCSSessionStart", [](Usb& u) { return u.put_OCSSessionStart(TGL_ON); }, kdp::cmd::OCALL,
         1, PRP_OCALL},
        {"OCSAnswer", [](Usb& u) { return u.put_OCSAnswer(OCS_CALLTYPE_DATASHARING); },
         kdp::cmd::OANSWER, 2, PRP_OANSWER},
        {"OCSTerminate", [](Usb& u) { return u.put_OCSTerminate(OCS_CALLTYPE_AUDIO); },
         kdp::cmd::OTERMINATE, 1, PRP_OTERMINATE},
        {"OCSInvite", [](Usb& u) { return u.OCSInvite(); }, kdp::cmd::OINVITE, 0, PRP_OINVITE},
        {"OCSLaunchContactList", [](Usb& u) { return u.OCSLaunchContactList(); },
         kdp::cmd::OCONTACT, 0, PRP_OCONTACT},
        {"OCSVideoSize", [](Usb& u) { return u.put_OCSVideoSize(OCS_VIDEOSIZE_SMALLSCREEN); },
         kdp::cmd::OVIDSIZE, 2, PRP_OVIDSIZE},
        {"OCSUpArrow", [](Usb& u) { return u.OCSUpArrow(); }, kdp::cmd::OUPARR, 0, PRP_OUPARR},
        {"OCSDownArrow", [](Usb& u) { return u.OCSDownArrow(); }, kdp::cmd::ODNARR, 0, PRP_ODNARR},
        {"OCSRightArrow", [](Usb& u) { return u.OCSRightArrow(); }, kdp::cmd::ORTARR, 0,
         PRP_ORTARR},
        {"OCSLeftArrow", [](Usb& u) { return u.OCSLeftArrow(); }, kdp::cmd::OLFARR, 0, PRP_OLFARR},
        {"OCSEscapeArrow", [](Usb& u) { return u.OCSEscapeArrow(); }, kdp::cmd::OESC, 0, PRP_OESC},
        {"OCSEnterArrow", [](Usb& u) { return u.OCSEnterArrow(); }, kdp::cmd::OENTER, 0,
         PRP_OENTER},
        {"OCSSendString", [](Usb& u) { return u.OCSSendString(u"abc"); }, kdp::cmd::OALPHA, 0,
         PRP_OALPHA},
        {"OCSSendPin", [](Usb& u) { return u.OCSSendPin(u"1234#"); }, kdp::cmd::OPIN, 0, PRP_OPIN},
        {"OCSAllowMeeting", [](Usb& u) { return u.OCSAllowMeeting(u"Standup"); },
         kdp::cmd::OMEETING, 0, PRP_OMEETING},
    };
    for (const Case& c : cases) {
        unit->Clear();
        // A new listener for each case keeps the events of earlier members out of the comparison.
        // Data is read without waiting, so the event must be raised before the call returns.
        auto events = record(usb.get());
        ASSERT_EQ(c.call(*usb), platform::com::S_OK) << c.member;
        ASSERT_EQ(unit->sent.size(), 1u) << c.member;
        const auto& packet = *unit->sent[0].packet;
        EXPECT_EQ(packet.GetCommand(), c.command) << c.member;
        EXPECT_EQ(packet.GetChannel(), 1) << c.member;
        EXPECT_EQ(packet.GetGroup(), 29u) << c.member;
        EXPECT_EQ(packet.GetValue(), c.value) << c.member;
        EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{c.ordinal}) << c.member;
    }
    // The list is cleared at the start of a pass, so after the loop it still holds the last case's
    // packet, the one with the meeting name. The pin, the video size and the answer type come from
    // earlier cases and show that the block keeps these values as well as sending them.
    EXPECT_EQ(unit->sent.back().packet->GetArgText(1, 32), "Standup");
    EXPECT_EQ(usb->Pin(), "1234#");
    EXPECT_EQ(Field("OCSVideoSize"), 2);
    EXPECT_EQ(Field("OCSAnswer"), 2);
}

TEST_F(NimbraUsbInTest, ATextIsCutToThirtyTwoCharacters) {
    const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    ASSERT_EQ(forty.size(), 40u);
    ASSERT_EQ(usb->OCSSendString(platform::decodeCp1252(forty)), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::OALPHA);
    // The cut falls after 26 letters and six digits, so the text ends in "012345". The call
    // succeeds, and the copy the block keeps is cut in the same way.
    EXPECT_EQ(unit->sent[0].packet->GetArgText(1, 32), forty.substr(0, 32));
    EXPECT_EQ(usb->TypedText(), forty.substr(0, 32));
}

// A text of characters the unit's code page cannot hold would reach it as question marks.
TEST_F(NimbraUsbInTest, ATextTheUnitCannotHoldIsRefusedAndNotSent) {
    using Send = HRESULT (Usb::*)(const platform::UString&);
    // The three members share one signature, so a member pointer can go through them. TypedText,
    // where OCSSendString keeps its text, must still be empty afterwards: the check has to come
    // before anything is stored.
    for (const Send send : {&Usb::OCSSendString, &Usb::OCSSendPin, &Usb::OCSAllowMeeting}) {
        EXPECT_NE(((*usb).*send)(u"Σύσκεψη"), platform::com::S_OK);
        EXPECT_EQ(LastErrorText(), "Invalid character(s).");
    }
    EXPECT_TRUE(unit->sent.empty());
    EXPECT_EQ(usb->TypedText(), "");
}

TEST_F(NimbraUsbInTest, PutsTheRecordWouldRefuseAreRefused) {
    struct Case {
        const char* member;
        std::function<HRESULT(Usb&)> call;
        const char* refusal;
    };
    // The limits belong to the member and not to the enum: call type 2 is accepted by OCSAnswer,
    // while OCSTerminate stops at 1. The casts let numbers beyond the limits reach the puts.
    const Case cases[] = {
        {"OCSHold 3", [](Usb& u) { return u.put_OCSHold(static_cast<EOnOffToggle>(3)); },
         "Value must be between OFF(0) and TOGGLE(2)."},
        {"OCSTerminate 2", [](Usb& u) { return u.put_OCSTerminate(OCS_CALLTYPE_DATASHARING); },
         "Value must be between 0 and 1."},
        {"OCSAnswer 3", [](Usb& u) { return u.put_OCSAnswer(static_cast<EOCSCallType>(3)); },
         "Value must be between 0 and 2."},
        {"OCSVideoSize -1",
         [](Usb& u) { return u.put_OCSVideoSize(static_cast<EOCSVideoSize>(-1)); },
         "Value must be between 0 and 2."},
    };
    for (const Case& c : cases) {
        EXPECT_NE(c.call(*usb), platform::com::S_OK) << c.member;
        EXPECT_EQ(LastErrorText(), c.refusal) << c.member;
    }
    // A refused put must leave no trace: no packet, no changed mark, and a record that still
    // passes its check.
    EXPECT_TRUE(unit->sent.empty());
    EXPECT_FALSE(usb->OwnDirty());
    EXPECT_TRUE(usb->IsDataValid());
}

TEST_F(NimbraUsbInTest, ReportsUpdateTheClientKeys) {
    auto events = record(usb.get());
    // The result true means that the packet was meant for this block, not that its value was kept:
    // the terminate report further down also returns true and changes nothing.
    EXPECT_TRUE(usb->HandlePacket(Report(kdp::cmd::ODATA, 1)));
    EXPECT_EQ(Field("OCSDataSharing"), 1);
    ASSERT_TRUE(events->WaitForData(1));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_ODATA});
    // A value taken from the unit marks the block as changed too.
    EXPECT_TRUE(usb->OwnDirty());

    // A terminate type the record refuses is not kept.
    EXPECT_TRUE(usb->HandlePacket(Report(kdp::cmd::OTERMINATE, 2)));
    EXPECT_EQ(Field("OCSTerminate"), 0);
    EXPECT_TRUE(usb->HandlePacket(TextReport(kdp::cmd::ZCALLDUR, "00:01:05", 8)));
    EXPECT_TRUE(usb->HandlePacket(TextReport(kdp::cmd::OPIN, "4321")));
    // Four packets have been handled, but three events are expected: the refused terminate type
    // raises none.
    ASSERT_TRUE(events->WaitForData(3));
    // Pooled events come on the pool's threads, in any order.
    auto data = events->Data();
    std::sort(data.begin(), data.end());
    EXPECT_EQ(data, (std::vector<EPropertyOrd>{PRP_ODATA, PRP_OPIN, PRP_ZCALLDUR}));
    platform::UString duration;
    ASSERT_EQ(usb->get_OCSCallDur(&duration), platform::com::S_OK);
    EXPECT_EQ(duration, u"00:01:05");
    EXPECT_EQ(usb->Pin(), "4321");
    // Keys from the unit are not the block's.
    EXPECT_FALSE(usb->HandlePacket(Report(kdp::cmd::OUPARR, 0)));
}

// A report is left out only where it would make a record that passes its check fail; on a
// record that fails already (here by its video size) it is taken as it comes, as in every
// block and unit.
TEST_F(NimbraUsbInTest, OnlyAReportThatWouldMakeAPassingRecordFailIsLeftOut) {
    EXPECT_TRUE(usb->HandlePacket(Report(kdp::cmd::OTERMINATE, 2)));
    EXPECT_EQ(Field("OCSTerminate"), 0);
    Bytes stream = usb->StreamOf(CTANDUBaseObj::kDocumentMode);
    // Reading a document is the way to get a failing record here, since it stores what it is
    // given: byte 92 becomes 3, one above the highest video size a put accepts.
    stream[92] = 3;
    usb->Serialize(CTANDUBaseObj::kRead, CTANDUBaseObj::kDocumentMode, stream.data(),
                   static_cast<std::int32_t>(stream.size()));
    ASSERT_EQ(Field("OCSVideoSize"), 3);
    ASSERT_FALSE(usb->IsDataValid());
    EXPECT_TRUE(usb->HandlePacket(Report(kdp::cmd::OTERMINATE, 2)));
    EXPECT_EQ(Field("OCSTerminate"), 2);
}

TEST_F(NimbraUsbInTest, ARecordDifferingInTheVideoSizeReplacesTheHeldOne) {
    usb->SetHasComm(1);
    unit->Clear();
    auto events = record(usb.get());
    // The reply carries the whole record, so the event is PRP_ALL even though a single byte
    // differs.
    EXPECT_TRUE(usb->HandlePacket(PutGetReply(UnitRecord(92, 1))));
    EXPECT_EQ(Field("OCSVideoSize"), 1);
    ASSERT_TRUE(events->WaitForData(1));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_ALL});

    // Terminate 2 fails the record check: dropped and reported.
    EXPECT_TRUE(usb->HandlePacket(PutGetReply(UnitRecord(91, 2))));
    EXPECT_EQ(Field("OCSTerminate"), 0);
    EXPECT_EQ(unit->asyncErrors,
              std::vector<std::string>{"-110 Channel:1 Group:W Invalid USB in object"});
}

TEST_F(NimbraUsbInTest, DocumentsKeepTheCallLine) {
    // TelcoEnable lies at byte 40 and must come out in a document, whose length is still the
    // record's 93 bytes.
    ASSERT_EQ(usb->put_TelcoEnable(TGL_ON), platform::com::S_OK);
    const Bytes stream = usb->StreamOf(CTANDUBaseObj::kDocumentMode);
    ASSERT_EQ(stream.size(), 93u);
    EXPECT_EQ(stream[40], 1);
}

}  // namespace
}  // namespace blocks_test
