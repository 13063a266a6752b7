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

CCOMTANDUQ47::CCOMTANDUQ47(EngineFactory factory) : TRecordUnitObj(std::move(factory)) {
    SetAddress(0, 0);
}

// ---- the record, for the unit and tests ----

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

// ---- IBlockUnit ----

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

// ---- the base's operations ----

