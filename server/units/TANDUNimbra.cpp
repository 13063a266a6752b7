#include "server/units/TANDUNimbra.h"

#include <cstring>
#include <string>

#include "server/core/text/DateText.h"
#include "server/model/TreeLock.h"

using namespace TANDUServeLib;
using platform::com::ComObject;
using platform::com::S_OK;

CCOMTANDUNimbra::CCOMTANDUNimbra(EngineFactory factory) : Model(std::move(factory)) {}

CCOMTANDUNimbraUsbIn* CCOMTANDUNimbra::NimbraUsbIn() {
    CTreeGuard guard(*this);
    return usbIn_.get();
}

// ---- children ----

void CCOMTANDUNimbra::Init() {
    TTANDUUnitObj::Init();
    CTreeGuard guard(*this);
    SetDefaults();

    ComObject<CCOMTANDUMatrix>::create(&matrix_);
    if (matrix_) {
        // Rows 6-8 and 10 and column 1 hold places of the larger models: group 0.
        for (int mic = 0; mic < kMics; ++mic) matrix_->AddRow(mic, mic + 1, GRP_MIC);
        for (int place = 0; place < 3; ++place) matrix_->AddRow(kMics + place, place + 1, 0);
        matrix_->AddRow(9, 1, GRP_LINE_INPUT);
        matrix_->AddRow(10, 1, 0);
        matrix_->AddRow(11, 1, GRP_TELCORX);
        matrix_->AddRow(12, 1, GRP_USB_IN);
        matrix_->AddColumn(0, 1, GRP_OUTPUT);
        matrix_->AddColumn(1, 1, 0);
        matrix_->AddColumn(2, 2, GRP_OUTPUT);
        matrix_->AddColumn(3, 1, GRP_TELCOTX);
        matrix_->AddColumn(4, 1, GRP_USB_OUT);
        AddChild(matrix_.get(), kBlockDepth, 0);
        matrix_->BuildCrosspoints();
    }
    if (ComObject<CCOMTANDUNimbraUsbIn>::create(&usbIn_) == S_OK) {
        usbIn_->SetChannel(1);
        AddChild(usbIn_.get(), usbIn_->GetDepth(), 0);
    }
    if (ComObject<CCOMTANDUUsbOut>::create(&usbOut_) == S_OK) {
        usbOut_->SetChannel(1);
        AddChild(usbOut_.get(), usbOut_->GetDepth(), 0);
    }
    if (ComObject<CCOMTANDUTelcoRx>::create(&telcoRx_) == S_OK) {
        telcoRx_->SetChannel(1);
        telcoRx_->SetUnitType(kTypeId);
        AddChild(telcoRx_.get(), kBlockDepth, 1);
    }
    if (ComObject<CCOMTANDUTelcoTx>::create(&telcoTx_) == S_OK) {
        telcoTx_->SetChannel(1);
        telcoTx_->SetUnitType(kTypeId);
        AddChild(telcoTx_.get(), kBlockDepth, 1);
    }
    if (ComObject<CCOMTANDUInput>::create(&inputs_[0]) == S_OK) {
        inputs_[0]->SetChannel(1);
        AddChild(inputs_[0].get(), kBlockDepth, 1);
    }
    for (int i = 0; i < kMics; ++i) {
        if (ComObject<CCOMTANDUMIC>::create(&mics_[i]) != S_OK) continue;
        mics_[i]->SetUnitType(kTypeId);
        mics_[i]->SetChannel(i + 1);
        AddChild(mics_[i].get(), kBlockDepth, static_cast<std::uint32_t>(i + 1));
    }
    for (int i = 0; i < kOutputs; ++i) {
        if (ComObject<CCOMTANDUOutput>::create(&outputs_[i]) != S_OK) continue;
        outputs_[i]->SetUnitType(kTypeId);
        outputs_[i]->SetChannel(i + 1);
        AddChild(outputs_[i].get(), kBlockDepth, static_cast<std::uint32_t>(i + 1));
    }
    // Pod position 1 carries microphones 1-3 from the start.
    put_PodType(1, POD_TYPE_POD);
    // Building the tree, the pod's settings included, is not a change of the unit's.
    ClearDirtyTree(*this);
}

void CCOMTANDUNimbra::Shutdown() {
    {
        CTreeGuard guard(*this);
        RemoveBlock(matrix_);
        for (auto& output : outputs_) RemoveBlock(output);
        for (auto& mic : mics_) RemoveBlock(mic);
        RemoveBlock(inputs_[0]);
        RemoveBlock(usbIn_);
        RemoveBlock(usbOut_);
        RemoveBlock(telcoRx_);
        RemoveBlock(telcoTx_);
    }
    TTANDUUnitObj::Shutdown();
}

void CCOMTANDUNimbra::ClearDirtyTree(CTANDUBaseObj& object) {
    object.SetDirty(false);
    for (CTANDUBaseObj* child : ChildList(object)) ClearDirtyTree(*child);
}

// ---- pods ----

HRESULT CCOMTANDUNimbra::put_PodType(std::int16_t index, EPodType value) {
    if (index < 1 || index > 2) return IndexError(1, 2);
    // Only the pod types the record allows are kept.
    if (value < 0 || value > 1) return RangeError(0, 1);
    CTreeGuard guard(*this);
    SetField(PRP_PODTYPE,
             offsetof(NimbraUnitSettings, podType) + static_cast<std::size_t>(index - 1),
             static_cast<std::uint8_t>(value));
    ConfigurePod(index, value);
    return S_OK;
}

void CCOMTANDUNimbra::ConfigurePod(int position, int type) {
    CTreeGuard guard(*this);
    for (int channel = 3 * position - 2; channel <= 3 * position; ++channel) {
        auto& mic = mics_[static_cast<std::size_t>(channel - 1)];
        if (!mic) continue;
        const bool onPod = type == POD_TYPE_POD;
        mic->SetOnPod(onPod);
        if (onPod && podSideEffects_) mic->ResetFilterModes();
    }
}

void CCOMTANDUNimbra::OnRecordReceived(bool) {
    CTreeGuard guard(*this);
    // The unit's pods as the record names them, keeping the microphones' own settings.
    podSideEffects_ = false;
    if (settings_.podType[0] == POD_TYPE_POD) put_PodType(1, POD_TYPE_POD);
    if (settings_.podType[1] == POD_TYPE_POD) put_PodType(2, POD_TYPE_POD);
    podSideEffects_ = true;
}

bool CCOMTANDUNimbra::HandleModelReport(kdp::CKDPBinPacket& packet, EPropertyOrd& reported,
                                        int& changed, int& received, bool&, bool&) {
    if (packet.GetCommand() != kCmdPodUpdate) return false;
    NimbraUnitSettings& s = settings_;
    const auto bytes = packet.GetArgBytes(0);
    const std::uint8_t before[4] = {s.podType[0], s.podType[1], s.podType[2], s.usbBobPresent};
    s.podType[0] = bytes[0];
    s.podType[1] = bytes[1];
    s.podType[2] = bytes[2];
    s.usbBobPresent = bytes[3];
    changed = std::memcmp(before, bytes.data(), 4) != 0;
    received = 1;
    reported = PRP_PODTYPE;
    // Position 3 has no microphones on this model: its byte is only kept.
    for (int position = 1; position <= 2; ++position) {
        const std::uint8_t type = s.podType[position - 1];
        if (type == 0) continue;
        for (int channel = 3 * position - 2; channel <= 3 * position; ++channel) {
            auto& mic = mics_[static_cast<std::size_t>(channel - 1)];
            if (!mic) continue;
            mic->SetOnPod(type == POD_TYPE_POD);
            mic->RequestFromUnit(PRP_ALL);
        }
    }
    return true;
}

// ---- the base's operations ----

void CCOMTANDUNimbra::SetDefaults() {
    CTreeGuard guard(*this);
    InitNimbraUnitSettings(settings_);
    gateStatus_ = 0;
    PutDescription("");
    StoreLastReportRate(100);
}

void CCOMTANDUNimbra::PasteFromClipboard(int rootDepth, int recurse, int parentType) {
    {
        CTreeGuard guard(*this);
        const NimbraUnitSettings before = settings_;
        TTANDUUnitObj::PasteFromClipboard(rootDepth, recurse, parentType);
        // The unit's own identity stays the unit's.
        settings_.unitId = before.unitId;
        std::memcpy(settings_.version, before.version, sizeof settings_.version);
        ClearSuggestReboot();
    }
    TellLocatorOfName();
}

void CCOMTANDUNimbra::LoadFromDocument(int rootDepth, int recurse,
                                       const std::shared_ptr<CMemObjCollection>& collection) {
    ClearSuggestReboot();
    TTANDUUnitObj::LoadFromDocument(rootDepth, recurse, collection);
    TellLocatorOfName();
}

// ---- members of its own ----

HRESULT CCOMTANDUNimbra::get_LastTime(UString* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    std::int64_t seconds = 0;
    bool summer = false;
    {
        CTreeGuard guard(*this);
        seconds = static_cast<std::int64_t>(
                      FieldAt<std::uint32_t>(offsetof(NimbraUnitSettings, lastTime))) +
                  ClockOffset() + FieldAt<std::int32_t>(offsetof(NimbraUnitSettings, timeZone));
        summer = settings_.daylight != 0;
    }
    *value = platform::decodeCp1252(FormatDateTime(seconds, summer));
    return S_OK;
}

HRESULT CCOMTANDUNimbra::put_TelcoMode(ETelcoMode value) {
    // This model has no telephone mode but 0: its record check refuses any other.
    if (value != 0) return RangeError(0, 0);
    SetField(PRP_TELCOMODE, offsetof(NimbraUnitSettings, telcoMode),
             static_cast<std::uint8_t>(value));
    return S_OK;
}

HRESULT CCOMTANDUNimbra::put_RadioEnable(VariantBool value) {
    return PutOnOffToggle(PRP_RADIOEN, offsetof(NimbraUnitSettings, radioEnable), value);
}

HRESULT CCOMTANDUNimbra::put_RadioStatsEnable(VariantBool value) {
    return PutOnOffToggle(PRP_RADIOSTATEN, offsetof(NimbraUnitSettings, radioStatsEnable), value);
}

HRESULT CCOMTANDUNimbra::get_ChannelCount(EGroup group, std::int16_t* value) {
    switch (group) {
        case 1:
            return units::Out(value, 7);
        case GRP_OUTPUT:
            return units::Out(value, kOutputs);
        case GRP_MIC:
            return units::Out(value, kMics);
        case GRP_LINE_INPUT:
        case GRP_MTRX:
        case GRP_TELCOTX:
        case GRP_TELCORX:
            return units::Out(value, 1);
        case 15:
            return units::Out(value, 3);
        case 19:
            return units::Out(value, 9);
        default:
            return units::Out(value, 0);
    }
}

HRESULT CCOMTANDUNimbra::get_TANDUNimbraUsbIn(std::int16_t, ComPtr<ITANDUNimbraUsbIn>* value) {
    CTreeGuard guard(*this);
    return units::Hand(usbIn_, value);
}
