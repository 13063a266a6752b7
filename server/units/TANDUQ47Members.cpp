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
#include "server/units/UnitRows.h"

using namespace TANDUServeLib;
using platform::com::E_POINTER;
using platform::com::S_OK;

// The table is a function-local static: it is built on the first call and every Q47 unit then
// shares it, so it must hold nothing that belongs to one unit. A row ties a member's id to a
// record field, a property and a command.
const rows::PropertyTable& CCOMTANDUQ47::Properties() {
    using Id = ITANDUQ47::Dispid;
    using namespace unitrows;
    const rows::RecordDescriptor& record = Q47UnitSettingsDescriptor();
    static const rows::PropertyTable table(
        record,
        UnitRows(
            {CommandRow(Id::CamTrackEnable, "camTrack", PRP_CAMTRACKENABLE, kdp::cmd::CAMTRACK),
             CheckedRow(Id::CamCtrlMode, "camCtrlMode", PRP_CAMCTRLMODE, kdp::cmd::CAMCTRLMODE,
                        "Value must be between CM_SONY(0) and CM_CANON(1)."),
             CheckedRow(Id::CamPortBaud, "camPortBaud", PRP_CAMPORTBAUD, kdp::cmd::CAMBAUD,
                        "Value must be 4800, 9600, 14400 or 19200."),
             CommandRow(Id::CamPortFlow, "camPortFlow", PRP_CAMPORTFLOW, kdp::cmd::CAMFLOW),
             // Seconds on the interface; the record keeps hundredths.
             rows::NumberRow(Id::SwitchTimeLag, "switchTimeLag", PRP_SWITCHTIMELAG,
                             kdp::cmd::CAMSWITCHLAG, rows::ValueRule::Any(),
                             "Value must be between %2.2lf and %2.2lf.",
                             rows::MessageForm::Hundreds, 100),
             CheckedRow(Id::SilenceView, "silenceView", PRP_SILENCEVIEW, kdp::cmd::SILENCEPRST),
             CheckedRow(Id::TelcoMode, "telcoMode", PRP_TELCOMODE, kdp::cmd::TM)}));
    return table;
}
using unitmembers::Hand;

// ---- region, audio, telephone, radio ----

HRESULT CCOMTANDUQ47::put_PodType(std::int16_t index, EPodType value) {
    // Only the pod types the record allows are kept.
    if (HRESULT refused =
            PutRow(Id::PodType, static_cast<double>(value), rows::ValueRule::Any(), index);
        refused != S_OK)
        return refused;
    // Reached only once the row has taken the type, so a refused index or type leaves the
    // microphones alone. The old type is not compared here.
    ConfigurePod(index, value);
    return S_OK;
}

// Pods count from 1 and own three channels each: pod 2 covers 3 * 2 - 2 = 4 up to 6. FollowPods
// counts the same pods from 0, so the two loops must not be mixed up.
void CCOMTANDUQ47::ConfigurePod(int pod, int type) {
    for (int channel = 3 * pod - 2; channel <= 3 * pod; ++channel) {
        ComPtr<ITANDUMic> mic;
        // A channel outside 1..9 or a missing microphone is skipped, and the remaining channels
        // are still set.
        if (get_TANDUMic(static_cast<std::int16_t>(channel), &mic) != S_OK || !mic) continue;
        const bool onPod = type == POD_TYPE_POD;
        // Every type other than POD_TYPE_POD takes the second branch: gain 0 here and all three
        // filter nodes cleared below.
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
            // Cleared nodes are taken out of bypass too, so no node keeps a bypass from the pod
            // type before.
            filter->put_Bypass(TGL_OFF);
        }
    }
}

// ---- camera ----

HRESULT CCOMTANDUQ47::put_CamCtrlMode(ECamCtrlMode value) {
    // The lock covers both steps, so the record and the camera change together as seen by others
    // who take it.
    CTreeGuard guard(*this);
    if (const HRESULT refused = PutRow(Id::CamCtrlMode, value); refused != S_OK) return refused;
    // The camera block is told only when the unit's own settings are marked dirty after the put.
    // The ten presets are not touched here; they got their mode in Init.
    if (OwnDirty() && camera_) camera_->SetCtrlMode(value);
    return S_OK;
}

// ---- children ----

HRESULT CCOMTANDUQ47::get_ChannelCount(EGroup group, std::int16_t* value) {
    // Fixed counts by group number. A group not listed is no error: it answers 0 with S_OK, so a
    // client can ask about any group.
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

// Channel 1 is slot 0. HandBlock refuses a channel outside 1..9 with the range text before it
// reads the array.
HRESULT CCOMTANDUQ47::get_TANDUMic(std::int16_t channel, ComPtr<ITANDUMic>* value) {
    return HandBlock(mics_, kMics, channel, value);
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
    // Tested here so that a camera that was never made, or was dropped by Shutdown, is answered
    // with the no-such-object text.
    if (!camera_) return ReportError(unitmembers::kNoSuchObjectText, kFailedCode);
    return Hand(camera_, value);
}

// The unit has a single USB input block, so the channel is ignored and any number gives the same
// block; the output below does likewise.
HRESULT CCOMTANDUQ47::get_TANDUUsbIn(std::int16_t, ComPtr<ITANDUUsbIn>* value) {
    return HandBlock(usbIn_, value);
}

HRESULT CCOMTANDUQ47::get_TANDUUsbOut(std::int16_t, ComPtr<ITANDUUsbOut>* value) {
    return HandBlock(usbOut_, value);
}

// Sets up to 3 switch TEC off and higher ones switch it on: 3 gives TGL_OFF, 4 gives TGL_ON.
// put_TELSET does not call this for 0, which would otherwise count as off.
void CCOMTANDUQ47::OnTelephoneSet(int set) {
    if (telcoRx_) telcoRx_->put_TEC(set <= 3 ? TGL_OFF : TGL_ON);
}
