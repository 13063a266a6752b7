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
    // Dial, hook flash, redial, speed dial and the ringer test store nothing; a meter
    // type the block lacks is named as such.
    static constexpr blocks::ChannelRoad kRoad{.eventAfterSend = true, .meterTypeFirst = true};
    static const rows::PropertyTable& Properties();
    static std::span<const blocks::OwnCommand<CCOMTANDUTelcoRx>> OwnCommands();

    CCOMTANDUTelcoRx();

    // ---- ITANDUTelcoRx ----
    HRESULT put_TelcoEnable(EOnOffToggle value) override;
    HRESULT put_LocalNumber(const UString& value) override;
    HRESULT put_SpeedDial(std::int16_t index) override;
    HRESULT put_Dial(const UString& value) override;
    HRESULT HookFlash() override;
    HRESULT ReDial() override;
    HRESULT get_CallDuration(std::int32_t* value) override;
    HRESULT RingerTest() override;
    HRESULT get_RingCycle(TANDUServeLib::ERingCycle* value) override;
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
