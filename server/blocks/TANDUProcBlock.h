#pragma once

#include <cstdint>

#include "server/blocks/FilterChildren.h"
#include "server/blocks/ProcBlockSettings.h"
#include "server/blocks/TChannelBlock.h"

// One processing channel (A, B or C) of a Q45 (group 5): gain and mute, a compressor,
// a four-node equaliser (its filters, nodes 1-4) and a volume-button assignment. Its
// PUTGET data block is its record followed by the four filter records.
class CCOMTANDUProcBlock
    : public TChannelMembers<CCOMTANDUProcBlock, TANDUServeLib::ITANDUProcBlock,
                             TANDUServeLib::CLSID_TANDUProcBlock> {
  public:
    static constexpr const char* kTypeName = "Processing Block";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUProcBlock;
    static constexpr std::uint32_t kGroup = 5;
    static constexpr int kFilterCount = 4;
    // The record and the four filter records: 90 bytes.
    static constexpr std::size_t kPutGetDataSize =
        kProcBlockSettingsSize + kFilterCount * kFilterSettingsSize;
    // The code of a Ramp whose packet was not taken.
    static constexpr unsigned kSendFailedCode = 9;
    static constexpr const char* kInvalidText = blocks::kInvalidProcBlockObject;
    static const rows::PropertyTable& Properties();
    static std::span<const blocks::OwnCommand<CCOMTANDUProcBlock>> OwnCommands();

    CCOMTANDUProcBlock();

    // ---- ITANDUProcBlock ----
    HRESULT get_NumFilters(std::int16_t* value) override;
    HRESULT get_GetFilter(std::int16_t node, ComPtr<TANDUServeLib::ITANDUFilter>* value) override;
    HRESULT Ramp(std::int16_t rate, std::int16_t target) override;
    HRESULT get_VolumeButton(std::int16_t* value) override;
    HRESULT put_VolumeButton(std::int16_t value) override;

    // ---- what the unit calls ----
    void SetChannel(int channel);
    // A gain in dB the unit set (its volume): stored and raised, never sent.
    void SetGainFromUnit(float gain);
    PacketPtr BuildPutGetPacket();
    bool EnableMeter(int type, bool send = true);
    bool DisableMeter(int type, bool send = true);
    CCOMTANDUFilter* Filter(int node);
    // The quality on the block and, unless it waits to send its own settings on
    // connecting and the quality is not current, on its filters.
    void SetQualityAll(EQuality quality);

    // ---- the base's operations ----
    void Init() override;
    void Shutdown() override;
    void SetDefaults() override;

  private:
    friend TChannelBlock;
    PacketPtr NewPropertyPacket(EPropertyOrd ordinal, bool& known);
    PacketPtr NewCompressPacket();
    void SetRoadQuality(EQuality quality) { SetQualityAll(quality); }
    // The filter records after the block's own in a PUTGET reply.
    void TakeRecordExtra(const kdp::CKDPBinPacket& packet);
    bool TakeCompress(kdp::CKDPBinPacket& packet);
    bool TakeVolumeButton(kdp::CKDPBinPacket& packet);

    std::int16_t volumeButton_ = 0;
    blocks::FilterChildren<kFilterCount> filters_;
};
