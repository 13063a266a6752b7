#pragma once

#include <cstdint>

#include "server/blocks/FilterChildren.h"
#include "server/blocks/MicSettings.h"
#include "server/blocks/TChannelBlock.h"

// One microphone channel of a unit, with its three equaliser filters (nodes 1-3).
// Its settings are the MicSettings record; the model's ranges for it bound every put.
class CCOMTANDUMIC : public TChannelMembers<CCOMTANDUMIC, TANDUServeLib::ITANDUMic,
                                            TANDUServeLib::CLSID_TANDUMic> {
  public:
    static constexpr const char* kTypeName = "TANDUMic";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUMIC;
    static constexpr std::uint32_t kGroup = blocks::kGroupMics;
    static constexpr int kFilterCount = 3;
    static constexpr const char* kInvalidText = blocks::kInvalidMicObject;
    // Every PUTGET reply sets the quality.
    static const blocks::PropertyTable& Properties();
    static std::span<const blocks::OwnCommand<CCOMTANDUMIC>> OwnCommands();

    CCOMTANDUMIC();

    // ---- ITANDUChannel, ITANDUChannelDragDrop ----
    HRESULT get_Manufacturer(UString* value) override { return GetTextRow(6, value); }
    HRESULT put_Manufacturer(const UString& value) override { return PutTextRow(6, value); }
    HRESULT get_Model(UString* value) override { return GetTextRow(7, value); }
    HRESULT put_Model(const UString& value) override { return PutTextRow(7, value); }

    // ---- ITANDUMic: every number member is a row of the table ----
    HRESULT get_DeviceType(std::int16_t* value) override { return GetRow(10, value); }
    HRESULT put_DeviceType(std::int16_t value) override { return PutRow(10, value); }
    HRESULT get_AGC(EOnOffToggle* value) override { return GetRow(11, value); }
    HRESULT put_AGC(EOnOffToggle value) override { return PutRow(11, value); }
    HRESULT get_AEC(EOnOffToggle* value) override { return GetRow(12, value); }
    HRESULT put_AEC(EOnOffToggle value) override { return PutRow(12, value); }
    HRESULT get_NCSel(EOnOffToggle* value) override { return GetRow(13, value); }
    HRESULT put_NCSel(EOnOffToggle value) override { return PutRow(13, value); }
    HRESULT get_CameraPreset(std::int16_t* value) override { return GetRow(14, value); }
    HRESULT put_CameraPreset(std::int16_t value) override { return PutRow(14, value); }
    HRESULT get_PhantomPower(EOnOffToggle* value) override { return GetRow(15, value); }
    HRESULT put_PhantomPower(EOnOffToggle value) override { return PutRow(15, value); }
    HRESULT get_CoarseGain(TANDUServeLib::ECoarseGain* value) override { return GetRow(16, value); }
    HRESULT put_CoarseGain(TANDUServeLib::ECoarseGain value) override { return PutRow(16, value); }
    HRESULT get_GatingMode(TANDUServeLib::EAutoManual* value) override { return GetRow(17, value); }
    HRESULT put_GatingMode(TANDUServeLib::EAutoManual value) override { return PutRow(17, value); }
    HRESULT get_NC(std::int16_t* value) override { return GetRow(18, value); }
    HRESULT put_NC(std::int16_t value) override { return PutRow(18, value); }
    HRESULT get_SpeechLift(EOnOffToggle* value) override { return GetRow(19, value); }
    HRESULT put_SpeechLift(EOnOffToggle value) override { return PutRow(19, value); }
    HRESULT get_GateThreshold(std::int16_t* value) override { return GetRow(20, value); }
    HRESULT put_GateThreshold(std::int16_t value) override { return PutRow(20, value); }
    HRESULT get_GetFilter(std::int16_t node, ComPtr<TANDUServeLib::ITANDUFilter>* value) override;
    HRESULT get_HoldTime(float* value) override { return GetRow(22, value); }
    HRESULT put_HoldTime(float value) override { return PutRow(22, value); }
    HRESULT get_SpeechLevel(std::int16_t* value) override { return GetRow(23, value); }
    HRESULT put_SpeechLevel(std::int16_t value) override { return PutRow(23, value); }
    HRESULT get_OffAttenuation(float* value) override { return GetRow(24, value); }
    HRESULT put_OffAttenuation(float value) override { return PutRow(24, value); }
    HRESULT get_DecayRate(TANDUServeLib::ERate* value) override { return GetRow(25, value); }
    HRESULT put_DecayRate(TANDUServeLib::ERate value) override { return PutRow(25, value); }
    HRESULT get_ChairmanMic(EOnOffToggle* value) override { return GetRow(26, value); }
    HRESULT put_ChairmanMic(EOnOffToggle value) override { return PutRow(26, value); }
    HRESULT get_NLP(TANDUServeLib::ENLPType* value) override { return GetRow(27, value); }
    HRESULT put_NLP(TANDUServeLib::ENLPType value) override { return PutRow(27, value); }
    HRESULT get_NumFilters(std::int16_t* value) override;
    HRESULT get_PAAdapt(EOnOffToggle* value) override { return GetRow(29, value); }
    HRESULT put_PAAdapt(EOnOffToggle value) override { return PutRow(29, value); }
    HRESULT get_PushToTalk(std::int16_t* value) override { return GetRow(30, value); }
    HRESULT put_PushToTalk(std::int16_t value) override { return PutRow(30, value); }
    HRESULT get_PushToTalkThreshold(std::int16_t* value) override { return GetRow(31, value); }
    HRESULT put_PushToTalkThreshold(std::int16_t value) override { return PutRow(31, value); }
    HRESULT get_AdaptiveAmbient(EOnOffToggle* value) override { return GetRow(32, value); }
    HRESULT put_AdaptiveAmbient(EOnOffToggle value) override { return PutRow(32, value); }
    HRESULT get_AmbientLevel(float* value) override { return GetRow(33, value); }
    HRESULT put_AmbientLevel(float value) override { return PutRow(33, value); }
    HRESULT DefaultMic() override;

    // ---- what the unit calls ----
    void SetChannel(int channel);
    PacketPtr BuildPutGetPacket();
    std::uint8_t GetMuteValue();
    void SetMuteFromUnit(int value);
    void SetOnPod(bool flag);
    bool IsOnPod();
    void ResetFilterModes();
    CCOMTANDUFilter* Filter(int node);

    // ---- the base's operations ----
    void Init() override;
    void Shutdown() override;
    void SetDefaults() override;
    void SetQuality(EQuality quality, int tellParent) override;

  private:
    friend TChannelBlock;
    PacketPtr NewPropertyPacket(EPropertyOrd ordinal, bool& known);
    // The filter records after the mic's own in a PUTGET reply.
    void TakeRecordExtra(const kdp::CKDPBinPacket& packet);
    // After a record came from the unit, a document or the clipboard.
    void RecordReplaced(const std::string& oldLabel);
    void RecordReplacedByDocument(const std::string& oldLabel);
    bool TakeMute(kdp::CKDPBinPacket& packet);

    std::uint8_t onPod_ = 0;
    blocks::FilterChildren<kFilterCount> filters_;
};
