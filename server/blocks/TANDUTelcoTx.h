#pragma once

#include <cstdint>
#include <string>

#include "server/blocks/MeterUsage.h"
#include "server/blocks/TTANDUBlock.h"
#include "server/blocks/TelcoTxSettings.h"

// What a unit sends into the telephone line (group 16, channel 1): gain, mute and NOM,
// with an input and a post-gain meter. Its settings are the TelcoTxSettings record.
class CCOMTANDUTelcoTx : public TTANDUBlock<CCOMTANDUTelcoTx, TANDUServeLib::ITANDUTelcoTx,
                                            TANDUServeLib::CLSID_TANDUTelcoTx> {
  public:
    static constexpr const char* kTypeName = "TANDUTelcoTx";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUTelcoTx;
    static constexpr std::uint32_t kGroup = 16;
    // Empty PUTGET replies asked again in a row before the block gives up on them.
    static constexpr int kMaxEmptyReplies = 3;
    static const blocks::PropertyTable& Properties();

    using EOnOffToggle = TANDUServeLib::EOnOffToggle;
    using EMeterType = TANDUServeLib::EMeterType;
    using UString = platform::UString;

    // ---- ITANDUTelcoTx ----
    HRESULT get_Name(UString* value) override { return GetTextRow(1, value); }
    HRESULT put_Name(const UString& value) override { return PutTextRow(1, value); }
    HRESULT get_Channel(std::int16_t* value) override;
    HRESULT get_Gain(float* value) override { return GetRow(4, value); }
    HRESULT put_Gain(float value) override { return PutRow(4, value); }
    HRESULT get_MeterStatus(EMeterType type, EOnOffToggle* value) override;
    HRESULT put_MeterStatus(EMeterType type, EOnOffToggle value) override;
    HRESULT get_NOM(std::int16_t* value) override { return GetRow(16, value); }
    HRESULT put_NOM(std::int16_t value) override { return PutRow(16, value); }
    HRESULT get_Mute(EOnOffToggle* value) override { return GetRow(30, value); }
    HRESULT put_Mute(EOnOffToggle value) override { return PutRow(30, value); }

    // ---- what the unit calls ----
    void SetChannel(int channel);
    int Channel();
    void SetUnitType(int objectType);
    PacketPtr BuildPutGetPacket();
    int MeterUsageCount();

    // ---- the base's operations ----
    bool IsDataValid() override;
    void SetDefaults() override;
    void FireDataChanged(EPropertyOrd ordinal, int direct) override;
    using TTANDUBlock::FireDataChanged;
    void PasteFromClipboard(int rootDepth, int recurse, int parentType) override;
    void LoadFromDocument(int rootDepth, int recurse,
                          const std::shared_ptr<CMemObjCollection>& collection) override;
    void RequestFromUnit(int ordinal) override;
    bool HandlePacket(const PacketPtr& packet) override;
    void SendProperty(EPropertyOrd ordinal) override;
    bool SendPacket(const PacketPtr& packet, int priority) override;
    std::int32_t PrioritizePending(int reserved1, int reserved2, int group, int channel, int subKey,
                                   int mark) override;
    using TTANDUBlock::PrioritizePending;

  protected:
    std::uint8_t DeviceType() override { return blocks::DeviceTypeOfUnit(unitType_); }

  private:
    void HandlePutGet(const kdp::CKDPBinPacket& packet);
    std::string Label();
    void TellUnitOfLabel(const std::string& oldLabel);

    int channel_ = 0;
    int unitType_ = 0;
    blocks::MeterUsage meters_{TANDUServeLib::MT_INPUT, TANDUServeLib::MT_POSTGAIN};
    int emptyReplies_ = 0;
    bool askingAgain_ = false;
};
