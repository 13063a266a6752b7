/*
 * Runs a live camera block against a stub parent unit: angles put by a client, commands, reports
 * from the unit, control mode switches and document streams. A put outside the mode's range is
 * refused, while a mode switch or a report brings the angle to the nearest limit instead. Angles
 * are floats for the client and signed hundredths on the wire. The stub's list of sent packets
 * grows through a test, so the indexes used depend on the calls before them, and on where it was
 * last cleared.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "server/blocks/TANDUCamera.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace blocks_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class CameraTest : public BlockTest {
  protected:
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<CCOMTANDUCamera>> camera = make<CCOMTANDUCamera>();

    void SetUp() override {
        BlockTest::SetUp();
        unit->unitType = 2;
        unit->AddChild(camera.get(), 1, 1);
        camera->SetCamChannel(1);
        unit->Clear();
    }
    void TearDown() override {
        unit->RemoveChild(camera.get());
        BlockTest::TearDown();
    }
    // Takes the getter as a member pointer. The start value of -999 lies outside the angle ranges
    // used here, so a getter that writes nothing cannot pass for a real angle.
    float Angle(HRESULT (CCOMTANDUCamera::*get)(float*)) {
        float value = -999;
        ((*camera).*get)(&value);
        return value;
    }
    static std::shared_ptr<kdp::CKDPBinPacket> Report(std::uint16_t command, std::int16_t value,
                                                      std::int16_t arg1 = 0) {
        auto packet = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(command, 0));
        packet->SetAddress(1, 19, static_cast<std::uint16_t>(value));
        // Only commands with more than one argument get a second word, such as the tilt in
        // CAMPOSITION. It is widened with its sign, so -1000 fills the word as 0xFFFFFC18.
        if (packet->GetArgCount() > 1)
            packet->SetArg(1, static_cast<std::uint32_t>(std::int32_t{arg1}));
        return packet;
    }
};

TEST_F(CameraTest, AnglesAreRefusedOrSentByTheRangesOfTheControlMode) {
    struct Case {
        int mode;
        const char* member;
        float value;
        const char* refusal;  // null: accepted and sent
    };
    // Several rows sit on a limit or one hundredth beyond it. The last is NaN, for which both
    // "below the minimum" and "above the maximum" are false, so a range check written as those two
    // tests would let it through.
    const Case cases[] = {
        {0, "Pan", -100, nullptr},
        {0, "Pan", 100.01f, "Value must be between -100.00 and 100.00."},
        {1, "Pan", -100.01f, "Value must be between -100.00 and 100.00."},
        {0, "Tilt", 25, nullptr},
        {0, "Tilt", 60, "Value must be between -25.00 and 25.00."},
        {1, "Tilt", 60, nullptr},
        {1, "Tilt", -30.01f, "Value must be between -30.00 and 90.00."},
        {0, "Zoom", 6.6f, nullptr},
        {0, "Zoom", 3, "Value must be between 6.60 and 65.00."},
        {1, "Zoom", 3, nullptr},
        {1, "Zoom", 65, "Value must be between 3.00 and 47.50."},
        {0, "Pan", std::numeric_limits<float>::quiet_NaN(),
         "Value must be between -100.00 and 100.00."},
    };
    for (const Case& c : cases) {
        camera->SetCtrlMode(c.mode);
        // Gives the zoom a value inside the new mode's range that no accepted row uses. An
        // unchanged value sends nothing, so without this a zoom row could find its own value
        // already held and no packet to check.
        camera->put_ZoomPos(c.mode == 0 ? 20.0f : 10.0f);
        unit->Clear();
        const std::string member = c.member;
        HRESULT result = platform::com::E_FAIL;
        if (member == "Pan") result = camera->put_PanPos(c.value);
        if (member == "Tilt") result = camera->put_TiltPos(c.value);
        if (member == "Zoom") result = camera->put_ZoomPos(c.value);
        const std::string where =
            member + " " + std::to_string(c.mode) + " " + std::to_string(c.value);
        if (c.refusal != nullptr) {
            EXPECT_NE(result, platform::com::S_OK) << where;
            EXPECT_EQ(LastErrorText(), c.refusal) << where;
            EXPECT_TRUE(unit->sent.empty()) << where;
            continue;
        }
        EXPECT_EQ(result, platform::com::S_OK) << where;
        ASSERT_EQ(unit->sent.size(), 1u) << where;
        // Pan and tilt go out under one command number, zoom under another.
        EXPECT_EQ(unit->sent[0].packet->GetCommand(), member == "Zoom" ? 54 : 53) << where;
    }
}

TEST_F(CameraTest, PositionsGoOutInHundredthsAddressedToTheCamera) {
    camera->SetCamChannel(3);
    ASSERT_EQ(camera->put_TiltPos(-12.345f), platform::com::S_OK);
    ASSERT_EQ(camera->put_PanPos(50), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 2u);
    // CAMPOSITION: channel 3, group 19, pan 50.00; tilt -12.35 in the next word.
    const Bytes& frame = unit->sent[1].frame;
    // Pan 5000 is 0x1388. The tilt, put one call earlier, travels in the same packet: -12.345 is
    // rounded to -1235, which fills its word as 0xFFFFFB2D, where cutting off would have given
    // -1234.
    EXPECT_EQ(Bytes(frame.end() - 8, frame.end()),
              (Bytes{3, 19, 0x13, 0x88, 0xFF, 0xFF, 0xFB, 0x2D}));
    EXPECT_EQ(unit->sent[1].priority, 2);
    ASSERT_EQ(camera->put_ZoomPos(65), platform::com::S_OK);
    EXPECT_EQ(Bytes(unit->sent[2].frame.end() - 4, unit->sent[2].frame.end()),
              (Bytes{3, 19, 0x19, 0x64}));
    // An unchanged value sends nothing.
    ASSERT_EQ(camera->put_ZoomPos(65), platform::com::S_OK);
    EXPECT_EQ(unit->sent.size(), 3u);
}

TEST_F(CameraTest, AModeSwitchClampsTheAnglesAndRaisesOneEvent) {
    camera->SetCtrlMode(CM_CANON);
    ASSERT_EQ(camera->put_TiltPos(60), platform::com::S_OK);
    ASSERT_EQ(camera->put_ZoomPos(3), platform::com::S_OK);
    auto events = record(camera.get());
    camera->SetCtrlMode(CM_SONY);
    // 60.00 comes down to CM_SONY's upper limit of 25.00, and the zoom of 3.00 goes up to its
    // lower limit of 6.60. Two angles change, yet one PRP_ALL stands for both.
    EXPECT_EQ(Angle(&CCOMTANDUCamera::get_TiltPos), 25.0f);
    EXPECT_EQ(Angle(&CCOMTANDUCamera::get_ZoomPos), 6.6f);
    ASSERT_TRUE(events->WaitForData(1));
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_ALL});
    // Nothing to clamp: no event; a mode there is none of is ignored.
    camera->SetCtrlMode(CM_SONY);
    camera->SetCtrlMode(5);
    EXPECT_EQ(camera->CtrlMode(), CM_SONY);
    EXPECT_EQ(events->Data().size(), 1u);
}

TEST_F(CameraTest, ReportsUpdateTheAnglesWithinTheModesRanges) {
    auto events = record(camera.get());
    // The reported pan is 150.00 and is held as 100.00. A client putting the same value would be
    // refused, but a report is taken at the limit.
    EXPECT_TRUE(camera->HandlePacket(Report(kdp::cmd::CAMPOSITION, 15000, -1000)));
    EXPECT_EQ(Angle(&CCOMTANDUCamera::get_PanPos), 100.0f);
    EXPECT_EQ(Angle(&CCOMTANDUCamera::get_TiltPos), -10.0f);
    ASSERT_TRUE(events->WaitForData(2));
    auto data = events->Data();
    // Sorted so that the check does not depend on the order in which the two events arrive.
    std::sort(data.begin(), data.end());
    EXPECT_EQ(data, (std::vector<EPropertyOrd>{PRP_ALL, PRP_PANPOS}));
    EXPECT_TRUE(camera->OwnDirty());

    // Zoom reported as held: taken, nothing raised.
    const float zoom = Angle(&CCOMTANDUCamera::get_ZoomPos);
    EXPECT_TRUE(
        camera->HandlePacket(Report(kdp::cmd::CAMZOOM, static_cast<std::int16_t>(zoom * 100))));
    EXPECT_TRUE(camera->HandlePacket(Report(kdp::cmd::CAMMOVE, 4)));
    ECamMoveMode move = CM_STOP;
    camera->get_LastCamMove(&move);
    EXPECT_EQ(move, CM_TILTDOWN);
    // Two events came from the position and the third from the move. The exact count below shows
    // that the zoom report raised none.
    ASSERT_TRUE(events->WaitForData(3));
    EXPECT_EQ(events->Data().size(), 3u);
    EXPECT_TRUE(unit->sent.empty());
    // Another camera's report is not this one's.
    auto other = Report(kdp::cmd::CAMZOOM, 1000);
    other->SetAddress(2, 19, 1000);
    EXPECT_FALSE(camera->HandlePacket(other));
    EXPECT_EQ(Angle(&CCOMTANDUCamera::get_ZoomPos), zoom);
}

TEST_F(CameraTest, CommandsAreCheckedAndTheirFailuresReported) {
    EXPECT_NE(camera->CamMove(static_cast<ECamMoveMode>(7)), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between 0 and 6.");
    ASSERT_EQ(camera->CamMove(CM_ZOOMOUT), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::CAMMOVE);
    EXPECT_EQ(unit->sent[0].packet->GetValue(), CM_ZOOMOUT);

    EXPECT_NE(camera->ExecutePreset(11), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Index must be between 1 and 10.");
    ASSERT_EQ(camera->ExecutePreset(3), platform::com::S_OK);
    // CAMPRESET is unaddressed: the index is its only word.
    EXPECT_EQ(Bytes(unit->sent[1].frame.end() - 4, unit->sent[1].frame.end()), (Bytes{0, 0, 0, 3}));

    ASSERT_EQ(camera->PingCam(), platform::com::S_OK);
    // One ping is two requests, for the position and for the zoom, and they follow the move and
    // the preset as packets 2 and 3.
    ASSERT_EQ(unit->sent.size(), 4u);
    EXPECT_EQ(unit->sent[2].packet->GetCommand(), kdp::cmd::CAMPOSITION);
    EXPECT_TRUE(unit->sent[2].packet->IsRequest());
    EXPECT_EQ(unit->sent[3].packet->GetCommand(), kdp::cmd::CAMZOOM);
    EXPECT_EQ(unit->sent[3].priority, 1);

    EXPECT_NE(camera->put_Channel(8), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between 1 and 7.");
    ASSERT_EQ(camera->put_Channel(7), platform::com::S_OK);
    EXPECT_EQ(unit->sent.size(), 4u);

    unit->refuse = true;
    EXPECT_EQ(camera->CamMove(CM_PANLEFT), platform::com::makeErrorResult(1));
    EXPECT_EQ(LastErrorText(), "Could not send camera move command.");
    ECamMoveMode move = CM_STOP;
    camera->get_LastCamMove(&move);
    // The last move changes only when its packet was taken: the refused CM_PANLEFT leaves the
    // earlier CM_ZOOMOUT in place.
    EXPECT_EQ(move, CM_ZOOMOUT);
    EXPECT_EQ(camera->PingCam(), platform::com::makeErrorResult(1));
    EXPECT_EQ(LastErrorText(), "Could not ping camera move.");
    EXPECT_EQ(camera->ExecutePreset(1), platform::com::makeErrorResult(1));
    EXPECT_EQ(LastErrorText(), "Could not execute preset.");
    // A refused angle send is silent; the angle is kept.
    EXPECT_EQ(camera->put_PanPos(5), platform::com::S_OK);
    EXPECT_EQ(Angle(&CCOMTANDUCamera::get_PanPos), 5.0f);
}

TEST_F(CameraTest, DocumentsKeepTheChannelAloneAndTheQualityStaysCurrent) {
    camera->SetCamChannel(5);
    ASSERT_EQ(camera->put_PanPos(20), platform::com::S_OK);
    const Bytes stream = camera->StreamOf(CTANDUBaseObj::kDocumentMode);
    EXPECT_EQ(stream, (Bytes{5, 0, 0, 0}));
    camera->SetCamChannel(2);
    ASSERT_EQ(camera->put_PanPos(30), platform::com::S_OK);
    Bytes copy = stream;
    // Loads channel 5 over channel 2. The pan of 30 put in between stays, because the four bytes
    // hold no angle that could replace it.
    camera->Serialize(CTANDUBaseObj::kRead, CTANDUBaseObj::kDocumentMode, copy.data(), 4);
    std::int16_t channel = 0;
    camera->get_Channel(&channel);
    EXPECT_EQ(channel, 5);
    EXPECT_EQ(Angle(&CCOMTANDUCamera::get_PanPos), 30.0f);
    EXPECT_TRUE(camera->IsDataValid());
    // This setter stores 9 without a range check, unlike put_Channel, which refuses 8. IsDataValid
    // is what catches it.
    camera->SetCamChannel(9);
    EXPECT_FALSE(camera->IsDataValid());

    EXPECT_EQ(camera->OwnQuality(), QUALITY_CURRENT);
    unit->Clear();
    camera->SetQuality(QUALITY_CURRENT_ERROR, 1);
    camera->SetHasComm(1);
    camera->SetHasComm(0);
    EXPECT_EQ(camera->OwnQuality(), QUALITY_CURRENT);
    EXPECT_EQ(camera->ReportedQuality(), QUALITY_CURRENT);
    EXPECT_TRUE(unit->sent.empty());  // never asks the unit on connection
}

}  // namespace
}  // namespace blocks_test
