// The telephone transmit block: record, members, meters and records from the unit.
#include <string>
#include <vector>

#include "server/blocks/TANDUTelcoTx.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace blocks_test {
namespace {

// Stores a value by field name straight into a raw record, past the range checks of the put
// methods, so a test can build records that a put would refuse, such as NOM 2. The result of Find
// is dereferenced unchecked, so the name must be one the descriptor knows.
void Write(std::uint8_t* record, const char* field, std::int64_t value) {
    rows::RecordCodec::Write(*TelcoTxSettingsDescriptor().Find(field), record, value);
}

TEST(TelcoTxSettings, DefaultsAreByteExact) {
    ASSERT_TRUE(TelcoTxSettingsDescriptor().IsWellFormed());
    // The 0xEE fill makes any byte that InitTelcoTxSettings fails to write show up as a difference
    // from the golden record.
    std::vector<std::uint8_t> record(kTelcoTxSettingsSize, 0xEE);
    InitTelcoTxSettings(record.data());
    // 0x29 is 41, the size of the whole record, low byte first. The name starts at byte 4 and is
    // zero padded up to byte 36; the four bytes after it complete the 41, with NOM's default 1 in
    // the last one.
    std::vector<std::uint8_t> golden{0x29, 0, 0, 0, 'T', 'e', 'l', 'c', 'o', ' ', 'T', 'X'};
    golden.resize(37, 0);
    golden.insert(golden.end(), {0, 0, 0, 1});
    EXPECT_EQ(record, golden);
    // Gain is held in hundredths, so 2000 is 20.00: above the 18.00 limit of unit type 21 but
    // still accepted for type 20.
    Write(record.data(), "Gain", 2000);
    EXPECT_TRUE(IsValidTelcoTxSettings(record.data(), 20));
    EXPECT_FALSE(IsValidTelcoTxSettings(record.data(), 21));
    // In a put, 2 asks for a toggle; it is no state that a stored record may hold.
    Write(record.data(), "NOM", 2);
    EXPECT_FALSE(IsValidTelcoTxSettings(record.data(), 20));
    // After the swap the high byte comes first: the size 41 moves from byte 0 to byte 3, and Gain
    // 2000, which is 0x07D0, reads 07 D0 from byte 37.
    SwapTelcoTxSettings(record.data());
    EXPECT_EQ(record[3], 41);
    EXPECT_EQ(record[37], 0x07);
    EXPECT_EQ(record[38], 0xD0);
}

// Holds one block attached to a stub unit, which collects the packets and notices that the block
// produces. Tests feed HandlePacket with packets built here and then look at the record, the
// events and the stub.
class TelcoTxTest : public BlockTest {
  protected:
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<CCOMTANDUTelcoTx>> tx;

    // Replaces the block with a fresh one for another unit type, since the gain limits depend on
    // the type. The old block is detached before its pointer is overwritten.
    void Build(int unitType) {
        if (tx) unit->RemoveChild(tx.get());
        unit->unitType = unitType;
        tx = make<CCOMTANDUTelcoTx>();
        unit->AddChild(tx.get(), 1, 1);
        tx->SetUnitType(unitType);
        tx->SetChannel(1);
        // Clearing the dirty flag and the stub last means that a test sees only what its own calls
        // cause.
        tx->SetDirty(false);
        unit->Clear();
    }
    void SetUp() override {
        BlockTest::SetUp();
        Build(13);
    }
    void TearDown() override {
        if (tx) unit->RemoveChild(tx.get());
        BlockTest::TearDown();
    }
    std::int64_t Field(const char* name) {
        const auto record = tx->RecordBytes();
        return rows::RecordCodec::Read(*TelcoTxSettingsDescriptor().Find(name), record.data());
    }
    // Builds a packet as the unit would send it, for channel 1 and group 16. arg1 is set only if
    // the command has a second argument and is otherwise ignored.
    std::shared_ptr<kdp::CKDPBinPacket> Report(std::uint16_t command, std::uint16_t value,
                                               std::uint32_t arg1 = 0) {
        auto packet = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(command, 0));
        packet->SetAddress(1, 16, value);
        if (packet->GetArgCount() > 1) packet->SetArg(1, arg1);
        return packet;
    }
    // Makes a reply from a copy of the held record. The edit works on host byte order, so it has
    // to run before the swap. The length is separate from the record so that a test can send a
    // truncated block.
    template <class Edit>
    std::shared_ptr<kdp::CKDPBinPacket> PutGetReply(std::size_t length, Edit edit) {
        std::vector<std::uint8_t> record = tx->RecordBytes();
        edit(record.data());
        SwapTelcoTxSettings(record.data());
        return std::shared_ptr<kdp::CKDPBinPacket>(
            kdp::NewKDPPutGetBlock(1, 16, 0, record.data(), length, 384));
    }
};

TEST_F(TelcoTxTest, PutsFollowTheModelAndSendWithoutAnnouncing) {
    Build(21);
    EXPECT_NE(tx->put_Gain(19), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between -14.00 and 18.00.");
    Build(13);
    auto events = record(tx.get());
    ASSERT_EQ(tx->put_Gain(19), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::GAIN);
    EXPECT_EQ(unit->sent[0].packet->GetGroup(), 16u);
    EXPECT_EQ(unit->sent[0].packet->GetValue(), 1900);
    EXPECT_TRUE(tx->OwnDirty());

    ASSERT_EQ(tx->put_NOM(2), platform::com::S_OK);  // toggles the default 1
    EXPECT_EQ(Field("NOM"), 0);
    EXPECT_EQ(unit->sent.back().packet->GetCommand(), kdp::cmd::NOM);
    EXPECT_EQ(unit->sent.back().packet->GetValue(), 0);
    // The refused 3 leaves both the record and the sent list alone: NOM keeps the 0 from the
    // toggle, and the Mute below is only the third packet.
    EXPECT_NE(tx->put_NOM(3), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between 0 and 2.");
    EXPECT_EQ(Field("NOM"), 0);
    ASSERT_EQ(tx->put_Mute(TGL_ON), platform::com::S_OK);
    EXPECT_EQ(unit->sent.size(), 3u);
    EXPECT_TRUE(tx->IsDataValid());
    // Sending raises no DataChanged.
    EXPECT_TRUE(events->Data().empty());
}

TEST_F(TelcoTxTest, ARecordDifferingOnlyInNomReplacesTheHeldOne) {
    auto events = record(tx.get());
    // A reply equal to the held record is handled but raises no event.
    EXPECT_TRUE(tx->HandlePacket(PutGetReply(41, [](std::uint8_t*) {})));
    EXPECT_TRUE(events->Data().empty());
    EXPECT_TRUE(tx->HandlePacket(PutGetReply(41, [](std::uint8_t* r) { Write(r, "NOM", 0); })));
    EXPECT_EQ(Field("NOM"), 0);
    ASSERT_TRUE(events->WaitForData(1));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_ALL});
    EXPECT_EQ(unit->Notices("property 16 1 0").size(), 1u);

    // One byte short of 41: the packet still counts as handled, but the record is not taken and
    // the quality turns to an error.
    EXPECT_TRUE(tx->HandlePacket(PutGetReply(40, [](std::uint8_t* r) { Write(r, "NOM", 1); })));
    EXPECT_EQ(Field("NOM"), 0);
    EXPECT_EQ(tx->OwnQuality(), QUALITY_CURRENT_ERROR);
    // The length is right here, but NOM 2 fails validation, so the unit gets an asynchronous error
    // and the held record stays.
    EXPECT_TRUE(tx->HandlePacket(PutGetReply(41, [](std::uint8_t* r) { Write(r, "NOM", 2); })));
    EXPECT_EQ(unit->asyncErrors,
              std::vector<std::string>{"-110 Channel:1 Group:T Invalid Telco object"});
    EXPECT_EQ(Field("NOM"), 0);
}

TEST_F(TelcoTxTest, TheTwoMetersWorkIndependently) {
    EOnOffToggle status = TGL_ON;
    EXPECT_NE(tx->get_MeterStatus(MT_OUTPUT, &status), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid Meter Type.");
    EXPECT_NE(tx->put_MeterStatus(MT_OUTPUT, TGL_ON), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid Meter Type.");

    ASSERT_EQ(tx->put_MeterStatus(MT_INPUT, TGL_ON), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetValue(), MT_INPUT);
    EXPECT_EQ(unit->sent[0].packet->GetArg(1), 1u);
    // The flag takes the switch as it goes to the unit; the echo counts the user.
    tx->get_MeterStatus(MT_INPUT, &status);
    EXPECT_EQ(status, TGL_ON);
    EXPECT_TRUE(tx->HandlePacket(Report(kdp::cmd::LVLREPORT, MT_INPUT, 1)));
    tx->get_MeterStatus(MT_INPUT, &status);
    EXPECT_EQ(status, TGL_ON);
    tx->get_MeterStatus(MT_POSTGAIN, &status);
    EXPECT_EQ(status, TGL_OFF);
    EXPECT_EQ(unit->meterUsage, 1);

    // Once on, a further put sends nothing and counts one more user.
    ASSERT_EQ(tx->put_MeterStatus(MT_INPUT, TGL_TOGGLE), platform::com::S_OK);
    EXPECT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(tx->MeterUsageCount(), 2);
    // Each meter has its own flag, so this one still sends although the input meter is on. No echo
    // follows, so the user count stays at 2.
    ASSERT_EQ(tx->put_MeterStatus(MT_POSTGAIN, TGL_ON), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 2u);
    EXPECT_EQ(unit->sent[1].packet->GetValue(), MT_POSTGAIN);

    ASSERT_EQ(tx->put_MeterStatus(MT_INPUT, TGL_OFF), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 3u);
    EXPECT_EQ(unit->sent[2].packet->GetValue(), MT_INPUT);
    EXPECT_EQ(unit->sent[2].packet->GetArg(1), 0u);
    tx->get_MeterStatus(MT_INPUT, &status);
    EXPECT_EQ(status, TGL_OFF);
    // The echo of the switch-off takes one user away, 2 to 1.
    EXPECT_TRUE(tx->HandlePacket(Report(kdp::cmd::LVLREPORT, MT_INPUT, 0)));
    EXPECT_EQ(tx->MeterUsageCount(), 1);
    EXPECT_EQ(unit->meterUsage, 1);
    // The flag is already off, so the count drops to 0 without waiting for an echo.
    ASSERT_EQ(tx->put_MeterStatus(MT_INPUT, TGL_OFF), platform::com::S_OK);  // the last user
    EXPECT_EQ(unit->meterUsage, 0);
    ASSERT_EQ(tx->put_MeterStatus(MT_INPUT, TGL_OFF), platform::com::S_OK);  // never below 0
    EXPECT_EQ(tx->MeterUsageCount(), 0);

    // A level report of either meter reaches the sinks and the unit.
    auto events = record(tx.get());
    // The negative level travels as its unsigned 32-bit pattern and must come out as -2000 again
    // in the notice.
    EXPECT_TRUE(
        tx->HandlePacket(Report(kdp::cmd::LVL, MT_POSTGAIN, static_cast<std::uint32_t>(-2000))));
    ASSERT_EQ(events->Meters().size(), 1u);
    EXPECT_EQ(events->Meters()[0].first, MT_POSTGAIN);
    EXPECT_EQ(unit->Notices("meter 1 16 2 -2000").size(), 1u);
    // When the unit refuses the packet, the put fails and the flag keeps the TGL_ON set earlier.
    unit->refuse = true;
    EXPECT_NE(tx->put_MeterStatus(MT_POSTGAIN, TGL_OFF), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Unknown Error");
    tx->get_MeterStatus(MT_POSTGAIN, &status);
    EXPECT_EQ(status, TGL_ON);
}

TEST_F(TelcoTxTest, ReportsUpdateAndTellTheUnit) {
    auto events = record(tx.get());
    EXPECT_TRUE(tx->HandlePacket(Report(kdp::cmd::GAIN, 250)));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_GAIN});  // directly
    EXPECT_EQ(unit->Notices("volume 1 16").size(), 1u);
    // The 2 is not stored as it stands: from the default 0 it turns Mute to 1.
    EXPECT_TRUE(tx->HandlePacket(Report(kdp::cmd::MUTE, 2)));
    EXPECT_EQ(Field("Mute"), 1);
    EXPECT_EQ(unit->Notices("mute 1 16").size(), 1u);
    auto label = Report(kdp::cmd::LABEL, 0);
    label->SetArgText(1, "Line Out", 32);
    EXPECT_TRUE(tx->HandlePacket(label));
    EXPECT_EQ(unit->Notices("name 16 1 Line Out").size(), 1u);
    EXPECT_TRUE(tx->OwnDirty());
    auto other = Report(kdp::cmd::GAIN, 100);
    // Group 17 belongs to another block, so HandlePacket returns false and Gain keeps the 250
    // reported first.
    other->SetAddress(1, 17, 100);
    EXPECT_FALSE(tx->HandlePacket(other));
    EXPECT_EQ(Field("Gain"), 250);
    // The whole record as one PUTGET block of group 16.
    tx->SendProperty(PRP_ALL);
    // A count of one also shows that none of the reports above made the block send anything.
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetDataLength(), 41u);
    EXPECT_EQ(tx->OwnQuality(), QUALITY_PENDING_UP);
    EXPECT_EQ(tx->StreamOf(CTANDUBaseObj::kDocumentMode), tx->RecordBytes());
}

}  // namespace
}  // namespace blocks_test
