// The members of the unit interface as a Q47 answers them.
#include <arpa/inet.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/text/Cp1252.h"
#include "server/core/locator/TANDULocator.h"
#include "server/model/TreeLock.h"
#include "server/model/records/LoginFields.h"
#include "server/model/records/ValueRules.h"
#include "server/units/TANDUQ47.h"

using namespace TANDUServeLib;
using platform::com::E_POINTER;
using platform::com::S_OK;
using platform::com::VARIANT_FALSE;
using platform::com::VARIANT_TRUE;
using units::FormatDouble;
using units::OnOff;
using units::OnOffOut;
using units::Out;

namespace {

constexpr const char* kOffToToggleText = "Value must be between OFF(0) and TOGGLE(2).";
constexpr const char* kTooManyText = "Too many characters.";
constexpr const char* kInvalidIpText = "Invalid IP Address.";
constexpr const char* kAecRefInvalidText = "AECRef is not valid";
constexpr const char* kHeadsetGainText = "Value must be -12, -9, -6, -3, 0, 3, 6, or 9 dB.";
constexpr float kMinVolume = -65.0f;
constexpr float kMaxVolume = 20.0f;

// Offsets of the record's fields, as the unit's members name them.
constexpr std::size_t kName = 4;
constexpr std::size_t kGateReport = 29;
constexpr std::size_t kReportRate = 30;
constexpr std::size_t kBaud = 31;
constexpr std::size_t kFlow = 35;
constexpr std::size_t kCountry = 36;
constexpr std::size_t kAecRef = 37;
constexpr std::size_t kCamTrack = 38;
constexpr std::size_t kCamCtrlMode = 39;
constexpr std::size_t kCamBaud = 40;
constexpr std::size_t kCamFlow = 44;
constexpr std::size_t kSwitchLag = 45;
constexpr std::size_t kSilenceView = 47;
constexpr std::size_t kDhcp = 48;
constexpr std::size_t kIpAddr = 49;
constexpr std::size_t kSubnet = 53;
constexpr std::size_t kGateway = 57;
constexpr std::size_t kDnsMode = 61;
constexpr std::size_t kDnsAddr = 62;
constexpr std::size_t kIpFilter = 102;
constexpr std::size_t kTime1 = 134;
constexpr std::size_t kTime2 = 138;
constexpr std::size_t kDaylight = 142;
constexpr std::size_t kTimeZone = 143;
constexpr std::size_t kTimeZoneName = 151;
constexpr std::size_t kTelnetPort = 185;
constexpr std::size_t kLogMask = 187;
constexpr std::size_t kCompany = 189;
constexpr std::size_t kLocation = 222;
constexpr std::size_t kRoom = 255;
constexpr std::size_t kUsbBob = 348;
constexpr std::size_t kPodType = 345;
constexpr std::size_t kTelcoMode = 349;
constexpr std::size_t kPinout = 350;
constexpr std::size_t kGainSpk = 352;
constexpr std::size_t kGainMic = 353;
constexpr std::size_t kFreqTable = 354;
constexpr std::size_t kRadioId = 355;
constexpr std::size_t kTcCtrlMode = 358;
constexpr std::size_t kRadioEnable = 359;
constexpr std::size_t kRadioStats = 360;
constexpr std::size_t kTelSet = 361;

struct HeadsetPreset {
    std::uint16_t pinout;
    std::int8_t speaker;
    std::int8_t mic;
};
// Telephone sets 1-8 (EHeadsetIndex) and the headset settings they need.
constexpr HeadsetPreset kHeadsetPresets[8] = {
    {2, 6, 0},  {0, -9, 0}, {0, 0, 0},   {1, -12, -3},
    {2, 0, -9}, {2, 0, -3}, {2, -12, 9}, {2, -12, 6},
};

// A dotted IPv4 text to network order; false when it is not one.
bool ParseAddress(const std::string& text, std::uint32_t& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
    std::memcpy(&address, &parsed, sizeof address);
    return true;
}

std::string AddressText(std::uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr value{};
    std::memcpy(&value, &address, sizeof address);
    if (inet_ntop(AF_INET, &value, text, sizeof text) == nullptr) return {};
    return text;
}

}  // namespace

HRESULT CCOMTANDUQ47::GetAddress(std::size_t offset, UString* value) {
    if (value == nullptr) return E_POINTER;
    *value = platform::decodeCp1252(AddressText(FieldAt<std::uint32_t>(offset)));
    return S_OK;
}

HRESULT CCOMTANDUQ47::PutAddress(EPropertyOrd ordinal, std::size_t offset, const UString& value,
                                 bool mask) {
    if (value.size() >= 16) return ReportError(kTooManyText, kRefusedCode);
    std::uint32_t address = 0;
    if (!ParseAddress(platform::encodeCp1252(value), address))
        return ReportError(kInvalidIpText, kRefusedCode);
    if (mask && !IsValidSubnetMask(address)) return ReportError("Invalid Subnet.", kRefusedCode);
    CTreeGuard guard(*this);
    // With fixed addresses the unit checks them as a whole: nothing it would refuse is kept.
    Q47UnitSettings trial = settings_;
    std::memcpy(reinterpret_cast<std::uint8_t*>(&trial) + offset, &address, sizeof address);
    const NetworkSettings network = trial.network;
    if (offset < kIpFilter && !IsValidNetworkSettings(network)) {
        const char* text = offset == kSubnet    ? "Invalid Subnet."
                           : offset == kGateway ? "Invalid Gateway."
                           : offset == kDnsAddr ? "Invalid DNS Address."
                                                : kInvalidIpText;
        return ReportError(text, kRefusedCode);
    }
    if (offset < kIpFilter && settings_.network.dhcp == 0 && IsConnected() &&
        FieldAt<std::uint32_t>(offset) != address)
        SuggestReboot();
    SetField(ordinal, offset, address);
    return S_OK;
}

// ---- identity and texts ----

HRESULT CCOMTANDUQ47::get_MacAddress(UString* value) {
    if (value == nullptr) return E_POINTER;
    CTreeGuard guard(*this);
    char text[24];
    std::snprintf(text, sizeof text, "%2.2X-%2.2X-%2.2X-%2.2X-%2.2X-%2.2X", settings_.mac[0],
                  settings_.mac[1], settings_.mac[2], settings_.mac[3], settings_.mac[4],
                  settings_.mac[5]);
    *value = platform::decodeCp1252(text);
    return S_OK;
}

// ---- serial port and reporting ----

// ---- network ----

HRESULT CCOMTANDUQ47::get_DHCP(VariantBool* value) {
    return OnOffOut(value, FieldAt<std::uint8_t>(kDhcp) != 0);
}

HRESULT CCOMTANDUQ47::put_DHCP(VariantBool value) {
    CTreeGuard guard(*this);
    if (OnOff(value) != settings_.network.dhcp && IsConnected()) SuggestReboot();
    SetField(PRP_IPDHCP, kDhcp, OnOff(value));
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_IPAddr(UString* value) {
    return GetAddress(kIpAddr, value);
}
HRESULT CCOMTANDUQ47::put_IPAddr(const UString& value) {
    return PutAddress(PRP_IPADDR, kIpAddr, value, false);
}
HRESULT CCOMTANDUQ47::get_Subnet(UString* value) {
    return GetAddress(kSubnet, value);
}
HRESULT CCOMTANDUQ47::put_Subnet(const UString& value) {
    return PutAddress(PRP_IPSUBNET, kSubnet, value, true);
}
HRESULT CCOMTANDUQ47::get_Gateway(UString* value) {
    return GetAddress(kGateway, value);
}
HRESULT CCOMTANDUQ47::put_Gateway(const UString& value) {
    return PutAddress(PRP_IPGATEWAY, kGateway, value, false);
}

HRESULT CCOMTANDUQ47::get_DNS(VariantBool* value) {
    return OnOffOut(value, FieldAt<std::uint8_t>(kDnsMode) != 0);
}

HRESULT CCOMTANDUQ47::put_DNS(VariantBool value) {
    CTreeGuard guard(*this);
    Q47UnitSettings trial = settings_;
    trial.network.dnsMode = OnOff(value);
    const NetworkSettings network = trial.network;
    if (!IsValidNetworkSettings(network)) return ReportError("Invalid DNS Address.", kRefusedCode);
    if (settings_.network.dhcp == 0 && IsConnected() && OnOff(value) != settings_.network.dnsMode)
        SuggestReboot();
    SetField(PRP_IPDNS, kDnsMode, OnOff(value));
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_DNSAddr(std::int16_t index, UString* value) {
    if (index < 1 || index > 2) return IndexError(1, 2);
    return GetAddress(kDnsAddr + 4u * static_cast<std::size_t>(index - 1), value);
}

HRESULT CCOMTANDUQ47::put_DNSAddr(std::int16_t index, const UString& value) {
    if (index < 1 || index > 2) return IndexError(1, 2);
    return PutAddress(PRP_IPDNSADDR, kDnsAddr + 4u * static_cast<std::size_t>(index - 1), value,
                      false);
}

HRESULT CCOMTANDUQ47::get_IPFilter(std::int16_t index, UString* value) {
    if (index < 1 || index > 8) return IndexError(1, 8);
    return GetAddress(kIpFilter + 4u * static_cast<std::size_t>(index - 1), value);
}

HRESULT CCOMTANDUQ47::put_IPFilter(std::int16_t index, const UString& value) {
    if (index < 1 || index > 8) return IndexError(1, 8);
    return PutAddress(PRP_IPFILTER, kIpFilter + 4u * static_cast<std::size_t>(index - 1), value,
                      false);
}

HRESULT CCOMTANDUQ47::get_TelnetUser(UString* value) {
    if (value == nullptr) return E_POINTER;
    CTreeGuard guard(*this);
    char text[14] = {};
    std::memcpy(text, settings_.telnetUser, sizeof settings_.telnetUser);
    SwapNibbles(text);
    *value = platform::decodeCp1252(text);
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_TelnetPass(UString* value) {
    if (value == nullptr) return E_POINTER;
    CTreeGuard guard(*this);
    char text[14] = {};
    std::memcpy(text, settings_.telnetPass, sizeof settings_.telnetPass);
    SwapNibbles(text);
    *value = platform::decodeCp1252(text);
    return S_OK;
}

HRESULT CCOMTANDUQ47::PutTelnetUserPass(const UString& user, const UString& password) {
    if (user.size() > 12 || password.size() > 12)
        return ReportError("Value must be <= 12 Bytes.", kRefusedCode);
    CTreeGuard guard(*this);
    std::memset(settings_.telnetUser, 0, sizeof settings_.telnetUser);
    std::memset(settings_.telnetPass, 0, sizeof settings_.telnetPass);
    const std::string u = platform::encodeCp1252(user);
    const std::string p = platform::encodeCp1252(password);
    std::memcpy(settings_.telnetUser, u.data(), std::min<std::size_t>(u.size(), 12));
    std::memcpy(settings_.telnetPass, p.data(), std::min<std::size_t>(p.size(), 12));
    SwapNibbles(settings_.telnetUser);
    SwapNibbles(settings_.telnetPass);
    SetDirty(true);
    SendProperty(PRP_TELNETPASS);
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_TelnetPort(std::int32_t* value) {
    return Out(value, FieldAt<std::uint16_t>(kTelnetPort));
}

HRESULT CCOMTANDUQ47::put_TelnetPort(std::int32_t value) {
    SetField(PRP_TELNETPORT, kTelnetPort, static_cast<std::uint16_t>(value));
    return S_OK;
}

// ---- time ----

HRESULT CCOMTANDUQ47::get_Time1(UString* value) {
    return GetAddress(kTime1, value);
}
HRESULT CCOMTANDUQ47::put_Time1(const UString& value) {
    return PutAddress(PRP_TIME1, kTime1, value, false);
}
HRESULT CCOMTANDUQ47::get_Time2(UString* value) {
    return GetAddress(kTime2, value);
}
HRESULT CCOMTANDUQ47::put_Time2(const UString& value) {
    return PutAddress(PRP_TIME2, kTime2, value, false);
}

HRESULT CCOMTANDUQ47::get_LastTime(UString* value) {
    if (value == nullptr) return E_POINTER;
    // The record keeps no last-time value of its own on this model.
    *value = {};
    return S_OK;
}

// ---- region, audio, telephone, radio ----

HRESULT CCOMTANDUQ47::put_UsbBobPresent(VariantBool value) {
    SetField(PRP_PODTYPE, kUsbBob, OnOff(value));
    return S_OK;
}

HRESULT CCOMTANDUQ47::put_PodType(std::int16_t index, EPodType value) {
    if (index < 1 || index > 3) return IndexError(1, 3);
    // Only the pod types the record allows are kept.
    if (value < 0 || value > 2) return RangeError(0, 2);
    SetField(PRP_PODTYPE, kPodType + static_cast<std::size_t>(index - 1),
             static_cast<std::uint8_t>(value));
    ConfigurePod(index, value);
    return S_OK;
}

void CCOMTANDUQ47::ConfigurePod(int pod, int type) {
    for (int channel = 3 * pod - 2; channel <= 3 * pod; ++channel) {
        ComPtr<ITANDUMic> mic;
        if (get_TANDUMic(static_cast<std::int16_t>(channel), &mic) != S_OK || !mic) continue;
        const bool onPod = type == POD_TYPE_POD;
        mic->put_Gain(onPod ? 12.0f : 0.0f);
        for (int node = 1; node <= 3; ++node) {
            ComPtr<ITANDUFilter> filter;
            if (mic->get_GetFilter(static_cast<std::int16_t>(node), &filter) != S_OK || !filter)
                continue;
            if (onPod && node == 1)
                filter->SetAll(FT_PARAMETRICEQ, 128.00f, 6.0f, 3.30f);
            else if (onPod && node == 2)
                filter->SetAll(FT_PARAMETRICEQ, 7062.00f, -11.0f, 5.00f);
            else  // the default node: no filter type, every value 0
                filter->SetAll(static_cast<EFilterType>(0), 0.0f, 0.0f, 0.0f);
            filter->put_Bypass(TGL_OFF);
        }
    }
}

HRESULT CCOMTANDUQ47::put_TelcoMode(ETelcoMode value) {
    if (value < 0 || value > 1) return RangeError(0, 1);
    SetField(PRP_TELCOMODE, kTelcoMode, static_cast<std::uint8_t>(value));
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_HeadsetPinout(EHeadsetPinout* value) {
    return Out(value, FieldAt<std::uint16_t>(kPinout));
}

HRESULT CCOMTANDUQ47::put_HeadsetPinout(EHeadsetPinout value) {
    if (value < 0 || value > 2) return RangeError(0, 2);
    SetField(PRP_HEADSETCONF, kPinout, static_cast<std::uint16_t>(value));
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_HeadsetGainSpk(std::int16_t* value) {
    return Out(value, FieldAt<std::int8_t>(kGainSpk));
}

HRESULT CCOMTANDUQ47::PutHeadsetGain(std::size_t offset, std::int16_t value) {
    if (!IsValidHeadsetGain(value)) return ReportError(kHeadsetGainText, kRefusedCode);
    SetField(PRP_HEADSETCONF, offset, static_cast<std::int8_t>(value));
    return S_OK;
}

HRESULT CCOMTANDUQ47::put_HeadsetGainSpk(std::int16_t value) {
    return PutHeadsetGain(kGainSpk, value);
}

HRESULT CCOMTANDUQ47::get_HeadsetGainMic(std::int16_t* value) {
    return Out(value, FieldAt<std::int8_t>(kGainMic));
}

HRESULT CCOMTANDUQ47::put_HeadsetGainMic(std::int16_t value) {
    return PutHeadsetGain(kGainMic, value);
}

HRESULT CCOMTANDUQ47::get_HeadsetConf(EHeadsetIndex* value) {
    return Out(value, FieldAt<std::uint8_t>(kTelSet));
}

HRESULT CCOMTANDUQ47::put_HeadsetConf(EHeadsetIndex value) {
    // The interface carries one value: the telephone set whose headset settings apply.
    if (value < 0 || value > 8) return RangeError(0, 8);
    if (value == 0) return S_OK;
    const HeadsetPreset& preset = kHeadsetPresets[value - 1];
    CTreeGuard guard(*this);
    if (settings_.headsetPinout == preset.pinout && settings_.headsetGainSpk == preset.speaker &&
        settings_.headsetGainMic == preset.mic)
        return S_OK;
    settings_.headsetPinout = preset.pinout;
    settings_.headsetGainSpk = preset.speaker;
    settings_.headsetGainMic = preset.mic;
    SetDirty(true);
    SendProperty(PRP_HEADSETCONF);
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_TELSET(std::int16_t* value) {
    return Out(value, FieldAt<std::uint8_t>(kTelSet));
}

HRESULT CCOMTANDUQ47::put_TELSET(std::int16_t value) {
    // Only the telephone sets the record allows are kept.
    if (value < 0 || value > 8) return RangeError(0, 8);
    CTreeGuard guard(*this);
    SetField(PRP_TELSET, kTelSet, static_cast<std::uint8_t>(value));
    if (!IsConnected() && value >= 1) {
        const HeadsetPreset& preset = kHeadsetPresets[value - 1];
        settings_.headsetPinout = preset.pinout;
        settings_.headsetGainSpk = preset.speaker;
        settings_.headsetGainMic = preset.mic;
        FireDataChanged(PRP_HEADSETCONF, 0);
    }
    if (value != 0 && telcoRx_) telcoRx_->put_TEC(value <= 3 ? TGL_OFF : TGL_ON);
    return S_OK;
}

HRESULT CCOMTANDUQ47::put_RadioEnable(VariantBool value) {
    SetField(PRP_RADIOEN, kRadioEnable, OnOff(value));
    return S_OK;
}

HRESULT CCOMTANDUQ47::put_RadioStatsEnable(VariantBool value) {
    SetField(PRP_RADIOSTATEN, kRadioStats, OnOff(value));
    return S_OK;
}

// ---- camera ----

HRESULT CCOMTANDUQ47::get_CamTrackEnable(VariantBool* value) {
    return OnOffOut(value, FieldAt<std::uint8_t>(kCamTrack) != 0);
}

HRESULT CCOMTANDUQ47::put_CamTrackEnable(VariantBool value) {
    SetField(PRP_CAMTRACKENABLE, kCamTrack, OnOff(value));
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_CamCtrlMode(ECamCtrlMode* value) {
    return Out(value, FieldAt<std::uint8_t>(kCamCtrlMode));
}

HRESULT CCOMTANDUQ47::put_CamCtrlMode(ECamCtrlMode value) {
    if (value < 0 || value > 1)
        return ReportError("Value must be between CM_SONY(0) and CM_CANON(1).", kRefusedCode);
    CTreeGuard guard(*this);
    SetField(PRP_CAMCTRLMODE, kCamCtrlMode, static_cast<std::uint8_t>(value));
    if (OwnDirty() && camera_) camera_->SetCtrlMode(value);
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_CamPortBaud(std::int32_t* value) {
    return Out(value, FieldAt<std::uint32_t>(kCamBaud));
}

HRESULT CCOMTANDUQ47::put_CamPortBaud(std::int32_t value) {
    // Only the rates the record allows are kept (the unit's check would refuse others).
    if (value != 4800 && value != 9600 && value != 14400 && value != 19200)
        return ReportError("Value must be 4800, 9600, 14400 or 19200.", kRefusedCode);
    SetField(PRP_CAMPORTBAUD, kCamBaud, static_cast<std::uint32_t>(value));
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_CamPortFlow(VariantBool* value) {
    return OnOffOut(value, FieldAt<std::uint8_t>(kCamFlow) != 0);
}

HRESULT CCOMTANDUQ47::put_CamPortFlow(VariantBool value) {
    SetField(PRP_CAMPORTFLOW, kCamFlow, OnOff(value));
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_SwitchTimeLag(std::int16_t* value) {
    // The interface carries whole seconds; the record keeps hundredths.
    return Out(value, FieldAt<std::uint16_t>(kSwitchLag) / 100);
}

HRESULT CCOMTANDUQ47::put_SwitchTimeLag(std::int16_t value) {
    if (value < 0 || value > 5)
        return ReportError(FormatDouble("Value must be between %2.2lf and %2.2lf.", 0, 5),
                           kRefusedCode);
    SetField(PRP_SWITCHTIMELAG, kSwitchLag, static_cast<std::uint16_t>(value * 100));
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_SilenceView(std::int16_t* value) {
    return Out(value, FieldAt<std::uint8_t>(kSilenceView));
}

HRESULT CCOMTANDUQ47::put_SilenceView(std::int16_t value) {
    // Only the presets the record allows are kept.
    if (value < 0 || value > kCamPresets) return RangeError(0, kCamPresets);
    SetField(PRP_SILENCEVIEW, kSilenceView, static_cast<std::uint8_t>(value));
    return S_OK;
}

// ---- children ----

HRESULT CCOMTANDUQ47::get_ChannelCount(EGroup group, std::int16_t* value) {
    if (value == nullptr) return E_POINTER;
    switch (group) {
        case 1:
            *value = 11;
            break;
        case 2:
            *value = 3;
            break;
        case 3:
            *value = 9;
            break;
        case 7:
            *value = 2;
            break;
        case 11:
            *value = 1;
            break;
        case 15:
            *value = 3;
            break;
        case 16:
            *value = 1;
            break;
        case 17:
            *value = 1;
            break;
        case 19:
            *value = 9;
            break;
        default:
            *value = 0;
            break;
    }
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_TANDUPhoneBook(ComPtr<ITANDUPhoneBook>* value) {
    CTreeGuard guard(*this);
    return units::Hand(phoneBook_, value);
}

HRESULT CCOMTANDUQ47::get_TANDUCamPreset(std::int16_t channel, ComPtr<ITANDUCamPreset>* value) {
    if (channel < 1 || channel > kCamPresets)
        return ReportError(units::ChannelRangeText(1, kCamPresets), kRefusedCode);
    CTreeGuard guard(*this);
    return units::Hand(camPresets_[static_cast<std::size_t>(channel - 1)], value);
}

HRESULT CCOMTANDUQ47::get_TANDUCamera(ComPtr<ITANDUCamera>* value) {
    CTreeGuard guard(*this);
    if (!camera_) return ReportError("Object not found.", kFailedCode);
    return units::Hand(camera_, value);
}

HRESULT CCOMTANDUQ47::get_TANDUUsbIn(std::int16_t, ComPtr<ITANDUUsbIn>* value) {
    CTreeGuard guard(*this);
    return units::Hand(usbIn_, value);
}

// ---- members without a function on this model ----
