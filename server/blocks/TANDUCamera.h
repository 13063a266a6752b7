#pragma once

#include <cstdint>

#include "server/blocks/BlockUnit.h"
#include "server/blocks/CameraRanges.h"
#include "server/model/TTANDUBaseObj.h"

// The pan-tilt-zoom camera a Q47 drives through its camera port (group 19, the camera
// channel as address). It holds no settings record: the angles are the camera's
// current position as last set or reported, documents keep only the channel, and its
// data is always current.
class CCOMTANDUCamera : public TTANDUBaseObj<CCOMTANDUCamera, TANDUServeLib::ITANDUCamera,
                                             TANDUServeLib::CLSID_TANDUCamera> {
  public:
    static constexpr const char* kTypeName = "TANDUCamera";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUCamera;
    static constexpr std::uint32_t kGroup = 19;

    using ECamMoveMode = TANDUServeLib::ECamMoveMode;

    // ---- ITANDUCamera ----
    HRESULT CamMove(ECamMoveMode moveMode) override;
    HRESULT PingCam() override;
    HRESULT get_LastCamMove(ECamMoveMode* value) override;
    HRESULT get_PanPos(float* value) override;
    HRESULT put_PanPos(float value) override;
    HRESULT get_TiltPos(float* value) override;
    HRESULT put_TiltPos(float value) override;
    HRESULT get_ZoomPos(float* value) override;
    HRESULT put_ZoomPos(float value) override;
    HRESULT get_MaxChannel(std::int16_t* value) override;
    HRESULT get_Channel(std::int16_t* value) override;
    HRESULT put_Channel(std::int16_t value) override;
    HRESULT ExecutePreset(std::int16_t index) override;

    // ---- what the unit calls ----
    void SetCamChannel(int channel);
    // Stores the unit's control mode (0 or 1; others are ignored) and brings the
    // angles into its ranges.
    void SetCtrlMode(int mode);
    int CtrlMode();

    // ---- the base's operations ----
    void Init() override;
    bool IsDataValid() override;
    void SetDefaults() override;
    void RequestFromUnit(int flag) override;
    bool HandlePacket(const PacketPtr& packet) override;
    void SendProperty(EPropertyOrd ordinal) override;
    bool SendPacket(const PacketPtr& packet, int priority) override;
    std::int32_t PrioritizePending(int reserved1, int reserved2, int group, int channel, int subKey,
                                   int mark) override;
    using TTANDUBaseObj::PrioritizePending;
    void SetQuality(EQuality quality, int tellParent) override;
    void OnChildQualityChanged(EQuality quality) override;
    EQuality RecalcQuality() override;
    void FireQualityChanged(EQuality quality) override;
    std::int32_t Serialize(int operation, int mode, std::uint8_t* buffer,
                           std::int32_t length) override;

  private:
    HRESULT GetAngle(const float& angle, float* value);
    HRESULT PutAngle(EPropertyOrd ordinal, float& angle, float value,
                     const rows::ValueRule blocks::CameraRanges::*range);
    // Limits the angles to the current mode's ranges; true (and DataChanged(PRP_ALL)
    // raised) when any moved.
    bool ClampAngles();
    void KeepCurrent();
    const blocks::CameraRanges& Ranges();

    int camChannel_ = 1;
    int maxChannel_ = 7;
    int lastMove_ = TANDUServeLib::CM_STOP;
    float pan_ = 0;
    float tilt_ = 0;
    float zoom_ = 0;
    int ctrlMode_ = TANDUServeLib::CM_SONY;
    bool keepingCurrent_ = false;
};
