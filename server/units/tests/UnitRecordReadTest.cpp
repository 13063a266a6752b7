// Record reads of a unit and its blocks: empty replies asked again a few times at most,
// and an answer never undoing a write that went out after its read was asked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/core/kdp/KDPPacketSource.h"
#include "server/core/kdp/KDPTextPacket.h"
#include "server/units/TANDUNimbra.h"
#include "server/units/TANDUQ45.h"
#include "server/units/TANDUQ47.h"
#include "server/units/tests/UnitFixture.h"

namespace unit_record_read {
namespace {

using namespace TANDUServeLib;
using platform::com::S_OK;
using platform::com::VARIANT_FALSE;

// ---- empty record replies ----

template <class U>
class EmptyRecordReplyTest : public UnitFixture<U> {
  protected:
    // The unit's record reads sent since the last look.
    std::size_t TakeRecordReads() {
        std::size_t reads = 0;
        for (const auto& packet : this->Sent(kdp::cmd::PUTGET))
            reads += packet->IsRequest() && packet->GetChannel() == 0 &&
                     packet->GetGroup() == static_cast<std::uint32_t>(GRP_UNIT);
        this->ClearSent();
        return reads;
    }
    void ReceiveEmptyRecord() {
        auto packet = std::shared_ptr<kdp::CKDPBinPacket>(
            kdp::NewKDPPutGetBlock(0, GRP_UNIT, 0, nullptr, 0, 384));
        packet->SetDeviceType(this->DeviceType());
        this->unit_->OnPacket(packet);
    }
};

using Models = ::testing::Types<CCOMTANDUQ45, CCOMTANDUQ47, CCOMTANDUNimbra>;
TYPED_TEST_SUITE(EmptyRecordReplyTest, Models);

TYPED_TEST(EmptyRecordReplyTest, AreAskedAgainThreeTimesInARowAtMost) {
    for (int reply = 0; reply < 6; ++reply) this->ReceiveEmptyRecord();
    EXPECT_EQ(this->TakeRecordReads(), 3u);
    EXPECT_EQ(this->unit_->OwnQuality(), QUALITY_CURRENT_ERROR);

    // A read of the unit's own starts a new run.
    this->unit_->ReceiveComm(VARIANT_FALSE, VARIANT_FALSE);
    EXPECT_EQ(this->TakeRecordReads(), 1u);
    this->ReceiveEmptyRecord();
    EXPECT_EQ(this->TakeRecordReads(), 1u);
}

// ---- record reads that bring no record ----

// A read the engine gave up on (no answer in its attempts: the unit answered another
// command, or as another model) it reports as timed out and hands back to the read's
// sender as a failed exchange. The unit takes a failed exchange alike whether or not
// the engine reported it.
template <class U>
class FailedRecordReadTest : public EmptyRecordReplyTest<U> {
  protected:
    using PacketPtr = std::shared_ptr<kdp::CKDPBinPacket>;

    std::vector<PacketPtr> RecordReads() {
        std::vector<PacketPtr> reads;
        for (const auto& packet : this->Sent(kdp::cmd::PUTGET))
            if (packet->IsRequest() && packet->GetChannel() == 0 &&
                packet->GetGroup() == static_cast<std::uint32_t>(GRP_UNIT))
                reads.push_back(packet);
        return reads;
    }
    void Fail(const PacketPtr& read, bool timedOut) {
        if (timedOut) {
            kdp::CKDPTextPacket text;
            ASSERT_TRUE(text.FromBinary(*read));
            this->unit_->OnAsyncError(
                -106, "[ " + text.GetLine() + " ] timed out, Unit not responding at this time.");
        }
        read->SetSourceQuality(kdp::kQualityCurrentError);
    }
    std::vector<std::pair<std::int32_t, std::string>> Errors() {
        std::lock_guard lock(this->sink_->mutex);
        return this->sink_->errors;
    }
    // A read of the unit's own, each of the four reads it makes (the first and three asked
    // again) handed to `answer` while the unit waits for it.
    template <class F>
    void AnswerFourReads(F&& answer) {
        this->ClearSent();
        {
            std::lock_guard lock(this->sink_->mutex);
            this->sink_->errors.clear();
        }
        ASSERT_EQ(this->unit_->ReceiveComm(VARIANT_FALSE, VARIANT_FALSE), S_OK);
        for (std::size_t read = 1; read <= 4; ++read) {
            const auto reads = RecordReads();
            ASSERT_EQ(reads.size(), read);
            EXPECT_EQ(this->unit_->OwnQuality(), QUALITY_PENDING_DOWN);
            answer(reads.back());
        }
        EXPECT_EQ(RecordReads().size(), 4u);
    }
};

TYPED_TEST_SUITE(FailedRecordReadTest, Models);

TYPED_TEST(FailedRecordReadTest, IsAskedAgainAndOnceGivenUpEndsAtTheErrorWithOneError) {
    this->engine_->comm = true;
    for (const bool timedOut : {false, true}) {
        SCOPED_TRACE(timedOut ? "timed out" : "address only");
        this->AnswerFourReads([&](const auto& read) { this->Fail(read, timedOut); });
        EXPECT_EQ(this->unit_->OwnQuality(), QUALITY_CURRENT_ERROR);
        // The clients hear once, when the reads are given up, and the reads are named.
        ASSERT_TRUE(this->sink_->WaitFor([&] { return !this->sink_->errors.empty(); }));
        const auto errors = this->Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].first, -106);
        EXPECT_NE(errors[0].second.find("PUTGET"), std::string::npos) << errors[0].second;
        EXPECT_NE(errors[0].second.find("the unit did not send its settings"), std::string::npos)
            << errors[0].second;
    }
    // The unit's other troubles still reach the clients.
    this->unit_->OnAsyncError(-106, "[ GAIN ] timed out, Unit not responding at this time.");
    ASSERT_TRUE(this->sink_->WaitFor([&] { return this->sink_->errors.size() == 2; }));
}

TYPED_TEST(FailedRecordReadTest, ARecordAfterAFailedReadIsTakenAndTheCountStartsAgain) {
    this->engine_->comm = true;
    this->unit_->OnCommStateChanged(1);
    this->ClearSent();
    ASSERT_EQ(this->unit_->ReceiveComm(VARIANT_FALSE, VARIANT_FALSE), S_OK);
    this->Fail(this->RecordReads().back(), false);
    ASSERT_EQ(this->RecordReads().size(), 2u);
    // Answered with the record the unit holds: current, and nothing reported.
    const auto read = this->RecordReads().back();
    auto held = this->unit_->Settings();
    TypeParam::SwapRecord(held);
    read->SetPayload(reinterpret_cast<const std::uint8_t*>(&held), sizeof held);
    this->unit_->OnPacket(read);
    EXPECT_EQ(this->unit_->OwnQuality(), QUALITY_CURRENT);
    EXPECT_TRUE(this->Errors().empty());
    // Without the link, a failed read is not asked again.
    this->engine_->comm = false;
    ASSERT_EQ(this->unit_->ReceiveComm(VARIANT_FALSE, VARIANT_FALSE), S_OK);
    const std::size_t reads = this->RecordReads().size();
    this->Fail(this->RecordReads().back(), false);
    EXPECT_EQ(this->RecordReads().size(), reads);
    EXPECT_TRUE(this->Errors().empty());
}

// A reply that brings no whole record (empty, answered as failed by the value word -1,
// one word, a smaller model's record) is asked again like an empty one, a few times in a
// row at most; then the unit is at the error and its clients hear once what came.
TYPED_TEST(FailedRecordReadTest, AReplyWithoutAWholeRecordIsAskedAgainThenNamedOnce) {
    using Record = typename TypeParam::Record;
    const std::size_t size = sizeof(Record);
    // The largest record of a smaller model, or one byte short for the smallest.
    std::size_t smaller = size - 1;
    for (const std::size_t other :
         {sizeof(Q45UnitSettings), sizeof(Q47UnitSettings), sizeof(NimbraUnitSettings)})
        if (other < size && (smaller == size - 1 || other > smaller)) smaller = other;
    struct Case {
        std::string name;
        std::size_t length;
        bool failed;  // the value word -1
        std::int32_t code;
        std::string text;
    };
    const std::string ofSize = " of " + std::to_string(size) + " bytes of its settings.";
    const Case cases[] = {
        {"empty", 0, false, -106, "the unit did not send its settings."},
        {"failed", size, true, -110, "the unit answered the read of its settings as failed."},
        {"one word", 4, false, -110, "the unit sent 4" + ofSize},
        {"a smaller model's", smaller, false, -110,
         "the unit sent " + std::to_string(smaller) + ofSize},
    };
    this->engine_->comm = true;
    auto held = this->unit_->Settings();
    TypeParam::SwapRecord(held);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&held);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        this->AnswerFourReads([&](const auto& reply) {
            reply->SetPayload(bytes, c.length);
            if (c.failed) reply->SetAddress(0, GRP_UNIT, 0xFFFF);
            this->unit_->OnPacket(reply);
        });
        EXPECT_EQ(this->unit_->OwnQuality(), QUALITY_CURRENT_ERROR);
        ASSERT_TRUE(this->sink_->WaitFor([&] { return !this->sink_->errors.empty(); }));
        const auto errors = this->Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].first, c.code);
        EXPECT_NE(errors[0].second.find("PUTGET"), std::string::npos) << errors[0].second;
        EXPECT_NE(errors[0].second.find(c.text), std::string::npos) << errors[0].second;
    }
}

// ---- answers a write overtook ----

class OvertakenReadTest : public UnitFixture<CCOMTANDUQ45> {
  protected:
    static constexpr int kMic = 2;
    static constexpr std::size_t kGainAt = 37;  // in every channel record, network order

    CCOMTANDUMIC* Mic() { return unit_->Mic(kMic); }
    float MicGain() {
        float gain = -1000;
        EXPECT_EQ(Mic()->get_Gain(&gain), S_OK);
        return gain;
    }
    // The record reads sent for `group` and `channel`, oldest first.
    std::vector<PacketPtr> Reads(std::uint32_t group, int channel) {
        std::vector<PacketPtr> reads;
        for (const auto& packet : Sent(kdp::cmd::PUTGET))
            if (packet->IsRequest() && packet->GetGroup() == group &&
                packet->GetChannel() == channel)
                reads.push_back(packet);
        return reads;
    }
    // Hands a read's request back with the unit's data, as the engine does.
    void Answer(const PacketPtr& request, const std::vector<std::uint8_t>& data) {
        request->SetPayload(data.data(), data.size());
        unit_->OnPacket(request);
    }
    // The mic's block as the unit would send it, holding `gain` dB.
    std::vector<std::uint8_t> MicBlock(int gain) {
        PacketPtr held = Mic()->BuildPutGetPacket();
        std::vector<std::uint8_t> data(held->GetData(), held->GetData() + held->GetDataLength());
        const auto hundredths = static_cast<std::uint16_t>(gain * 100);
        data[kGainAt] = static_cast<std::uint8_t>(hundredths >> 8);
        data[kGainAt + 1] = static_cast<std::uint8_t>(hundredths);
        return data;
    }
};

// Steps: R the mic's record read is asked, W a client writes gain 6, A the unit answers
// the last read asked with gain `answered`.
TEST_F(OvertakenReadTest, AMicAnswerNeverUndoesAWriteMadeAfterItsReadWasAsked) {
    struct Case {
        const char* steps;
        int answered;
        float gain;     // the mic's in the end
        bool askAgain;  // a new read goes out behind the write
    };
    const Case cases[] = {
        {"RWA", 0, 6, true},   // the answer is older than the write
        {"WRA", 3, 3, false},  // the read went after the write: the unit's word stands
        {"RAW", 3, 6, false},  // the write is the newest
        {"RA", 3, 3, false},
    };
    engine_->comm = true;
    unit_->OnCommStateChanged(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        ASSERT_EQ(Mic()->put_Gain(0), S_OK);
        ClearSent();
        PacketPtr read;
        std::size_t readsBeforeAnswer = 0;
        for (const char* step = c.steps; *step != '\0'; ++step) {
            if (*step == 'R') {
                ASSERT_EQ(Mic()->ReceiveComm(VARIANT_FALSE, VARIANT_FALSE), S_OK);
                read = Reads(GRP_MIC, kMic).back();
            } else if (*step == 'W') {
                ASSERT_EQ(Mic()->put_Gain(6), S_OK);
            } else {
                readsBeforeAnswer = Reads(GRP_MIC, kMic).size();
                Answer(read, MicBlock(c.answered));
            }
        }
        EXPECT_EQ(MicGain(), c.gain);
        const auto reads = Reads(GRP_MIC, kMic);
        EXPECT_EQ(reads.size() > readsBeforeAnswer, c.askAgain);
        if (c.askAgain && reads.size() > readsBeforeAnswer) {
            // Asked behind the write, and its answer is taken.
            ASSERT_EQ(Sent(kdp::cmd::GAIN).size(), 1u);
            Answer(reads.back(), MicBlock(6));
            EXPECT_EQ(MicGain(), 6);
            EXPECT_EQ(Mic()->OwnQuality(), QUALITY_CURRENT);
        }
    }
}

TEST_F(OvertakenReadTest, TheUnitsOwnAnswerNeverUndoesAWriteMadeAfterItsReadWasAsked) {
    Q45UnitSettings held = unit_->Settings();
    SwapQ45UnitSettings(held);
    const std::vector<std::uint8_t> unitHeld = Bytes(held);
    engine_->comm = true;
    ClearSent();

    ASSERT_EQ(unit_->ReceiveComm(VARIANT_FALSE, VARIANT_FALSE), S_OK);
    const PacketPtr read = Reads(GRP_UNIT, 0).back();
    ASSERT_EQ(unit_->put_Company(u"ACME"), S_OK);
    Answer(read, unitHeld);
    EXPECT_EQ(std::string(unit_->Settings().company), "ACME");
    ASSERT_EQ(Reads(GRP_UNIT, 0).size(), 2u);

    // The read asked again went behind the write; its answer is the unit's word.
    Q45UnitSettings written = unit_->Settings();
    std::strcpy(written.company, "ACME CORP");
    SwapQ45UnitSettings(written);
    Answer(Reads(GRP_UNIT, 0).back(), Bytes(written));
    EXPECT_EQ(std::string(unit_->Settings().company), "ACME CORP");
}

}  // namespace
}  // namespace unit_record_read
