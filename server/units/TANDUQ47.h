#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "server/blocks/TANDUCamPreset.h"
#include "server/blocks/TANDUCamera.h"
#include "server/blocks/TANDUPhoneBook.h"
#include "server/blocks/TANDUUsbIn.h"
#include "server/units/Q47UnitSettings.h"
#include "server/units/TUnitModel.h"

// A Q47 unit: nine microphones, two line inputs, three outputs, a telephone, USB in and
// out, a matrix, a phone book, a camera and ten camera presets. The unit's own settings
// are the 363-byte record; its blocks reach it through IBlockUnit.
class CCOMTANDUQ47 : public TUnitModel<CCOMTANDUQ47, TANDUServeLib::ITANDUQ47,
                                       TANDUServeLib::CLSID_TANDUQ47, Q47UnitSettings, 9, 2, 3> {
  public:
    using Model = TUnitModel<CCOMTANDUQ47, TANDUServeLib::ITANDUQ47, TANDUServeLib::CLSID_TANDUQ47,
                             Q47UnitSettings, 9, 2, 3>;
    static constexpr const char* kTypeName = "TANDUUnit";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUQ47;
    static constexpr int kCamPresets = 10;
    static constexpr int kGateChannels = kMics;
    static constexpr std::uint32_t kGateMask = 0xFFFF;
    static constexpr int kOutputChannels = kOutputs;
    static constexpr bool kReportsMarkDirty = false;
    static constexpr bool kAecRefReportAlwaysChanges = false;
    static constexpr bool kVolumeReportRaisesNone = false;
    static constexpr bool kVolumeKeptWithoutReference = false;
    static constexpr const char* kInvalidRecordText = "Group:U Invalid TANDU unit object";
    static void InitSettings(Q47UnitSettings& s) { InitQ47UnitSettings(s); }
    static bool IsValidSettings(const Q47UnitSettings& s) { return IsValidQ47UnitSettings(s); }
    static void SwapSettings(Q47UnitSettings& s) { SwapQ47UnitSettings(s); }

    // Without a factory the unit talks through its real protocol engine.
    explicit CCOMTANDUQ47(EngineFactory factory = {});

    // ---- ITANDUUnitObj: what a Q47 adds to the models' common members ----
    HRESULT get_MacAddress(UString* value) override;

    // ---- network ----
    HRESULT get_DHCP(VariantBool* value) override;
    HRESULT put_DHCP(VariantBool value) override;
    HRESULT get_IPAddr(UString* value) override;
    HRESULT put_IPAddr(const UString& value) override;
    HRESULT get_Subnet(UString* value) override;
    HRESULT put_Subnet(const UString& value) override;
    HRESULT get_Gateway(UString* value) override;
    HRESULT put_Gateway(const UString& value) override;
    HRESULT get_DNS(VariantBool* value) override;
    HRESULT put_DNS(VariantBool value) override;
    HRESULT get_DNSAddr(std::int16_t index, UString* value) override;
    HRESULT put_DNSAddr(std::int16_t index, const UString& value) override;
    HRESULT get_IPFilter(std::int16_t index, UString* value) override;
    HRESULT put_IPFilter(std::int16_t index, const UString& value) override;
    HRESULT get_TelnetUser(UString* value) override;
    HRESULT get_TelnetPass(UString* value) override;
    HRESULT PutTelnetUserPass(const UString& user, const UString& password) override;
    HRESULT get_TelnetPort(std::int32_t* value) override;
    HRESULT put_TelnetPort(std::int32_t value) override;

    // ---- time ----
    HRESULT get_Time1(UString* value) override;
    HRESULT put_Time1(const UString& value) override;
    HRESULT get_Time2(UString* value) override;
    HRESULT put_Time2(const UString& value) override;
    HRESULT get_LastTime(UString* value) override;

    // ---- audio, telephone, radio ----
    HRESULT put_UsbBobPresent(VariantBool value) override;
    HRESULT put_PodType(std::int16_t index, TANDUServeLib::EPodType value) override;
    HRESULT put_TelcoMode(TANDUServeLib::ETelcoMode value) override;
    HRESULT get_HeadsetPinout(TANDUServeLib::EHeadsetPinout* value) override;
    HRESULT put_HeadsetPinout(TANDUServeLib::EHeadsetPinout value) override;
    HRESULT get_HeadsetGainSpk(std::int16_t* value) override;
    HRESULT put_HeadsetGainSpk(std::int16_t value) override;
    HRESULT get_HeadsetGainMic(std::int16_t* value) override;
    HRESULT put_HeadsetGainMic(std::int16_t value) override;
    HRESULT get_HeadsetConf(TANDUServeLib::EHeadsetIndex* value) override;
    HRESULT put_HeadsetConf(TANDUServeLib::EHeadsetIndex value) override;
    HRESULT get_TELSET(std::int16_t* value) override;
    HRESULT put_TELSET(std::int16_t value) override;
    HRESULT put_RadioEnable(VariantBool value) override;
    HRESULT put_RadioStatsEnable(VariantBool value) override;

    // ---- camera ----
    HRESULT get_CamTrackEnable(VariantBool* value) override;
    HRESULT put_CamTrackEnable(VariantBool value) override;
    HRESULT get_CamCtrlMode(TANDUServeLib::ECamCtrlMode* value) override;
    HRESULT put_CamCtrlMode(TANDUServeLib::ECamCtrlMode value) override;
    HRESULT get_CamPortBaud(std::int32_t* value) override;
    HRESULT put_CamPortBaud(std::int32_t value) override;
    HRESULT get_CamPortFlow(VariantBool* value) override;
    HRESULT put_CamPortFlow(VariantBool value) override;
    HRESULT get_SwitchTimeLag(std::int16_t* value) override;
    HRESULT put_SwitchTimeLag(std::int16_t value) override;
    HRESULT get_SilenceView(std::int16_t* value) override;
    HRESULT put_SilenceView(std::int16_t value) override;

    // ---- children ----
    HRESULT get_ChannelCount(EGroup group, std::int16_t* value) override;
    HRESULT get_TANDUPhoneBook(ComPtr<TANDUServeLib::ITANDUPhoneBook>* value) override;
    HRESULT get_TANDUCamPreset(std::int16_t channel,
                               ComPtr<TANDUServeLib::ITANDUCamPreset>* value) override;
    HRESULT get_TANDUCamera(ComPtr<TANDUServeLib::ITANDUCamera>* value) override;
    HRESULT get_TANDUUsbIn(std::int16_t channel,
                           ComPtr<TANDUServeLib::ITANDUUsbIn>* value) override;
    HRESULT get_TANDUNimbraUsbIn(std::int16_t, ComPtr<TANDUServeLib::ITANDUNimbraUsbIn>*) override {
        return platform::com::S_OK;
    }

    // ---- the model's hooks ----
    Child<CCOMTANDUUsbIn>& UsbInChild() { return usbIn_; }
    bool HandleModelReport(kdp::CKDPBinPacket& packet, EPropertyOrd& reported, int& changed,
                           int& received, bool& always, bool& tellLocator);
    void OnRecordReceived(bool changed);
    void OnLocatorNews() { TellLocatorOfUnit(); }

    // ---- the base's operations ----
    void Init() override;
    void Shutdown() override;
    void SetDefaults() override;
    void SendProperty(EPropertyOrd ordinal) override;
    void PasteFromClipboard(int rootDepth, int recurse, int parentType) override;
    void LoadFromDocument(int rootDepth, int recurse,
                          const std::shared_ptr<CMemObjCollection>& collection) override;

  private:
    HRESULT PutAddress(EPropertyOrd ordinal, std::size_t offset, const UString& value, bool mask);
    HRESULT GetAddress(std::size_t offset, UString* value);
    HRESULT PutHeadsetGain(std::size_t offset, std::int16_t value);
    void ConfigurePod(int pod, int type);
    void TellLocatorOfUnit();

    Child<CCOMTANDUPhoneBook> phoneBook_;
    Child<CCOMTANDUUsbIn> usbIn_;
    std::array<Child<CCOMTANDUCamPreset>, kCamPresets> camPresets_;
    Child<CCOMTANDUCamera> camera_;
};
