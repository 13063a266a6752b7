// The members of the unit interface as a Nimbra answers them.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/text/Cp1252.h"
#include "server/core/text/DateText.h"
#include "server/model/TreeLock.h"
#include "server/units/TANDUNimbra.h"
#include "server/units/UnitRows.h"

using namespace TANDUServeLib;
using platform::com::E_POINTER;
using platform::com::S_OK;
using unitmembers::Hand;
using unitmembers::Out;

const rows::PropertyTable& CCOMTANDUNimbra::Properties() {
    using namespace unitrows;
    const rows::RecordDescriptor& record = NimbraUnitSettingsDescriptor();
    // This model has no telephone mode but 0: its record check refuses any other.
    static const rows::PropertyTable table(
        record, UnitRows({CheckedRow(ITANDUNimbra::Dispid::TelcoMode, "telcoMode", PRP_TELCOMODE,
                                     kdp::cmd::TM)}));
    return table;
}

// ---- audio, pods, telephone, radio ----

HRESULT CCOMTANDUNimbra::put_PodType(std::int16_t index, EPodType value) {
    // The record holds three pods; this model sets the first two.
    if (index < 1 || index > 2) return IndexError(1, 2);
    CTreeGuard guard(*this);
    // Only the pod types the record allows are kept.
    if (HRESULT refused =
            PutRow(Id::PodType, static_cast<double>(value), rows::ValueRule::Any(), index);
        refused != S_OK)
        return refused;
    ConfigurePod(index, value);
    return S_OK;
}

// ---- children ----

HRESULT CCOMTANDUNimbra::get_ChannelCount(EGroup group, std::int16_t* value) {
    switch (group) {
        case 1:
            return Out(value, 7);
        case GRP_OUTPUT:
            return Out(value, kOutputs);
        case GRP_MIC:
            return Out(value, kMics);
        case GRP_LINE_INPUT:
        case GRP_MTRX:
        case GRP_TELCOTX:
        case GRP_TELCORX:
            return Out(value, 1);
        case 15:
            return Out(value, 3);
        case 19:
            return Out(value, 9);
        default:
            return Out(value, 0);
    }
}

HRESULT CCOMTANDUNimbra::get_TANDUMic(std::int16_t channel, ComPtr<ITANDUMic>* value) {
    return HandBlock(mics_, kMics, channel, value);
}

HRESULT CCOMTANDUNimbra::get_TANDUTelcoRx(ComPtr<ITANDUTelcoRx>* value) {
    return HandBlock(telcoRx_, value);
}

HRESULT CCOMTANDUNimbra::get_TANDUTelcoTx(ComPtr<ITANDUTelcoTx>* value) {
    return HandBlock(telcoTx_, value);
}

HRESULT CCOMTANDUNimbra::get_TANDUInput(std::int16_t channel, ComPtr<ITANDUInput>* value) {
    return HandBlock(inputs_, 1, channel, value);
}

HRESULT CCOMTANDUNimbra::get_TANDUOutput(std::int16_t channel, ComPtr<ITANDUOutput>* value) {
    if (channel < 1 || channel > kOutputChannels)
        return ReportError(unitmembers::ChannelRangeText(1, kOutputChannels), kRefusedCode);
    // Channel 3 is in the range the unit names but has no block: not found.
    if (channel > kOutputs) return ReportError(unitmembers::kObjectNotFoundText, kFailedCode);
    return HandBlock(outputs_, kOutputs, channel, value);
}

HRESULT CCOMTANDUNimbra::get_TANDUUsbOut(std::int16_t, ComPtr<ITANDUUsbOut>* value) {
    return HandBlock(usbOut_, value);
}

HRESULT CCOMTANDUNimbra::get_TANDUNimbraUsbIn(std::int16_t, ComPtr<ITANDUNimbraUsbIn>* value) {
    return HandBlock(usbIn_, value);
}
