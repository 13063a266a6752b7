#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "server/units/TANDUQ47.h"
#include "server/units/tests/UnitFixture.h"

// The unit echoes each setting as its report. A client that puts a row twice in quick
// succession may see the first echo arrive after the second put: that echo is older than
// the value held and must not undo it, while the newest echo and the unit's own reports
// are taken as ever.
namespace {

using namespace TANDUServeLib;
using platform::com::S_OK;

class UnitEchoTest : public UnitFixture<CCOMTANDUQ47> {
  protected:
    void SetUp() override {
        UnitFixture::SetUp();
        engine_->comm = true;
        unit_->OnCommStateChanged(1);
    }
    // The unit's echo of `sent`, as the engine hands it on: the setting's words, `value`
    // in place of its value where the unit holds another, and the setting it answers.
    PacketPtr Echo(const PacketPtr& sent, std::optional<std::uint32_t> value = std::nullopt) {
        PacketPtr echo(sent->Clone());
        echo->SetSource({});
        if (value) {
            if (echo->IsAddressed())
                echo->SetAddress(echo->GetChannel(), echo->GetGroup(),
                                 static_cast<std::uint16_t>(*value));
            else
                echo->SetArg(0, *value);
        }
        echo->SetAnswerOf(sent);
        return echo;
    }
    // A report the unit makes on its own: the line state of the telephone receive block.
    void ReportLine(std::uint16_t value) {
        PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::TE, 0);
        packet->SetDeviceType(DeviceType());
        packet->SetAddress(1, GRP_TELCORX, value);
        unit_->OnPacket(packet);
    }
    EOnOffToggle Line() {
        EOnOffToggle value = TGL_TOGGLE;
        EXPECT_EQ(unit_->TelcoRx()->get_TelcoEnable(&value), S_OK);
        return value;
    }
    std::int16_t FreqTable() {
        std::int16_t value = -1;
        EXPECT_EQ(unit_->get_FreqTable(&value), S_OK);
        return value;
    }
    long Raised(EPropertyOrd ordinal) {
        std::lock_guard lock(sink_->mutex);
        return RaisedLocked(ordinal);
    }
    long RaisedLocked(EPropertyOrd ordinal) {
        return std::count(sink_->data.begin(), sink_->data.end(), ordinal);
    }
};

// Off, then toggled at once: the off's echo comes after the toggle and is not taken.
TEST_F(UnitEchoTest, AnEchoOfABlockRowANewerPutOvertookNeitherUndoesItNorRaises) {
    ReportLine(1);  // off hook, from the unit on its own
    ASSERT_EQ(Line(), TGL_ON);
    const long raised = Raised(PRP_TELCOENABLE);
    ASSERT_EQ(raised, 1);

    ASSERT_EQ(unit_->TelcoRx()->put_TelcoEnable(TGL_OFF), S_OK);
    ASSERT_EQ(unit_->TelcoRx()->put_TelcoEnable(TGL_TOGGLE), S_OK);
    const auto sent = Sent(kdp::cmd::TE);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]->GetValue(), 0);
    EXPECT_EQ(sent[1]->GetValue(), 1);
    EXPECT_EQ(Line(), TGL_ON);

    unit_->OnPacket(Echo(sent[0]));
    EXPECT_EQ(Line(), TGL_ON);
    unit_->OnPacket(Echo(sent[1]));
    EXPECT_EQ(Line(), TGL_ON);
    // The line events are raised directly: none came for the stale off.
    EXPECT_EQ(Raised(PRP_TELCOENABLE), raised);

    // With no setting in flight, the unit's own report is taken.
    ReportLine(0);
    EXPECT_EQ(Line(), TGL_OFF);
    EXPECT_EQ(Raised(PRP_TELCOENABLE), raised + 1);
    // So is the echo of a setting that nothing newer overtook.
    ASSERT_EQ(unit_->TelcoRx()->put_TelcoEnable(TGL_ON), S_OK);
    ReportLine(0);  // the unit's own word while the setting is in flight
    EXPECT_EQ(Line(), TGL_OFF);
    unit_->OnPacket(Echo(Sent(kdp::cmd::TE).back()));
    EXPECT_EQ(Line(), TGL_ON);
}

TEST_F(UnitEchoTest, AnEchoOfAUnitRowANewerPutOvertookIsNotTakenTheNewestIsEvenWhenClamped) {
    ASSERT_EQ(unit_->put_FreqTable(3), S_OK);
    ASSERT_EQ(unit_->put_FreqTable(5), S_OK);
    const auto sent = Sent(kdp::cmd::FREQTABLE);
    ASSERT_EQ(sent.size(), 2u);

    unit_->OnPacket(Echo(sent[0]));
    EXPECT_EQ(FreqTable(), 5);
    // The unit held 4 of the newest: its word stands.
    unit_->OnPacket(Echo(sent[1], 4));
    EXPECT_EQ(FreqTable(), 4);
    EXPECT_TRUE(sink_->WaitFor([&] { return RaisedLocked(PRP_FREQTABLE) >= 1; }));

    // A report from the unit on its own, with nothing in flight.
    Report(kdp::cmd::FREQTABLE, 7);
    EXPECT_EQ(FreqTable(), 7);
    EXPECT_TRUE(sink_->WaitFor([&] { return RaisedLocked(PRP_FREQTABLE) >= 2; }));
    EXPECT_EQ(Raised(PRP_FREQTABLE), 2);

    // A setting whose echo never comes holds nothing up.
    ASSERT_EQ(unit_->put_FreqTable(1), S_OK);
    Report(kdp::cmd::FREQTABLE, 8);
    EXPECT_EQ(FreqTable(), 8);
    ASSERT_EQ(unit_->put_FreqTable(2), S_OK);
    unit_->OnPacket(Echo(Sent(kdp::cmd::FREQTABLE).back()));
    EXPECT_EQ(FreqTable(), 2);
}

}  // namespace
