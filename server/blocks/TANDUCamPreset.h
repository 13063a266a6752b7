#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "server/blocks/CamPresetSettings.h"
#include "server/blocks/CameraRanges.h"
#include "server/blocks/TTANDUBlock.h"

// One of the ten camera presets of a Q47 (group 19, the preset number as address): a
// name, the camera it applies to and that camera's pan, tilt and zoom. The unit's
// camera control mode bounds every value, in the setters and in the record check
// alike; the preset travels whole as CAMPRESETSET2.
class CCOMTANDUCamPreset : public TANDUServeLib::ITANDUCamPreset::RowMembers<
                               TTANDUBlock<CCOMTANDUCamPreset, TANDUServeLib::ITANDUCamPreset,
                                           TANDUServeLib::CLSID_TANDUCamPreset>> {
  public:
    static constexpr const char* kTypeName = "TANDUCamPreset";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUCamPreset;
    static constexpr std::uint32_t kGroup = 19;
    static const rows::PropertyTable& Properties();

    using ECamCtrlMode = TANDUServeLib::ECamCtrlMode;
    using UString = platform::UString;

    // ---- ITANDUCamPreset ----
    HRESULT get_Channel(std::int16_t* value) override;
    HRESULT put_TiltPos(float value) override {
        return PutRow(Dispid::TiltPos, value, Ranges().tilt);
    }
    HRESULT put_ZoomPos(float value) override {
        return PutRow(Dispid::ZoomPos, value, Ranges().zoom);
    }
    HRESULT get_CtrlMode(ECamCtrlMode* value) override;
    HRESULT put_CtrlMode(ECamCtrlMode value) override;
    HRESULT put_CamChannel(std::int16_t value) override {
        return PutRow(Dispid::CamChannel, value, Ranges().channel);
    }
    HRESULT ExecutePreset() override;
    HRESULT CapturePreset(std::int16_t cameraNo, const UString& name) override;

    // ---- what the unit calls ----
    void SetPresetChannel(int number);
    int PresetChannel();
    // The preset as the unit takes it: CAMPRESETSET2 with its seven words.
    PacketPtr BuildPresetPacket();

    // ---- the base's operations ----
    bool IsDataValid() override;
    void SetDefaults() override;
    void PasteFromClipboard(int rootDepth, int recurse, int parentType) override;
    void LoadFromDocument(int rootDepth, int recurse,
                          const std::shared_ptr<CMemObjCollection>& collection) override;
    void RequestFromUnit(int flag) override;
    bool HandlePacket(const PacketPtr& packet) override;
    void SendProperty(EPropertyOrd ordinal) override;
    bool SendPacket(const PacketPtr& packet, int priority) override;
    std::int32_t PrioritizePending(int reserved1, int reserved2, int group, int channel, int subKey,
                                   int mark) override;
    using TTANDUBlock::PrioritizePending;

  protected:
    std::int32_t SerializeExtra(int operation, int mode, std::uint8_t*& cursor,
                                std::int32_t& remaining) override;

  private:
    // The ranges of the control mode (those of CM_SONY while the mode is none).
    const blocks::CameraRanges& Ranges();
    std::string Name();
    void TellUnitOfName(const std::string& oldName);

    int presetNumber_ = 0;
    int ctrlMode_ = TANDUServeLib::CM_SONY;
};
