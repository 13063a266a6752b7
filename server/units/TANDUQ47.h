#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/com/ComObject.h"
#include "server/blocks/BlockUnit.h"
#include "server/blocks/TANDUCamPreset.h"
#include "server/blocks/TANDUCamera.h"
#include "server/blocks/TANDUInput.h"
#include "server/blocks/TANDUMatrix.h"
#include "server/blocks/TANDUMic.h"
#include "server/blocks/TANDUOutput.h"
#include "server/blocks/TANDUPhoneBook.h"
#include "server/blocks/TANDUTelcoRx.h"
#include "server/blocks/TANDUTelcoTx.h"
#include "server/blocks/TANDUUsbIn.h"
#include "server/blocks/TANDUUsbOut.h"
#include "server/model/TTANDUUnitObj.h"
#include "server/units/Q47UnitSettings.h"

// A Q47 unit: nine microphones, two line inputs, three outputs, a telephone, USB in and
// out, a matrix, a phone book, a camera and ten camera presets. The unit's own settings
// are the 363-byte record; its blocks reach it through IBlockUnit.
class CCOMTANDUQ47
    : public TTANDUUnitObj<CCOMTANDUQ47, TANDUServeLib::ITANDUQ47, TANDUServeLib::CLSID_TANDUQ47>,
      public IBlockUnit {
  public:
    static constexpr const char* kTypeName = "TANDUUnit";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUQ47;
    static constexpr int kMics = 9;
    static constexpr int kInputs = 2;
    static constexpr int kOutputs = 3;
    static constexpr int kCamPresets = 10;
    static constexpr std::uint32_t kUnitGroup = TANDUServeLib::GRP_UNIT;
    static constexpr int kInvalidRecord = -110;

    using UString = platform::UString;
    using EGroup = TANDUServeLib::EGroup;
    using EOnOffToggle = TANDUServeLib::EOnOffToggle;
    template <class B>
    using Child = ComPtr<platform::com::ComObject<B>>;

    // Without a factory the unit talks through its real protocol engine.
    explicit CCOMTANDUQ47(EngineFactory factory = {});

    // ---- the record, for the unit's own operations and tests ----
    Q47UnitSettings Settings();
    float VolumeValue();
    CCOMTANDUMIC* Mic(int channel);
    CCOMTANDUOutput* Output(int channel);
    CCOMTANDUTelcoRx* TelcoRx();

    // ---- ITANDUUnitObj: identity and texts ----
    HRESULT get_Name(UString* value) override;
    HRESULT put_Name(const UString& value) override;
    HRESULT get_UnitID(UString* value) override;
    HRESULT get_Version(UString* value) override;
    HRESULT get_Company(UString* value) override;
    HRESULT put_Company(const UString& value) override;
    HRESULT get_Location(UString* value) override;
    HRESULT put_Location(const UString& value) override;
    HRESULT get_Room(UString* value) override;
    HRESULT put_Room(const UString& value) override;
    HRESULT get_HostDSPVer(UString* value) override;
    HRESULT get_SatDSPVer(UString* value) override;
    HRESULT get_FPGAVer(UString* value) override;
    HRESULT get_UnitFlags(std::int32_t* value) override;
    HRESULT put_UnitFlags(std::int32_t value) override;
    HRESULT get_MacAddress(UString* value) override;

    // ---- serial port and reporting ----
    HRESULT get_BaudRate(std::int32_t* value) override;
    HRESULT put_BaudRate(std::int32_t value) override;
    HRESULT get_FlowControl(VariantBool* value) override;
    HRESULT put_FlowControl(VariantBool value) override;
    HRESULT get_ReportRate(std::int16_t* value) override;
    HRESULT put_ReportRate(std::int16_t value) override;
    HRESULT get_GateReport(VariantBool* value) override;
    HRESULT put_GateReport(VariantBool value) override;
    HRESULT get_GateStatus(std::int16_t index, VariantBool* value) override;
    HRESULT put_LastReportRate(std::int16_t value) override;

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
    HRESULT get_Daylight(VariantBool* value) override;
    HRESULT put_Daylight(VariantBool value) override;
    HRESULT get_TimeZone(std::int32_t* value) override;
    HRESULT put_TimeZone(std::int32_t value) override;
    HRESULT get_LastTime(UString* value) override;
    HRESULT get_TimeZoneName(UString* value) override;
    HRESULT put_TimeZoneName(const UString& value) override;
    HRESULT get_LogMask(std::int32_t* value) override;
    HRESULT put_LogMask(std::int32_t value) override;

    // ---- region, audio, telephone, radio ----
    HRESULT get_Country(TANDUServeLib::ECountry* value) override;
    HRESULT put_Country(TANDUServeLib::ECountry value) override;
    HRESULT put_Mute(EOnOffToggle value) override;
    HRESULT get_Gain(std::int16_t channel, EGroup group, float* value) override;
    HRESULT put_Gain(std::int16_t channel, EGroup group, float value) override;
    HRESULT get_ChannelMute(std::int16_t channel, EGroup group, EOnOffToggle* value) override;
    HRESULT put_ChannelMute(std::int16_t channel, EGroup group, EOnOffToggle value) override;
    HRESULT get_AECRef(std::int16_t* value) override;
    HRESULT put_AECRef(std::int16_t value) override;
    HRESULT get_Volume(float* value) override;
    HRESULT put_Volume(float value) override;
    HRESULT get_UsbBobPresent(VariantBool* value) override;
    HRESULT put_UsbBobPresent(VariantBool value) override;
    HRESULT get_PodType(std::int16_t index, TANDUServeLib::EPodType* value) override;
    HRESULT put_PodType(std::int16_t index, TANDUServeLib::EPodType value) override;
    HRESULT get_TelcoMode(TANDUServeLib::ETelcoMode* value) override;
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
    HRESULT get_FreqTable(std::int16_t* value) override;
    HRESULT put_FreqTable(std::int16_t value) override;
    HRESULT get_RfId(std::int16_t* value) override;
    HRESULT put_RfId(std::int16_t value) override;
    HRESULT get_TCCtrlMode(TANDUServeLib::ETCCtrlMode* value) override;
    HRESULT put_TCCtrlMode(TANDUServeLib::ETCCtrlMode value) override;
    HRESULT get_RadioEnable(VariantBool* value) override;
    HRESULT put_RadioEnable(VariantBool value) override;
    HRESULT get_RadioScan(VariantBool* value) override;
    HRESULT put_RadioScan(VariantBool value) override;
    HRESULT get_RadioScanResults(UString* value) override;
    HRESULT get_RadioStatsEnable(VariantBool* value) override;
    HRESULT put_RadioStatsEnable(VariantBool value) override;
    HRESULT RadioStatsResults(std::int32_t* received, std::int32_t* lost,
                              std::int32_t* quality) override;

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
    HRESULT get_ChildLookup(EGroup group, std::int16_t channel, UString* value) override;
    HRESULT put_ChildLookup(EGroup group, std::int16_t channel, const UString& value) override;
    HRESULT GetChannelObject(std::int16_t channel, EGroup group, ComPtr<IDispatch>* value) override;
    HRESULT get_ChannelCount(EGroup group, std::int16_t* value) override;
    HRESULT get_DropTarget(std::int16_t channel, EGroup group, ComPtr<IDispatch>* value) override;
    HRESULT get_TANDUMic(std::int16_t channel, ComPtr<TANDUServeLib::ITANDUMic>* value) override;
    HRESULT get_TANDUMatrix(ComPtr<TANDUServeLib::ITANDUMatrix>* value) override;
    HRESULT get_TANDUTelcoRx(ComPtr<TANDUServeLib::ITANDUTelcoRx>* value) override;
    HRESULT get_TANDUInput(std::int16_t channel,
                           ComPtr<TANDUServeLib::ITANDUInput>* value) override;
    HRESULT get_TANDUOutput(std::int16_t channel,
                            ComPtr<TANDUServeLib::ITANDUOutput>* value) override;
    HRESULT get_TANDUTelcoTx(ComPtr<TANDUServeLib::ITANDUTelcoTx>* value) override;
    HRESULT get_TANDUPhoneBook(ComPtr<TANDUServeLib::ITANDUPhoneBook>* value) override;
    HRESULT get_TANDUCamPreset(std::int16_t channel,
                               ComPtr<TANDUServeLib::ITANDUCamPreset>* value) override;
    HRESULT get_TANDUCamera(ComPtr<TANDUServeLib::ITANDUCamera>* value) override;
    HRESULT get_TANDUUsbIn(std::int16_t channel,
                           ComPtr<TANDUServeLib::ITANDUUsbIn>* value) override;
    HRESULT get_TANDUUsbOut(std::int16_t channel,
                            ComPtr<TANDUServeLib::ITANDUUsbOut>* value) override;

    // ---- members without a function on this model ----
    HRESULT get_AECRefChannel(std::int16_t* value) override;
    HRESULT get_AECRefGroup(EGroup* value) override;
    HRESULT get_CorvadaM4XPresent(VariantBool* value) override;
    HRESULT put_CorvadaM4XPresent(VariantBool) override { return platform::com::S_OK; }
    HRESULT get_VolumeChannel(std::int16_t* value) override;
    HRESULT get_VolumeGroup(EGroup* value) override;
    HRESULT get_AECRefChannel2(std::int16_t*) override { return platform::com::S_OK; }
    HRESULT get_AECRefGroup2(EGroup*) override { return platform::com::S_OK; }
    HRESULT get_MaxMics(std::int16_t*) override { return platform::com::S_OK; }
    HRESULT put_MaxMics(std::int16_t) override { return platform::com::S_OK; }
    HRESULT get_AECMode(TANDUServeLib::EAECMode*) override { return platform::com::S_OK; }
    HRESULT put_AECMode(TANDUServeLib::EAECMode) override { return platform::com::S_OK; }
    HRESULT get_LastPreset(std::int16_t*) override { return platform::com::S_OK; }
    HRESULT get_VersionM4X(UString*) override { return platform::com::S_OK; }
    HRESULT get_UnitFlagsM4X(std::int32_t*) override { return platform::com::S_OK; }
    HRESULT put_UnitFlagsM4X(std::int32_t) override { return platform::com::S_OK; }
    HRESULT get_HostDSPVerM4X(UString*) override { return platform::com::S_OK; }
    HRESULT get_SatDSPVerM4X(UString*) override { return platform::com::S_OK; }
    HRESULT get_FPGAVerM4X(UString*) override { return platform::com::S_OK; }
    HRESULT PutVolumeChannelGroup(std::int16_t, EGroup) override { return platform::com::S_OK; }
    HRESULT AECRefChannelGroup(std::int16_t, EGroup) override { return platform::com::S_OK; }
    HRESULT AECRefChannelGroup2(std::int16_t, EGroup) override { return platform::com::S_OK; }
    HRESULT SavePreset(std::int16_t) override { return platform::com::S_OK; }
    HRESULT RecallPreset(std::int16_t) override { return platform::com::S_OK; }
    HRESULT ClearPreset(std::int16_t) override { return platform::com::S_OK; }
    HRESULT get_TCSleepMode(TANDUServeLib::ETCSleepMode*) override { return platform::com::S_OK; }
    HRESULT put_TCSleepMode(TANDUServeLib::ETCSleepMode) override { return platform::com::S_OK; }
    HRESULT get_TCSleepTimer(std::int16_t*) override { return platform::com::S_OK; }
    HRESULT put_TCSleepTimer(std::int16_t) override { return platform::com::S_OK; }
    HRESULT get_TANDUPreset(std::int16_t, ComPtr<TANDUServeLib::ITANDUPreset>*) override {
        return platform::com::S_OK;
    }
    HRESULT get_TANDUVirtualRef(std::int16_t, ComPtr<TANDUServeLib::ITANDUVirtualRef>*) override {
        return platform::com::S_OK;
    }
    HRESULT get_TANDUProcBlock(std::int16_t, ComPtr<TANDUServeLib::ITANDUProcBlock>*) override {
        return platform::com::S_OK;
    }
    HRESULT get_TANDUHeadsetIn(std::int16_t, ComPtr<TANDUServeLib::ITANDUHeadsetIn>*) override {
        return platform::com::S_OK;
    }
    HRESULT get_TANDUHeadsetOut(std::int16_t, ComPtr<TANDUServeLib::ITANDUHeadsetOut>*) override {
        return platform::com::S_OK;
    }
    HRESULT get_TANDUNimbraUsbIn(std::int16_t, ComPtr<TANDUServeLib::ITANDUNimbraUsbIn>*) override {
        return platform::com::S_OK;
    }
    HRESULT AsyncUploadFirmwareM4X(const UString&) override;

    // ---- IBlockUnit: what the blocks tell their unit ----
    void OnChildPropertyChanged(std::uint32_t group, int channel,
                                TANDUServeLib::EPropertyOrd ordinal) override;
    void OnChildNameChanged(std::uint32_t group, int channel, const std::string& label) override;
    void OnVolumeSourceChanged(int channel, std::uint32_t group) override;
    void OnOutputGainChanged(int channel, float gain) override;
    void OnChildMuteChanged(int channel, std::uint32_t group) override;
    void OnMicMuteChanged() override;
    void OnChildMeterChanged(int channel, std::uint32_t group, int meterType, float level) override;
    void IncrementMeterUsage() override;
    void DecrementMeterUsage() override;
    void OnAsyncError(std::int32_t code, const std::string& text) override;
    HRESULT GetChannelGain(int channel, std::uint32_t group, float* value) override;
    HRESULT PutChannelGain(int channel, std::uint32_t group, float value) override;
    HRESULT GetChannelMute(int channel, std::uint32_t group, EOnOffToggle* value) override;
    HRESULT PutChannelMute(int channel, std::uint32_t group, EOnOffToggle value) override;
    HRESULT GetChannelMeterStatus(int channel, std::uint32_t group, int meterType,
                                  EOnOffToggle* value) override;
    HRESULT SetChannelMeterStatus(int channel, std::uint32_t group, int meterType,
                                  EOnOffToggle value) override;
    std::string ChildLookup(std::uint32_t group, int channel) override;
    using CTANDUUnitObj::OnChildNameChanged;
    using CTANDUUnitObj::OnChildPropertyChanged;

    // ---- the model's hooks for the unit shell ----
    bool HandleUnitReport(const PacketPtr& packet);
    std::uint8_t UnitDeviceId() const override { return 0; }
    void SetGateReport(bool on) override;
    void EnableLevelReports() override;
    void ClearLevelReports() override;

    // ---- the base's operations ----
    void Init() override;
    void Shutdown() override;
    bool IsDataValid() override;
    void SetDefaults() override;
    void RequestFromUnit(int flag) override;
    void SendProperty(EPropertyOrd ordinal) override;
    void PasteFromClipboard(int rootDepth, int recurse, int parentType) override;
    void LoadFromDocument(int rootDepth, int recurse,
                          const std::shared_ptr<CMemObjCollection>& collection) override;
    std::int32_t Serialize(int operation, int mode, std::uint8_t* buffer,
                           std::int32_t length) override;

  protected:
    std::int32_t UnitTimeZone() const override;
    bool UnitDaylight() const override;

  private:
    // A field of the record by offset, stored only when it differs; then the unit is
    // dirty and the property sent. True when it changed.
    template <class T>
    bool SetField(EPropertyOrd ordinal, std::size_t offset, T value);
    template <class T>
    T FieldAt(std::size_t offset);
    HRESULT PutText(EPropertyOrd ordinal, std::size_t offset, std::size_t size,
                    const UString& value);
    HRESULT GetText(std::size_t offset, std::size_t size, UString* value);
    HRESULT PutAddress(EPropertyOrd ordinal, std::size_t offset, const UString& value, bool mask);
    HRESULT GetAddress(std::size_t offset, UString* value);
    HRESULT PutHeadsetGain(std::size_t offset, std::int16_t value);
    void SendCommand(std::uint16_t command, std::uint32_t argument);
    void SendWholeRecord();
    void SendRecordRequest();
    void SetMicsMuteFromUnit(std::uint8_t mute);
    void ConfigurePod(int pod, int type);
    void SetVolumeFromOutput(int channel);
    void TellLocatorOfName();
    void TellLocatorOfUnit();
    void HandleRecordReply(const kdp::CKDPBinPacket& packet);
    bool HandleOwnReport(kdp::CKDPBinPacket& packet, bool& tellLocator, int& changed);
    void ReportInvalidRecord(const std::string& text);
    static std::string FormatChannelRange(int first, int last);
    HRESULT IndexError(int first, int last);
    HRESULT RangeError(int first, int last);

    // The child of the channel map, through its own members (f gets the block).
    template <class F>
    HRESULT WithChannel(std::uint32_t group, int channel, F&& f);

    Q47UnitSettings settings_{};
    std::uint16_t gateStatus_ = 0;
    float volume_ = 0;
    std::uint32_t radioScanResult_ = 0;
    std::int32_t linkQuality_ = 0;
    std::int32_t rssi_ = 0;
    std::int32_t packetErrors_ = 0;

    Child<CCOMTANDUMatrix> matrix_;
    Child<CCOMTANDUPhoneBook> phoneBook_;
    Child<CCOMTANDUTelcoRx> telcoRx_;
    Child<CCOMTANDUTelcoTx> telcoTx_;
    Child<CCOMTANDUUsbIn> usbIn_;
    Child<CCOMTANDUUsbOut> usbOut_;
    std::array<Child<CCOMTANDUInput>, kInputs> inputs_;
    std::array<Child<CCOMTANDUMIC>, kMics> mics_;
    std::array<Child<CCOMTANDUOutput>, kOutputs> outputs_;
    std::array<Child<CCOMTANDUCamPreset>, kCamPresets> camPresets_;
    Child<CCOMTANDUCamera> camera_;
};

template <class F>
inline platform::com::HRESULT CCOMTANDUQ47::WithChannel(std::uint32_t group, int channel, F&& f) {
    auto check = [&](int count) -> HRESULT {
        if (channel < 1 || channel > count)
            return ReportError(FormatChannelRange(1, count), kRefusedCode);
        return platform::com::S_OK;
    };
    auto call = [&](auto& child) -> HRESULT {
        if (!child) return ReportError("Object not Found!", kFailedCode);
        return f(child.get());
    };
    CTreeGuard guard(*this);
    HRESULT result = platform::com::S_OK;
    switch (group) {
        case TANDUServeLib::GRP_OUTPUT:
            if ((result = check(kOutputs)) != platform::com::S_OK) return result;
            return call(outputs_[static_cast<std::size_t>(channel - 1)]);
        case TANDUServeLib::GRP_MIC:
            if ((result = check(kMics)) != platform::com::S_OK) return result;
            return call(mics_[static_cast<std::size_t>(channel - 1)]);
        case TANDUServeLib::GRP_LINE_INPUT:
            if ((result = check(kInputs)) != platform::com::S_OK) return result;
            return call(inputs_[static_cast<std::size_t>(channel - 1)]);
        case TANDUServeLib::GRP_TELCOTX:
            if ((result = check(1)) != platform::com::S_OK) return result;
            return call(telcoTx_);
        case TANDUServeLib::GRP_TELCORX:
            if ((result = check(1)) != platform::com::S_OK) return result;
            return call(telcoRx_);
        case TANDUServeLib::GRP_USB_OUT:
            if ((result = check(1)) != platform::com::S_OK) return result;
            return call(usbOut_);
        case TANDUServeLib::GRP_USB_IN:
            if ((result = check(1)) != platform::com::S_OK) return result;
            return call(usbIn_);
        default:
            return ReportError("Object not Found!", kFailedCode);
    }
}
