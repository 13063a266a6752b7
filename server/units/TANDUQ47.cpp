#include "server/units/TANDUQ47.h"

#include <cstring>
#include <string>

#include "server/core/locator/TANDULocator.h"
#include "server/model/TreeLock.h"

using namespace TANDUServeLib;
using platform::com::ComObject;
using platform::com::S_OK;

namespace {

constexpr int kPodMicFilters = 3;
constexpr int kBlockDepth = 1;

}  // namespace

CCOMTANDUQ47::CCOMTANDUQ47(EngineFactory factory) : TTANDUUnitObj(std::move(factory)) {
    SetAddress(0, 0);
}

// ---- the record, for the unit and tests ----

Q47UnitSettings CCOMTANDUQ47::Settings() {
    CTreeGuard guard(*this);
    return settings_;
}

float CCOMTANDUQ47::VolumeValue() {
    CTreeGuard guard(*this);
    return volume_;
}

CCOMTANDUMIC* CCOMTANDUQ47::Mic(int channel) {
    CTreeGuard guard(*this);
    return channel >= 1 && channel <= kMics ? mics_[channel - 1].get() : nullptr;
}

CCOMTANDUOutput* CCOMTANDUQ47::Output(int channel) {
    CTreeGuard guard(*this);
    return channel >= 1 && channel <= kOutputs ? outputs_[channel - 1].get() : nullptr;
}

CCOMTANDUTelcoRx* CCOMTANDUQ47::TelcoRx() {
    CTreeGuard guard(*this);
    return telcoRx_.get();
}

template <class T>
T CCOMTANDUQ47::FieldAt(std::size_t offset) {
    CTreeGuard guard(*this);
    T value;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&settings_) + offset, sizeof value);
    return value;
}

template <class T>
bool CCOMTANDUQ47::SetField(EPropertyOrd ordinal, std::size_t offset, T value) {
    CTreeGuard guard(*this);
    auto* field = reinterpret_cast<std::uint8_t*>(&settings_) + offset;
    if (std::memcmp(field, &value, sizeof value) == 0) return false;
    std::memcpy(field, &value, sizeof value);
    SetDirty(true);
    SendProperty(ordinal);
    return true;
}

template bool CCOMTANDUQ47::SetField<std::uint8_t>(EPropertyOrd, std::size_t, std::uint8_t);
template bool CCOMTANDUQ47::SetField<std::int8_t>(EPropertyOrd, std::size_t, std::int8_t);
template bool CCOMTANDUQ47::SetField<std::uint16_t>(EPropertyOrd, std::size_t, std::uint16_t);
template bool CCOMTANDUQ47::SetField<std::uint32_t>(EPropertyOrd, std::size_t, std::uint32_t);
template bool CCOMTANDUQ47::SetField<std::int32_t>(EPropertyOrd, std::size_t, std::int32_t);
template std::uint8_t CCOMTANDUQ47::FieldAt<std::uint8_t>(std::size_t);
template std::int8_t CCOMTANDUQ47::FieldAt<std::int8_t>(std::size_t);
template std::uint16_t CCOMTANDUQ47::FieldAt<std::uint16_t>(std::size_t);
template std::uint32_t CCOMTANDUQ47::FieldAt<std::uint32_t>(std::size_t);
template std::int32_t CCOMTANDUQ47::FieldAt<std::int32_t>(std::size_t);

// ---- children ----

void CCOMTANDUQ47::Init() {
    TTANDUUnitObj::Init();
    CTreeGuard guard(*this);
    SetDefaults();
    const int ctrlMode = settings_.camCtrlMode;

    ComObject<CCOMTANDUMatrix>::create(&matrix_);
    if (matrix_) {
        for (int mic = 0; mic < kMics; ++mic) matrix_->AddRow(mic, mic + 1, GRP_MIC);
        for (int input = 0; input < kInputs; ++input)
            matrix_->AddRow(kMics + input, input + 1, GRP_LINE_INPUT);
        matrix_->AddRow(11, 1, GRP_TELCORX);
        matrix_->AddRow(12, 1, GRP_USB_IN);
        for (int output = 0; output < kOutputs; ++output)
            matrix_->AddColumn(output, output + 1, GRP_OUTPUT);
        matrix_->AddColumn(3, 1, GRP_TELCOTX);
        matrix_->AddColumn(4, 1, GRP_USB_OUT);
        AddChild(matrix_.get(), kBlockDepth, 0);
        matrix_->BuildCrosspoints();
    }
    if (ComObject<CCOMTANDUPhoneBook>::create(&phoneBook_) == S_OK)
        AddChild(phoneBook_.get(), kBlockDepth, 0);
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
    if (ComObject<CCOMTANDUUsbIn>::create(&usbIn_) == S_OK) {
        usbIn_->SetChannel(1);
        AddChild(usbIn_.get(), usbIn_->GetDepth(), 0);
    }
    if (ComObject<CCOMTANDUUsbOut>::create(&usbOut_) == S_OK) {
        usbOut_->SetChannel(1);
        AddChild(usbOut_.get(), usbOut_->GetDepth(), 0);
    }
    for (int i = 0; i < kInputs; ++i) {
        if (ComObject<CCOMTANDUInput>::create(&inputs_[i]) != S_OK) continue;
        inputs_[i]->SetChannel(i + 1);
        AddChild(inputs_[i].get(), kBlockDepth, static_cast<std::uint32_t>(i + 1));
    }
    for (int i = 0; i < kMics; ++i) {
        if (ComObject<CCOMTANDUMIC>::create(&mics_[i]) != S_OK) continue;
        mics_[i]->SetChannel(i + 1);
        AddChild(mics_[i].get(), kBlockDepth, static_cast<std::uint32_t>(i + 1));
    }
    for (int i = 0; i < kOutputs; ++i) {
        if (ComObject<CCOMTANDUOutput>::create(&outputs_[i]) != S_OK) continue;
        outputs_[i]->SetChannel(i + 1);
        outputs_[i]->SetUnitType(kTypeId);
        AddChild(outputs_[i].get(), kBlockDepth, static_cast<std::uint32_t>(i + 1));
    }
    for (int i = 0; i < kCamPresets; ++i) {
        if (ComObject<CCOMTANDUCamPreset>::create(&camPresets_[i]) != S_OK) continue;
        camPresets_[i]->SetPresetChannel(i + 1);
        camPresets_[i]->put_CtrlMode(static_cast<ECamCtrlMode>(ctrlMode));
        AddChild(camPresets_[i].get(), kBlockDepth, static_cast<std::uint32_t>(i + 1));
    }
    if (ComObject<CCOMTANDUCamera>::create(&camera_) == S_OK) {
        camera_->SetCamChannel(1);
        camera_->SetCtrlMode(ctrlMode);
        AddChild(camera_.get(), kBlockDepth, 0);
    }
    // Building the tree is not a change of the unit's settings.
    SetDirty(false);
}

void CCOMTANDUQ47::Shutdown() {
    {
        CTreeGuard guard(*this);
        auto remove = [this](auto& child) {
            if (!child) return;
            RemoveChild(child.get());
            child.reset();
        };
        remove(camera_);
        remove(matrix_);
        for (auto& preset : camPresets_) remove(preset);
        for (auto& output : outputs_) remove(output);
        for (auto& mic : mics_) remove(mic);
        for (auto& input : inputs_) remove(input);
        remove(telcoRx_);
        remove(telcoTx_);
        remove(usbIn_);
        remove(usbOut_);
        remove(phoneBook_);
    }
    TTANDUUnitObj::Shutdown();
}

std::string CCOMTANDUQ47::FormatChannelRange(int first, int last) {
    return "Channel must be " + std::to_string(first) + " to " + std::to_string(last) + ".";
}

// ---- IBlockUnit ----

void CCOMTANDUQ47::OnChildPropertyChanged(std::uint32_t group, int channel, EPropertyOrd ordinal) {
    CTANDUUnitObj::OnChildPropertyChanged(group, static_cast<std::uint16_t>(channel), ordinal);
}

void CCOMTANDUQ47::OnChildNameChanged(std::uint32_t group, int channel, const std::string& label) {
    CTANDUUnitObj::OnChildNameChanged(group, static_cast<std::uint16_t>(channel), label);
}

void CCOMTANDUQ47::OnVolumeSourceChanged(int channel, std::uint32_t group) {
    CTreeGuard guard(*this);
    if (group == GRP_OUTPUT && channel == settings_.aecRef) SetVolumeFromOutput(channel);
    if (matrix_) matrix_->FireLevel1DChanged(channel, group);
}

void CCOMTANDUQ47::OnOutputGainChanged(int channel, float gain) {
    CTreeGuard guard(*this);
    if (channel != settings_.aecRef || gain == volume_) return;
    volume_ = gain;
    FireDataChanged(PRP_VOLUME, 0);
}

void CCOMTANDUQ47::SetVolumeFromOutput(int channel) {
    CTreeGuard guard(*this);
    if (channel < 1 || channel > kOutputs || !outputs_[channel - 1]) return;
    volume_ = outputs_[channel - 1]->GetGainValue();
    FireDataChanged(PRP_VOLUME, 0);
}

void CCOMTANDUQ47::OnChildMuteChanged(int channel, std::uint32_t group) {
    CTreeGuard guard(*this);
    if (matrix_) matrix_->FireMute1DChanged(channel, group);
}

void CCOMTANDUQ47::OnMicMuteChanged() {
    CTreeGuard guard(*this);
    std::uint8_t all = 1;
    for (auto& mic : mics_)
        if (mic && mic->GetMuteValue() == 0) all = 0;
    if (all == AggregateMute()) return;
    SetAggregateMute(all);
    settings_.unitMute = all;
    SetDirty(true);
    FireDataChanged(PRP_MUTE, 0);
}

void CCOMTANDUQ47::OnChildMeterChanged(int channel, std::uint32_t group, int meterType,
                                       float level) {
    CTreeGuard guard(*this);
    if (matrix_)
        matrix_->FireChannelMeterChanged(channel, group, static_cast<EMeterType>(meterType), level);
}

void CCOMTANDUQ47::IncrementMeterUsage() {
    CTANDUUnitObj::IncrementMeterUsage();
}

void CCOMTANDUQ47::DecrementMeterUsage() {
    CTANDUUnitObj::DecrementMeterUsage();
}

void CCOMTANDUQ47::OnAsyncError(std::int32_t code, const std::string& text) {
    CTANDUUnitObj::OnAsyncError(code, text);
}

HRESULT CCOMTANDUQ47::GetChannelGain(int channel, std::uint32_t group, float* value) {
    return WithChannel(group, channel, [&](auto* child) { return child->get_Gain(value); });
}

HRESULT CCOMTANDUQ47::PutChannelGain(int channel, std::uint32_t group, float value) {
    return WithChannel(group, channel, [&](auto* child) { return child->put_Gain(value); });
}

HRESULT CCOMTANDUQ47::GetChannelMute(int channel, std::uint32_t group, EOnOffToggle* value) {
    return WithChannel(group, channel, [&](auto* child) { return child->get_Mute(value); });
}

HRESULT CCOMTANDUQ47::PutChannelMute(int channel, std::uint32_t group, EOnOffToggle value) {
    return WithChannel(group, channel, [&](auto* child) { return child->put_Mute(value); });
}

HRESULT CCOMTANDUQ47::GetChannelMeterStatus(int channel, std::uint32_t group, int meterType,
                                            EOnOffToggle* value) {
    return WithChannel(group, channel, [&](auto* child) {
        return child->get_MeterStatus(static_cast<EMeterType>(meterType), value);
    });
}

HRESULT CCOMTANDUQ47::SetChannelMeterStatus(int channel, std::uint32_t group, int meterType,
                                            EOnOffToggle value) {
    return WithChannel(group, channel, [&](auto* child) {
        return child->put_MeterStatus(static_cast<EMeterType>(meterType), value);
    });
}

std::string CCOMTANDUQ47::ChildLookup(std::uint32_t group, int channel) {
    UString name;
    if (WithChannel(group, channel, [&](auto* child) { return child->get_Name(&name); }) != S_OK)
        return {};
    return platform::encodeCp1252(name);
}

// ---- the base's operations ----

bool CCOMTANDUQ47::IsDataValid() {
    CTreeGuard guard(*this);
    return IsValidQ47UnitSettings(settings_);
}

void CCOMTANDUQ47::SetDefaults() {
    CTreeGuard guard(*this);
    InitQ47UnitSettings(settings_);
    gateStatus_ = 0;
    PutDescription("");
    StoreLastReportRate(100);
}

std::int32_t CCOMTANDUQ47::UnitTimeZone() const {
    std::int32_t zone;
    std::memcpy(&zone, reinterpret_cast<const std::uint8_t*>(&settings_) + 143, sizeof zone);
    return zone;
}

bool CCOMTANDUQ47::UnitDaylight() const {
    return settings_.daylight != 0;
}

void CCOMTANDUQ47::TellLocatorOfName() {
    CTANDULocator* locator = CTANDULocator::Current();
    if (locator == nullptr) return;
    std::string name;
    {
        CTreeGuard guard(*this);
        name.assign(settings_.name, strnlen(settings_.name, 16));
    }
    locator->SetConnectionLabel(ConnectionString(), name);
}

void CCOMTANDUQ47::PasteFromClipboard(int rootDepth, int recurse, int parentType) {
    {
        CTreeGuard guard(*this);
        const Q47UnitSettings before = settings_;
        TTANDUUnitObj::PasteFromClipboard(rootDepth, recurse, parentType);
        // The unit's own identity and network block stay the unit's.
        settings_.unitId = before.unitId;
        std::memcpy(settings_.version, before.version, sizeof settings_.version);
        settings_.network = before.network;
        bool reboot = std::strncmp(before.name, settings_.name, 16) != 0;
        if (ConnectionType() == CONN_SERIAL &&
            (before.baudRate != settings_.baudRate || before.flowControl != settings_.flowControl))
            reboot = true;
        ClearSuggestReboot();
        if (reboot) SuggestReboot();
    }
    TellLocatorOfName();
}

void CCOMTANDUQ47::LoadFromDocument(int rootDepth, int recurse,
                                    const std::shared_ptr<CMemObjCollection>& collection) {
    SuggestReboot();
    TTANDUUnitObj::LoadFromDocument(rootDepth, recurse, collection);
    TellLocatorOfName();
}

std::int32_t CCOMTANDUQ47::Serialize(int operation, int mode, std::uint8_t* buffer,
                                     std::int32_t length) {
    CTreeGuard guard(*this);
    std::uint8_t* cursor = buffer;
    std::int32_t remaining = length;
    std::int32_t total = 0;
    auto add = [&](std::int32_t size) {
        if (size < 0) return false;
        total += size;
        return true;
    };
    char description[kDescriptionSize] = {};
    const std::string text = Description();
    std::memcpy(description, text.data(), std::min(text.size(), kDescriptionSize - 1));
    if (!add(StreamText(operation, mode, cursor, remaining, description, kDescriptionSize)))
        return -1;
    if (mode != 1 &&
        !add(StreamBytes(operation, mode, cursor, remaining, &settings_, sizeof settings_)))
        return -1;
    std::int16_t rate = LastReportRateValue();
    if (!add(StreamShort(operation, mode, cursor, remaining, rate))) return -1;
    std::int16_t type = static_cast<std::int16_t>(ConnectionType());
    if (!add(StreamShort(operation, mode, cursor, remaining, type))) return -1;
    char connection[kConnectionStringSize] = {};
    const std::string current = ConnectionString();
    std::memcpy(connection, current.data(), std::min(current.size(), kConnectionStringSize - 1));
    if (!add(StreamBytes(operation, mode, cursor, remaining, connection, sizeof connection)))
        return -1;
    if (operation == kRead) {
        PutDescription(description);
        StoreLastReportRate(rate);
        PutConnectionType(type);
        connection[kConnectionStringSize - 1] = '\0';
        PutConnectionString(connection);
    }
    return total;
}
