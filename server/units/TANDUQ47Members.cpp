// The members of the unit interface as a Q47 answers them.
#include <algorithm>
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

namespace {

// Offsets of the record's fields only this model has.
constexpr std::size_t kCamTrack = 38;
constexpr std::size_t kCamCtrlMode = 39;
constexpr std::size_t kCamBaud = 40;
constexpr std::size_t kCamFlow = 44;
constexpr std::size_t kSwitchLag = 45;
constexpr std::size_t kSilenceView = 47;
constexpr std::size_t kPodType = 345;
constexpr std::size_t kTelcoMode = 349;

}  // namespace

using unitmembers::FormatDouble;
using unitmembers::Hand;
using unitmembers::OnOff;
using unitmembers::OnOffOut;
using unitmembers::Out;

// ---- reporting and time ----

HRESULT CCOMTANDUQ47::put_LastReportRate(std::int16_t value) {
    if (!IsValidLastReportRate(value))
        return ReportError("Last Report rate must be 0 (off), 1 (wipe), 10-10000ms.", kRefusedCode);
    CTreeGuard guard(*this);
    if (LastReportRateValue() == value) return S_OK;
    StoreLastReportRate(value);
    SetDirty(true);
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_LastTime(UString* value) {
    if (value == nullptr) return E_POINTER;
    // The record keeps no last-time value of its own on this model.
    *value = {};
    return S_OK;
}

// ---- region, audio, telephone, radio ----

HRESULT CCOMTANDUQ47::get_PodType(std::int16_t index, EPodType* value) {
    if (index < 1 || index > 3) return IndexError(1, 3);
    return Out(value, LockedFieldAt<std::uint8_t>(kPodType + static_cast<std::size_t>(index - 1)));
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

HRESULT CCOMTANDUQ47::get_TelcoMode(ETelcoMode* value) {
    return Out(value, LockedFieldAt<std::uint8_t>(kTelcoMode));
}

HRESULT CCOMTANDUQ47::put_TelcoMode(ETelcoMode value) {
    if (value < 0 || value > 1) return RangeError(0, 1);
    SetField(PRP_TELCOMODE, kTelcoMode, static_cast<std::uint8_t>(value));
    return S_OK;
}

// ---- camera ----

HRESULT CCOMTANDUQ47::get_CamTrackEnable(VariantBool* value) {
    return OnOffOut(value, LockedFieldAt<std::uint8_t>(kCamTrack) != 0);
}

HRESULT CCOMTANDUQ47::put_CamTrackEnable(VariantBool value) {
    SetField(PRP_CAMTRACKENABLE, kCamTrack, OnOff(value));
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_CamCtrlMode(ECamCtrlMode* value) {
    return Out(value, LockedFieldAt<std::uint8_t>(kCamCtrlMode));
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
    return Out(value, LockedFieldAt<std::uint32_t>(kCamBaud));
}

HRESULT CCOMTANDUQ47::put_CamPortBaud(std::int32_t value) {
    // Only the rates the record allows are kept (the unit's check would refuse others).
    if (value != 4800 && value != 9600 && value != 14400 && value != 19200)
        return ReportError("Value must be 4800, 9600, 14400 or 19200.", kRefusedCode);
    SetField(PRP_CAMPORTBAUD, kCamBaud, static_cast<std::uint32_t>(value));
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_CamPortFlow(VariantBool* value) {
    return OnOffOut(value, LockedFieldAt<std::uint8_t>(kCamFlow) != 0);
}

HRESULT CCOMTANDUQ47::put_CamPortFlow(VariantBool value) {
    SetField(PRP_CAMPORTFLOW, kCamFlow, OnOff(value));
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_SwitchTimeLag(float* value) {
    // Seconds on the interface; the record keeps hundredths.
    return Out(value, static_cast<float>(LockedFieldAt<std::uint16_t>(kSwitchLag)) / 100.0f);
}

HRESULT CCOMTANDUQ47::put_SwitchTimeLag(float value) {
    // Written so that NaN is refused too.
    if (!(value >= 0.0f && value <= 5.0f))
        return ReportError(FormatDouble("Value must be between %2.2lf and %2.2lf.", 0, 5),
                           kRefusedCode);
    SetField(PRP_SWITCHTIMELAG, kSwitchLag,
             static_cast<std::uint16_t>(std::lround(static_cast<double>(value) * 100.0)));
    return S_OK;
}

HRESULT CCOMTANDUQ47::get_SilenceView(std::int16_t* value) {
    return Out(value, LockedFieldAt<std::uint8_t>(kSilenceView));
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

HRESULT CCOMTANDUQ47::get_TANDUMic(std::int16_t channel, ComPtr<ITANDUMic>* value) {
    return HandBlock(mics_, kMics, channel, value);
}

HRESULT CCOMTANDUQ47::get_TANDUMatrix(ComPtr<ITANDUMatrix>* value) {
    CTreeGuard guard(*this);
    if (!matrix_) return ReportError(unitmembers::kNoSuchObjectText, kFailedCode);
    return Hand(matrix_, value);
}

HRESULT CCOMTANDUQ47::get_TANDUTelcoRx(ComPtr<ITANDUTelcoRx>* value) {
    return HandBlock(telcoRx_, value);
}

HRESULT CCOMTANDUQ47::get_TANDUInput(std::int16_t channel, ComPtr<ITANDUInput>* value) {
    return HandBlock(inputs_, kInputs, channel, value);
}

HRESULT CCOMTANDUQ47::get_TANDUOutput(std::int16_t channel, ComPtr<ITANDUOutput>* value) {
    return HandBlock(outputs_, kOutputs, channel, value);
}

HRESULT CCOMTANDUQ47::get_TANDUTelcoTx(ComPtr<ITANDUTelcoTx>* value) {
    return HandBlock(telcoTx_, value);
}

HRESULT CCOMTANDUQ47::get_TANDUPhoneBook(ComPtr<ITANDUPhoneBook>* value) {
    return HandBlock(phoneBook_, value);
}

HRESULT CCOMTANDUQ47::get_TANDUCamPreset(std::int16_t channel, ComPtr<ITANDUCamPreset>* value) {
    return HandBlock(camPresets_, kCamPresets, channel, value);
}

HRESULT CCOMTANDUQ47::get_TANDUCamera(ComPtr<ITANDUCamera>* value) {
    CTreeGuard guard(*this);
    if (!camera_) return ReportError(unitmembers::kNoSuchObjectText, kFailedCode);
    return Hand(camera_, value);
}

HRESULT CCOMTANDUQ47::get_TANDUUsbIn(std::int16_t, ComPtr<ITANDUUsbIn>* value) {
    return HandBlock(usbIn_, value);
}

HRESULT CCOMTANDUQ47::get_TANDUUsbOut(std::int16_t, ComPtr<ITANDUUsbOut>* value) {
    return HandBlock(usbOut_, value);
}

void CCOMTANDUQ47::OnTelephoneSet(int set) {
    if (telcoRx_) telcoRx_->put_TEC(set <= 3 ? TGL_OFF : TGL_ON);
}

// ---- members without a function on this model ----

HRESULT CCOMTANDUQ47::get_AECRefChannel(std::int16_t* value) {
    return Out(value, 0);
}
HRESULT CCOMTANDUQ47::get_AECRefGroup(EGroup* value) {
    return Out(value, 0);
}
HRESULT CCOMTANDUQ47::get_CorvadaM4XPresent(VariantBool* value) {
    return OnOffOut(value, false);
}
HRESULT CCOMTANDUQ47::get_VolumeChannel(std::int16_t* value) {
    return Out(value, 0);
}
HRESULT CCOMTANDUQ47::get_VolumeGroup(EGroup* value) {
    return Out(value, 0);
}

HRESULT CCOMTANDUQ47::AsyncUploadFirmwareM4X(const UString&) {
    return ReportError("Invalid on this unit type!", kRefusedCode);
}
