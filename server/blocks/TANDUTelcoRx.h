#pragma once

#include <cstdint>
#include <string>

#include "server/blocks/TChannelBlock.h"
#include "server/blocks/TelcoRxSettings.h"
#include "server/blocks/TelcoTexts.h"

// The telephone line of a unit (group 17, channel 1): the audio received from the line
// and the call itself (off hook, dialing, redial, speed dial, hook flash, ringer, call
// duration). Its settings are the TelcoRxSettings record; the off-hook byte is the
// line's state, never a setting, so documents and the clipboard neither store nor
// change it, and neither does a record applied while the unit is offline.
class CCOMTANDUTelcoRx : public TChannelMembers<CCOMTANDUTelcoRx, TANDUServeLib::ITANDUTelcoRx,
                                                TANDUServeLib::CLSID_TANDUTelcoRx> {
  public:
    static constexpr const char* kTypeName = "TANDUTelcoRx";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUTelcoRx;
    static constexpr std::uint32_t kGroup = 17;
    static constexpr std::size_t kDialChars = 44;
    static constexpr const char* kInvalidText = blocks::telco::kInvalidTelcoObject;
    // Dial, hook flash, redial, speed dial and the ringer test store nothing.
    static constexpr blocks::ChannelRoad kRoad{.eventAfterSend = true};
    static const blocks::PropertyTable& Properties();
    static std::span<const blocks::OwnCommand<CCOMTANDUTelcoRx>> OwnCommands();

    CCOMTANDUTelcoRx();

    // ---- ITANDUTelcoRx ----
    HRESULT get_AutoAnswer(EOnOffToggle* value) override { return GetRow(4, value); }
    HRESULT put_AutoAnswer(EOnOffToggle value) override { return PutRow(4, value); }
    HRESULT get_AutoDisconnect(TANDUServeLib::EAutoDiscType* value) override {
        return GetRow(5, value);
    }
    HRESULT put_AutoDisconnect(TANDUServeLib::EAutoDiscType value) override {
        return PutRow(5, value);
    }
    HRESULT get_HookLength(std::int16_t* value) override { return GetRow(6, value); }
    HRESULT put_HookLength(std::int16_t value) override { return PutRow(6, value); }
    HRESULT get_TelcoEnable(EOnOffToggle* value) override { return GetRow(7, value); }
    HRESULT put_TelcoEnable(EOnOffToggle value) override;
    HRESULT get_LastNumber(UString* value) override { return GetTextRow(8, value); }
    HRESULT get_RXBoostLevel(std::int16_t* value) override { return GetRow(9, value); }
    HRESULT put_RXBoostLevel(std::int16_t value) override { return PutRow(9, value); }
    HRESULT get_RXBoostEnable(EOnOffToggle* value) override { return GetRow(10, value); }
    HRESULT put_RXBoostEnable(EOnOffToggle value) override { return PutRow(10, value); }
    HRESULT get_RXReduction(EOnOffToggle* value) override { return GetRow(11, value); }
    HRESULT put_RXReduction(EOnOffToggle value) override { return PutRow(11, value); }
    HRESULT get_AutoAnswerRings(std::int16_t* value) override { return GetRow(12, value); }
    HRESULT put_AutoAnswerRings(std::int16_t value) override { return PutRow(12, value); }
    HRESULT get_RingerSel(std::int16_t* value) override { return GetRow(13, value); }
    HRESULT put_RingerSel(std::int16_t value) override { return PutRow(13, value); }
    HRESULT get_RingerLvl(float* value) override { return GetRow(14, value); }
    HRESULT put_RingerLvl(float value) override { return PutRow(14, value); }
    HRESULT get_LocalNumber(UString* value) override { return GetTextRow(15, value); }
    HRESULT put_LocalNumber(const UString& value) override;
    HRESULT get_Sonvexa(EOnOffToggle* value) override { return GetRow(16, value); }
    HRESULT put_Sonvexa(EOnOffToggle value) override { return PutRow(16, value); }
    HRESULT put_SpeedDial(std::int16_t index) override;
    HRESULT put_Dial(const UString& value) override;
    HRESULT HookFlash() override;
    HRESULT ReDial() override;
    HRESULT get_CallDuration(std::int32_t* value) override;
    HRESULT RingerTest() override;
    HRESULT get_RingCycle(TANDUServeLib::ERingCycle* value) override;
    HRESULT get_AudibleConnect(EOnOffToggle* value) override { return GetRow(28, value); }
    HRESULT put_AudibleConnect(EOnOffToggle value) override { return PutRow(28, value); }
    HRESULT get_LevelControl(EOnOffToggle* value) override { return GetRow(29, value); }
    HRESULT put_LevelControl(EOnOffToggle value) override { return PutRow(29, value); }
    HRESULT get_TEC(EOnOffToggle* value) override { return GetRow(31, value); }
    HRESULT put_TEC(EOnOffToggle value) override { return PutRow(31, value); }
    HRESULT get_RingerEn(EOnOffToggle* value) override { return GetRow(32, value); }
    HRESULT put_RingerEn(EOnOffToggle value) override { return PutRow(32, value); }
    HRESULT get_TNLP(EOnOffToggle* value) override { return GetRow(33, value); }
    HRESULT put_TNLP(EOnOffToggle value) override { return PutRow(33, value); }
    HRESULT get_DTMFLevel(float* value) override { return GetRow(34, value); }
    HRESULT put_DTMFLevel(float value) override;

    // ---- what the unit calls ----
    void SetChannel(int channel);
    std::string DialBuffer();
    int SpeedDialIndex();

    // ---- the base's operations ----
    bool IsDataValid() override;
    void SetDefaults() override;
    void PasteFromClipboard(int rootDepth, int recurse, int parentType) override;
    std::int32_t Serialize(int operation, int mode, std::uint8_t* buffer,
                           std::int32_t length) override;

  private:
    friend TChannelBlock;
    bool IsValidRecord(const std::uint8_t* record);
    bool SendRecordRequest();
    PacketPtr NewPropertyPacket(EPropertyOrd ordinal, bool& known);
    void PrepareRecord(std::uint8_t* record);
    void RecordReplaced(const std::string& oldLabel);
    bool TakeTelcoEnable(kdp::CKDPBinPacket& packet);
    bool TakeDialEcho(kdp::CKDPBinPacket& packet);
    bool TakeCallAction(kdp::CKDPBinPacket& packet);
    bool TakeRing(kdp::CKDPBinPacket& packet);
    bool TakeSpeedDial(kdp::CKDPBinPacket& packet);
    bool TakeCallDuration(kdp::CKDPBinPacket& packet);
    void HandleOffHook(bool changed);
    // The unit raises the block's change as well (call state its clients follow).
    void RaiseOnUnit(EPropertyOrd ordinal);
    static std::uint32_t Now();

    std::string dialBuffer_;
    int speedDial_ = 1;
    int ringCycle_ = 0;
    bool newCall_ = false;
    std::uint32_t callStart_ = 0;     // a millisecond tick; 0 while no call is timed
    std::uint8_t offHookBefore_ = 0;  // the held off-hook byte while a record comes in
};
