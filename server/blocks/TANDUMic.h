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
    static const rows::PropertyTable& Properties();
    static std::span<const blocks::OwnCommand<CCOMTANDUMIC>> OwnCommands();

    CCOMTANDUMIC();

    // ---- ITANDUMic beyond its rows ----
    HRESULT get_GetFilter(std::int16_t node, ComPtr<TANDUServeLib::ITANDUFilter>* value) override;
    HRESULT get_NumFilters(std::int16_t* value) override;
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
