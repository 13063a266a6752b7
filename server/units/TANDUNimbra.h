#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "server/blocks/TANDUNimbraUsbIn.h"
#include "server/units/NimbraUnitSettings.h"
#include "server/units/TUnitModel.h"

// A Nimbra unit, the smallest model: six microphones on two pods of three, one line
// input, two outputs, a matrix, a telephone, a USB input that carries a desktop
// conferencing client's keys, USB out and a radio link to a remote control. The unit's
// own settings are the 252-byte record; its blocks reach it through IBlockUnit.
class CCOMTANDUNimbra
    : public TUnitModel<CCOMTANDUNimbra, TANDUServeLib::ITANDUNimbra,
                        TANDUServeLib::CLSID_TANDUNimbra, NimbraUnitSettings, 6, 1, 2> {
  public:
    using Model = TUnitModel<CCOMTANDUNimbra, TANDUServeLib::ITANDUNimbra,
                             TANDUServeLib::CLSID_TANDUNimbra, NimbraUnitSettings, 6, 1, 2>;
    static constexpr const char* kTypeName = "TANDUNimbraUnit";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUNimbra;
    static constexpr int kGateChannels = 9;
    static constexpr std::uint32_t kGateMask = 0xFFFFFFFF;
    // The output lookups name channels 1-3 although the unit has two outputs.
    static constexpr int kOutputChannels = 3;
    static constexpr bool kReportsMarkDirty = true;
    static constexpr bool kAecRefReportAlwaysChanges = true;
    static constexpr bool kVolumeReportRaisesNone = true;
    static constexpr bool kVolumeKeptWithoutReference = true;
    static constexpr const char* kInvalidRecordText = "Group:U Invalid Nimbra unit object";
    static void InitSettings(NimbraUnitSettings& s) { InitNimbraUnitSettings(s); }
    static bool IsValidSettings(const NimbraUnitSettings& s) {
        return IsValidNimbraUnitSettings(s);
    }
    static void SwapSettings(NimbraUnitSettings& s) { SwapNimbraUnitSettings(s); }

    // Without a factory the unit talks through its real protocol engine.
    explicit CCOMTANDUNimbra(EngineFactory factory = {});

    CCOMTANDUNimbraUsbIn* NimbraUsbIn();

    // ---- ITANDUUnitObj: what a Nimbra answers its own way ----
    HRESULT get_LastTime(UString* value) override;
    HRESULT put_PodType(std::int16_t index, TANDUServeLib::EPodType value) override;
    HRESULT put_TelcoMode(TANDUServeLib::ETelcoMode value) override;
    HRESULT put_RadioEnable(VariantBool value) override;
    HRESULT put_RadioStatsEnable(VariantBool value) override;
    HRESULT get_ChannelCount(EGroup group, std::int16_t* value) override;
    HRESULT get_TANDUNimbraUsbIn(std::int16_t channel,
                                 ComPtr<TANDUServeLib::ITANDUNimbraUsbIn>* value) override;

    // ---- members without a function on this model: nothing changes, nothing is sent,
    // and a getter leaves its out value as it was ----
    HRESULT get_MacAddress(UString*) override { return platform::com::S_OK; }
    HRESULT get_DHCP(VariantBool*) override { return platform::com::S_OK; }
    HRESULT put_DHCP(VariantBool) override { return platform::com::S_OK; }
    HRESULT get_IPAddr(UString*) override { return platform::com::S_OK; }
    HRESULT put_IPAddr(const UString&) override { return platform::com::S_OK; }
    HRESULT get_Subnet(UString*) override { return platform::com::S_OK; }
    HRESULT put_Subnet(const UString&) override { return platform::com::S_OK; }
    HRESULT get_Gateway(UString*) override { return platform::com::S_OK; }
    HRESULT put_Gateway(const UString&) override { return platform::com::S_OK; }
    HRESULT get_DNS(VariantBool*) override { return platform::com::S_OK; }
    HRESULT put_DNS(VariantBool) override { return platform::com::S_OK; }
    HRESULT get_DNSAddr(std::int16_t, UString*) override { return platform::com::S_OK; }
    HRESULT put_DNSAddr(std::int16_t, const UString&) override { return platform::com::S_OK; }
    HRESULT get_IPFilter(std::int16_t, UString*) override { return platform::com::S_OK; }
    HRESULT put_IPFilter(std::int16_t, const UString&) override { return platform::com::S_OK; }
    HRESULT get_TelnetUser(UString*) override { return platform::com::S_OK; }
    HRESULT get_TelnetPass(UString*) override { return platform::com::S_OK; }
    HRESULT PutTelnetUserPass(const UString&, const UString&) override {
        return platform::com::S_OK;
    }
    HRESULT get_TelnetPort(std::int32_t*) override { return platform::com::S_OK; }
    HRESULT put_TelnetPort(std::int32_t) override { return platform::com::S_OK; }
    HRESULT get_Time1(UString*) override { return platform::com::S_OK; }
    HRESULT put_Time1(const UString&) override { return platform::com::S_OK; }
    HRESULT get_Time2(UString*) override { return platform::com::S_OK; }
    HRESULT put_Time2(const UString&) override { return platform::com::S_OK; }
    HRESULT put_UsbBobPresent(VariantBool) override { return platform::com::S_OK; }
    HRESULT get_HeadsetPinout(TANDUServeLib::EHeadsetPinout*) override {
        return platform::com::S_OK;
    }
    HRESULT put_HeadsetPinout(TANDUServeLib::EHeadsetPinout) override {
        return platform::com::S_OK;
    }
    HRESULT get_HeadsetGainSpk(std::int16_t*) override { return platform::com::S_OK; }
    HRESULT put_HeadsetGainSpk(std::int16_t) override { return platform::com::S_OK; }
    HRESULT get_HeadsetGainMic(std::int16_t*) override { return platform::com::S_OK; }
    HRESULT put_HeadsetGainMic(std::int16_t) override { return platform::com::S_OK; }
    HRESULT get_HeadsetConf(TANDUServeLib::EHeadsetIndex*) override { return platform::com::S_OK; }
    HRESULT put_HeadsetConf(TANDUServeLib::EHeadsetIndex) override { return platform::com::S_OK; }
    HRESULT get_TELSET(std::int16_t*) override { return platform::com::S_OK; }
    HRESULT put_TELSET(std::int16_t) override { return platform::com::S_OK; }
    HRESULT get_CamTrackEnable(VariantBool*) override { return platform::com::S_OK; }
    HRESULT put_CamTrackEnable(VariantBool) override { return platform::com::S_OK; }
    HRESULT get_CamCtrlMode(TANDUServeLib::ECamCtrlMode*) override { return platform::com::S_OK; }
    HRESULT put_CamCtrlMode(TANDUServeLib::ECamCtrlMode) override { return platform::com::S_OK; }
    HRESULT get_CamPortBaud(std::int32_t*) override { return platform::com::S_OK; }
    HRESULT put_CamPortBaud(std::int32_t) override { return platform::com::S_OK; }
    HRESULT get_CamPortFlow(VariantBool*) override { return platform::com::S_OK; }
    HRESULT put_CamPortFlow(VariantBool) override { return platform::com::S_OK; }
    HRESULT get_SwitchTimeLag(std::int16_t*) override { return platform::com::S_OK; }
    HRESULT put_SwitchTimeLag(std::int16_t) override { return platform::com::S_OK; }
    HRESULT get_SilenceView(std::int16_t*) override { return platform::com::S_OK; }
    HRESULT put_SilenceView(std::int16_t) override { return platform::com::S_OK; }
    HRESULT get_TANDUPhoneBook(ComPtr<TANDUServeLib::ITANDUPhoneBook>*) override {
        return platform::com::S_OK;
    }
    HRESULT get_TANDUCamPreset(std::int16_t, ComPtr<TANDUServeLib::ITANDUCamPreset>*) override {
        return platform::com::S_OK;
    }
    HRESULT get_TANDUCamera(ComPtr<TANDUServeLib::ITANDUCamera>*) override {
        return platform::com::S_OK;
    }
    HRESULT get_TANDUUsbIn(std::int16_t, ComPtr<TANDUServeLib::ITANDUUsbIn>*) override {
        return platform::com::S_OK;
    }

    // ---- the model's hooks ----
    Child<CCOMTANDUNimbraUsbIn>& UsbInChild() { return usbIn_; }
    bool HandleModelReport(kdp::CKDPBinPacket& packet, EPropertyOrd& reported, int& changed,
                           int& received, bool& always, bool& tellLocator);
    void OnRecordReceived(bool changed);

    // ---- the base's operations ----
    void Init() override;
    void Shutdown() override;
    void SetDefaults() override;
    void SendProperty(EPropertyOrd ordinal) override { SendCommonProperty(ordinal); }
    void PasteFromClipboard(int rootDepth, int recurse, int parentType) override;
    void LoadFromDocument(int rootDepth, int recurse,
                          const std::shared_ptr<CMemObjCollection>& collection) override;

  protected:
    bool UploadProgressOnlyRises() const override { return true; }

  private:
    // The microphones of pod position 1 (1-3) or 2 (4-6) take the pod type.
    void ConfigurePod(int position, int type);
    static void ClearDirtyTree(CTANDUBaseObj& object);

    Child<CCOMTANDUNimbraUsbIn> usbIn_;
    // Off only while a received record is applied: a pod the unit reports keeps the
    // microphones' settings as the unit has them.
    bool podSideEffects_ = true;
};
