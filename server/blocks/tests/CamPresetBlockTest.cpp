/*
 * Drives one camera preset block as channel 3 of a stub parent unit and checks what its setters,
 * capture and execute calls send and what it takes from the unit's reports. The stub keeps the
 * packets and notices it gets and can be told to refuse packets. A test therefore acts on the
 * block, then reads the stub, the stored record and the last error text. The control mode decides
 * the ranges that setters, reports and the record are held to.
 */
#include <string>
#include <vector>

#include "server/blocks/TANDUCamPreset.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace blocks_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class CamPresetTest : public BlockTest {
  protected:
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<CCOMTANDUCamPreset>> preset = make<CCOMTANDUCamPreset>();

    // The channel set here is the preset's number, 3, which returns in the packets and notices
    // below. The dirty flag and the stub are cleared last, so that tests see only the effects of
    // their own calls.
    void SetUp() override {
        BlockTest::SetUp();
        unit->unitType = 2;
        unit->AddChild(preset.get(), 1, 3);
        preset->SetPresetChannel(3);
        preset->SetDirty(false);
        unit->Clear();
    }
    void TearDown() override {
        unit->RemoveChild(preset.get());
        BlockTest::TearDown();
    }
    // Reads the stored integer from the block's raw record, so angles come back in hundredths:
    // 45.00 reads as 4500. The name must be one the descriptor has, because the result of Find is
    // dereferenced at once.
    std::int64_t Field(const char* name) {
        const auto record = preset->RecordBytes();
        return rows::RecordCodec::Read(*CamPresetSettingsDescriptor().Find(name), record.data());
    }
    // The unit's report of preset `number`: camera, pan, tilt, zoom in hundredths, name.
    static std::shared_ptr<kdp::CKDPBinPacket> Report(int number, int camera, std::int16_t pan,
                                                      std::int16_t tilt, std::int16_t zoom,
                                                      const std::string& name) {
        auto packet =
            std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(kdp::cmd::CAMPRESETSET2, 0));
        packet->SetArg(0, static_cast<std::uint32_t>((number << 16) | (camera << 8) | 19));
        // Both angles share a word. Going through uint16_t first keeps a negative tilt from
        // spreading its sign bits over the pan: -1 would otherwise widen to 0xFFFFFFFF.
        packet->SetArg(1, (static_cast<std::uint32_t>(static_cast<std::uint16_t>(pan)) << 16) |
                              static_cast<std::uint16_t>(tilt));
        packet->SetArg(2, static_cast<std::uint32_t>(std::int32_t{zoom}));
        packet->SetArgText(3, name, 16);
        return packet;
    }
};

// Four puts give four packets, and the last one carries all the values put so far, not only the
// camera. The zoom is never put here and goes out at CM_SONY's default of 65.00.
TEST_F(CamPresetTest, TheWholePresetGoesOutInItsSevenWords) {
    ASSERT_EQ(preset->put_Name(u"Door 2"), platform::com::S_OK);
    ASSERT_EQ(preset->put_PanPos(-12.5f), platform::com::S_OK);
    ASSERT_EQ(preset->put_TiltPos(10), platform::com::S_OK);
    ASSERT_EQ(preset->put_CamChannel(2), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 4u);
    const Bytes& frame = unit->sent.back().frame;
    ASSERT_EQ(frame.size(), 12u + 7 * 4);
    EXPECT_EQ(Bytes(frame.begin() + 12, frame.end()),
              (Bytes{0x00, 0x03, 0x02, 0x13,  // preset 3, camera 2, group 19
                     0xFB, 0x1E, 0x03, 0xE8,  // pan -12.50, tilt 10.00
                     0x00, 0x00, 0x19, 0x64,  // zoom 65.00
                     'D',  'o',  'o',  'r',  ' ', '2', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(unit->sent.back().priority, 2);
    EXPECT_TRUE(preset->OwnDirty());
    // Documents: the record little-endian, then the control mode.
    const Bytes stream = preset->StreamOf(CTANDUBaseObj::kDocumentMode);
    // The same numbers in 25 bytes: pan -1250, sent above as FB 1E, is 1E FB here. The last byte,
    // at offset 24, is the control mode, 0 for CM_SONY.
    EXPECT_EQ(stream, (Bytes{2, 0x1E, 0xFB, 0xE8, 0x03, 0x64, 0x19, 'D', 'o', 'o', 'r', ' ', '2',
                             0, 0,    0,    0,    0,    0,    0,    0,   0,   0,   0,   0}));
    // Read back, the control mode comes with the record.
    Bytes canon = stream;
    // These two bytes make 0x1194, which is 4500, and the zoom below becomes 0x128E, which is
    // 4750. The zoom has to change as well, because the stream's 65.00 is above CM_CANON's limit
    // of 47.50.
    canon[3] = 0x94;  // tilt 45.00, for CM_CANON only
    canon[4] = 0x11;
    canon[5] = 0x8E;  // zoom 47.50
    canon[6] = 0x12;
    canon[24] = 1;
    preset->Serialize(CTANDUBaseObj::kRead, CTANDUBaseObj::kDocumentMode, canon.data(),
                      static_cast<std::int32_t>(canon.size()));
    ECamCtrlMode mode = CM_SONY;
    preset->get_CtrlMode(&mode);
    EXPECT_EQ(mode, CM_CANON);
    EXPECT_EQ(Field("TiltPos"), 4500);
    EXPECT_TRUE(preset->IsDataValid());
    // The request asks for the preset by its number alone.
    unit->Clear();
    preset->RequestFromUnit(0);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_TRUE(unit->sent[0].packet->IsRequest());
    EXPECT_EQ(unit->sent[0].packet->GetArg(0), 0x00030000u);
    EXPECT_EQ(unit->sent[0].packet->GetArg(1), 0u);
}

TEST_F(CamPresetTest, TheControlModeBoundsSettersAndRecordAlike) {
    struct Case {
        int mode;
        const char* member;
        float value;
        const char* refusal;
    };
    const Case cases[] = {
        {0, "Zoom", 3, "Value must be between 6.60 and 65.00."},
        {1, "Zoom", 3, nullptr},
        {1, "Zoom", 65, "Value must be between 3.00 and 47.50."},
        {0, "Tilt", 45, "Value must be between -25.00 and 25.00."},
        {1, "Tilt", 45, nullptr},
        {1, "Pan", 100.5f, "Value must be between -100.00 and 100.00."},
        {0, "Camera", 8, "Value must be between 1 and 7."},
        {1, "Camera", 9, nullptr},
        {1, "Camera", 10, "Value must be between 1 and 9."},
    };
    for (const Case& c : cases) {
        preset->put_CtrlMode(static_cast<ECamCtrlMode>(c.mode));
        // Has to follow the mode, which chooses the defaults, and clears away the value that the
        // case before stored.
        preset->SetDefaults();
        const std::string member = c.member;
        HRESULT result = platform::com::E_FAIL;
        if (member == "Zoom") result = preset->put_ZoomPos(c.value);
        if (member == "Tilt") result = preset->put_TiltPos(c.value);
        if (member == "Pan") result = preset->put_PanPos(c.value);
        if (member == "Camera") result = preset->put_CamChannel(static_cast<std::int16_t>(c.value));
        const std::string where = member + " " + std::to_string(c.mode);
        if (c.refusal == nullptr) {
            EXPECT_EQ(result, platform::com::S_OK) << where;
        } else {
            EXPECT_NE(result, platform::com::S_OK) << where;
            EXPECT_EQ(LastErrorText(), c.refusal) << where;
        }
        EXPECT_TRUE(preset->IsDataValid()) << where;
    }
    EXPECT_NE(preset->put_CtrlMode(static_cast<ECamCtrlMode>(2)), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Value must be between CM_SONY(0) and CM_CANON(1).");
    // Defaults by mode.
    preset->put_CtrlMode(CM_CANON);
    preset->SetDefaults();
    EXPECT_EQ(Field("ZoomPos"), 4750);
    preset->put_CtrlMode(CM_SONY);
    preset->SetDefaults();
    EXPECT_EQ(Field("ZoomPos"), 6500);
    // Changing the mode alone sends nothing and raises nothing.
    unit->Clear();
    auto events = record(preset.get());
    preset->SetDirty(false);
    ASSERT_EQ(preset->put_CtrlMode(CM_CANON), platform::com::S_OK);
    EXPECT_TRUE(unit->sent.empty());
    EXPECT_TRUE(events->Data().empty());
    // The mode is part of the document stream, so a change of it still marks the block for saving
    // although no packet or event follows.
    EXPECT_TRUE(preset->OwnDirty());
}

TEST_F(CamPresetTest, ReportsTheModeCannotHoldAreDropped) {
    preset->SetHasComm(1);
    unit->Clear();
    // Camera 8 is beyond CM_SONY's bus; another preset's report is not this one's.
    EXPECT_TRUE(preset->HandlePacket(Report(3, 8, 0, 0, 1000, "Far")));
    EXPECT_EQ(Field("CamChannel"), 1);
    EXPECT_FALSE(preset->HandlePacket(Report(4, 2, 0, 0, 1000, "Other")));
    EXPECT_EQ(preset->OwnQuality(), QUALITY_CURRENT);
    EXPECT_TRUE(unit->Notices("name").empty());

    preset->put_CtrlMode(CM_CANON);
    EXPECT_TRUE(preset->HandlePacket(Report(3, 8, -500, 4500, 1000, "Far")));
    EXPECT_EQ(Field("CamChannel"), 8);
    EXPECT_EQ(Field("PanPos"), -500);
    EXPECT_EQ(Field("TiltPos"), 4500);
    EXPECT_EQ(Field("ZoomPos"), 1000);
    EXPECT_EQ(unit->Notices("name"), std::vector<std::string>{"name 19 3 Far"});
    EXPECT_TRUE(preset->IsDataValid());
    // A name the label rule refuses drops the report as well.
    EXPECT_TRUE(preset->HandlePacket(Report(3, 8, 0, 0, 1000, "Far!")));
    // The refused report had pan 0. Finding -500 still held shows that a report is taken whole or
    // not at all: a bad name at its end also keeps out the angles before it.
    EXPECT_EQ(Field("PanPos"), -500);
    EXPECT_TRUE(unit->sent.empty());
}

TEST_F(CamPresetTest, CapturingStoresTheNameAndCameraAndAsksTheUnit) {
    EXPECT_NE(preset->CapturePreset(2, u"Seventeen chars.."), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Too many characters.");
    EXPECT_NE(preset->CapturePreset(8, u"Door"), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Camera Channel out of range.");
    EXPECT_NE(preset->CapturePreset(2, u"Door!"), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid character(s).");
    EXPECT_NE(preset->CapturePreset(2, u"Πόρτα"), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid character(s).");
    // A zero would cut the name short of what was given.
    EXPECT_NE(preset->CapturePreset(2, platform::UString(u"Do\0or", 5)), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid character(s).");
    EXPECT_NE(preset->put_Name(u"Door!"), platform::com::S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid character(s).");
    EXPECT_TRUE(unit->sent.empty());

    ASSERT_EQ(preset->CapturePreset(2, u"Door"), platform::com::S_OK);
    ASSERT_EQ(unit->sent.size(), 1u);
    const Bytes& frame = unit->sent[0].frame;
    ASSERT_EQ(frame.size(), 12u + 5 * 4);
    // A capture is five words, the address and the name. It carries no pan, tilt or zoom, but the
    // camera is stored in the block at once, as the next check shows.
    EXPECT_EQ(Bytes(frame.begin() + 12, frame.end()),
              (Bytes{0, 3, 2, 19, 'D', 'o', 'o', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Field("CamChannel"), 2);
    EXPECT_TRUE(preset->OwnDirty());
    EXPECT_TRUE(preset->IsDataValid());

    unit->refuse = true;
    EXPECT_EQ(preset->CapturePreset(2, u"Door"), platform::com::makeErrorResult(1));
    EXPECT_EQ(LastErrorText(), "Could not capture preset.");
    EXPECT_EQ(preset->ExecutePreset(), platform::com::makeErrorResult(1));
    EXPECT_EQ(LastErrorText(), "Could not execute preset.");
    unit->refuse = false;
    ASSERT_EQ(preset->ExecutePreset(), platform::com::S_OK);
    EXPECT_EQ(unit->sent.back().packet->GetCommand(), kdp::cmd::CAMPRESET);
    EXPECT_EQ(unit->sent.back().priority, 2);
    // The preset's number is in the lower half of this word, not in the upper half as in the
    // packets that set or capture a preset.
    EXPECT_EQ(Bytes(unit->sent.back().frame.end() - 4, unit->sent.back().frame.end()),
              (Bytes{0, 0, 0, 3}));
}

TEST_F(CamPresetTest, ARenameFromTheClipboardTellsTheUnit) {
    ASSERT_EQ(preset->put_Name(u"Window"), platform::com::S_OK);
    ASSERT_EQ(preset->Copy(platform::com::VARIANT_FALSE, platform::com::VARIANT_TRUE),
              platform::com::S_OK);
    ASSERT_EQ(preset->put_Name(u"Door"), platform::com::S_OK);
    unit->Clear();
    // The put of another name makes the paste a real change, and the stub was cleared after it, so
    // the notice can only come from the paste. It reads group 19, preset 3, then the name.
    ASSERT_EQ(preset->Paste(platform::com::VARIANT_FALSE), platform::com::S_OK);
    platform::UString name;
    preset->get_Name(&name);
    EXPECT_EQ(name, u"Window");
    EXPECT_EQ(unit->Notices("name"), std::vector<std::string>{"name 19 3 Window"});
}

}  // namespace
}  // namespace blocks_test
