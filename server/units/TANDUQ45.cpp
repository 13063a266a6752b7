#include "server/units/TANDUQ45.h"

#include <cstring>
#include <string>

#include "server/model/TreeLock.h"

using namespace TANDUServeLib;
using platform::com::ComObject;
using platform::com::S_OK;

namespace {

constexpr int kBlockDepth = 1;

}  // namespace

CCOMTANDUQ45::CCOMTANDUQ45(EngineFactory factory) : TRecordUnitObj(std::move(factory)) {
    SetAddress(0, 0);
}

// ---- the blocks, for the unit and tests ----

CCOMTANDUMIC* CCOMTANDUQ45::Mic(int channel) {
    CTreeGuard guard(*this);
    return channel >= 1 && channel <= kMics ? mics_[channel - 1].get() : nullptr;
}

CCOMTANDUOutput* CCOMTANDUQ45::Output(int channel) {
    CTreeGuard guard(*this);
    return channel >= 1 && channel <= kOutputs ? outputs_[channel - 1].get() : nullptr;
}

CCOMTANDUProcBlock* CCOMTANDUQ45::ProcBlock(int channel) {
    CTreeGuard guard(*this);
    return channel >= 1 && channel <= kProcBlocks ? procBlocks_[channel - 1].get() : nullptr;
}

CCOMTANDUHeadsetIn* CCOMTANDUQ45::HeadsetIn() {
    CTreeGuard guard(*this);
    return headsetIn_.get();
}

M4XSettings CCOMTANDUQ45::M4XRecord() {
    CTreeGuard guard(*this);
    return m4x_;
}

int CCOMTANDUQ45::MicCount() const {
    return settings_.m4xPresent != 0 ? kMics : kBaseMics;
}

// ---- children ----

void CCOMTANDUQ45::Init() {
    TTANDUUnitObj::Init();
    CTreeGuard guard(*this);
    SetDefaults();
    InitM4XSettings(m4x_);

    ComObject<CCOMTANDUMatrix>::create(&matrix_);
    if (matrix_) {
        // Rows: mics 1-16 (9-16 whether or not the M4X is there), line inputs,
        // telephone, USB, headset, processing; columns: outputs, telephone, USB,
        // headset, processing, virtual references.
        int row = 0;
        for (int mic = 1; mic <= kMics; ++mic) matrix_->AddRow(row++, mic, GRP_MIC);
        for (int input = 1; input <= kInputs; ++input)
            matrix_->AddRow(row++, input, GRP_LINE_INPUT);
        matrix_->AddRow(row++, 1, GRP_TELCORX);
        matrix_->AddRow(row++, 1, GRP_USB_IN);
        matrix_->AddRow(row++, 1, GRP_HEADSET_IN);
        for (int proc = 1; proc <= kProcBlocks; ++proc) matrix_->AddRow(row++, proc, GRP_PROC_BLOCK);
        int column = 0;
        for (int output = 1; output <= kOutputs; ++output)
            matrix_->AddColumn(column++, output, GRP_OUTPUT);
        matrix_->AddColumn(column++, 1, GRP_TELCOTX);
        matrix_->AddColumn(column++, 1, GRP_USB_OUT);
        matrix_->AddColumn(column++, 1, GRP_HEADSET_OUT);
        for (int proc = 1; proc <= kProcBlocks; ++proc)
            matrix_->AddColumn(column++, proc, GRP_PROC_BLOCK);
        for (int ref = 1; ref <= kVirtualRefs; ++ref)
            matrix_->AddColumn(column++, ref, GRP_VIRTUAL_REF);
        AddChild(matrix_.get(), kBlockDepth, 0);
        matrix_->BuildCrosspoints();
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
    for (int i = 0; i < kInputs; ++i) {
        if (ComObject<CCOMTANDUInput>::create(&inputs_[i]) != S_OK) continue;
        inputs_[i]->SetChannel(i + 1);
        AddChild(inputs_[i].get(), kBlockDepth, static_cast<std::uint32_t>(i + 1));
    }
    for (int i = 0; i < kBaseMics; ++i) {
        if (ComObject<CCOMTANDUMIC>::create(&mics_[i]) != S_OK) continue;
        mics_[i]->SetChannel(i + 1);
        mics_[i]->SetUnitType(kTypeId);
        AddChild(mics_[i].get(), kBlockDepth, static_cast<std::uint32_t>(i + 1));
    }
    for (int i = 0; i < kOutputs; ++i) {
        if (ComObject<CCOMTANDUOutput>::create(&outputs_[i]) != S_OK) continue;
        outputs_[i]->SetChannel(i + 1);
        outputs_[i]->SetUnitType(kTypeId);
        AddChild(outputs_[i].get(), kBlockDepth, static_cast<std::uint32_t>(i + 1));
    }
    if (ComObject<CCOMTANDUPhoneBook>::create(&phoneBook_) == S_OK)
        AddChild(phoneBook_.get(), kBlockDepth, 0);
    for (int i = 0; i < kProcBlocks; ++i) {
        if (ComObject<CCOMTANDUProcBlock>::create(&procBlocks_[i]) != S_OK) continue;
        procBlocks_[i]->SetChannel(i + 1);
        procBlocks_[i]->SetUnitType(kTypeId);
        AddChild(procBlocks_[i].get(), kBlockDepth, static_cast<std::uint32_t>(i + 1));
    }
    for (int i = 0; i < kPresets; ++i) {
        if (ComObject<CCOMTANDUPreset>::create(&presets_[i]) != S_OK) continue;
        presets_[i]->SetPresetNo(i + 1);
        presets_[i]->SetUnitType(kTypeId);
        AddChild(presets_[i].get(), kBlockDepth, static_cast<std::uint32_t>(i + 1));
    }
    for (int i = 0; i < kVirtualRefs; ++i) {
        if (ComObject<CCOMTANDUVirtualRef>::create(&virtualRefs_[i]) != S_OK) continue;
        virtualRefs_[i]->SetChannel(i + 1);
        AddChild(virtualRefs_[i].get(), kBlockDepth, static_cast<std::uint32_t>(i + 1));
    }
    if (ComObject<CCOMTANDUUsbIn>::create(&usbIn_) == S_OK) {
        usbIn_->SetChannel(1);
        AddChild(usbIn_.get(), usbIn_->GetDepth(), 0);
    }
    if (ComObject<CCOMTANDUUsbOut>::create(&usbOut_) == S_OK) {
        usbOut_->SetChannel(1);
        AddChild(usbOut_.get(), usbOut_->GetDepth(), 0);
    }
    if (ComObject<CCOMTANDUHeadsetIn>::create(&headsetIn_) == S_OK) {
        headsetIn_->SetChannel(1);
        AddChild(headsetIn_.get(), headsetIn_->GetDepth(), 0);
    }
    if (ComObject<CCOMTANDUHeadsetOut>::create(&headsetOut_) == S_OK) {
        headsetOut_->SetChannel(1);
        AddChild(headsetOut_.get(), headsetOut_->GetDepth(), 0);
    }
    // Building the tree is not a change of the unit's settings.
    SetDirty(false);
}

void CCOMTANDUQ45::Shutdown() {
    {
        CTreeGuard guard(*this);
        auto remove = [this](auto& child) {
            if (!child) return;
            RemoveChild(child.get());
            child.reset();
        };
        remove(matrix_);
        for (auto& preset : presets_) remove(preset);
        for (auto& ref : virtualRefs_) remove(ref);
        for (auto& proc : procBlocks_) remove(proc);
        for (auto& output : outputs_) remove(output);
        for (auto& mic : mics_) remove(mic);
        for (auto& input : inputs_) remove(input);
        remove(telcoRx_);
        remove(telcoTx_);
        remove(usbIn_);
        remove(usbOut_);
        remove(headsetIn_);
        remove(headsetOut_);
        remove(phoneBook_);
    }
    TTANDUUnitObj::Shutdown();
}

void CCOMTANDUQ45::MatchM4XMics(bool withComm) {
    CTreeGuard guard(*this);
    const bool present = settings_.m4xPresent != 0;
    for (int i = kBaseMics; i < kMics; ++i) {
        auto& mic = mics_[static_cast<std::size_t>(i)];
        if (present && !mic) {
            if (ComObject<CCOMTANDUMIC>::create(&mic) != S_OK) continue;
            mic->SetChannel(i + 1);
            mic->SetUnitType(kTypeId);
            AddChild(mic.get(), kBlockDepth, static_cast<std::uint32_t>(i + 1));
            if (withComm) mic->SetHasComm(1);
        } else if (!present && mic) {
            RemoveChild(mic.get());
            mic.reset();
        }
    }
    // The unit's own value follows its remaining blocks; no event for it.
    SetReportedQuality(GetBaseQuality());
}

void CCOMTANDUQ45::OnTelephoneSet(int set) {
    if (headsetIn_) headsetIn_->put_TLEC(set <= 3 ? TGL_OFF : TGL_ON);
}

// ---- the volume ----

float CCOMTANDUQ45::VolumeChildGain(bool* found) {
    CTreeGuard guard(*this);
    const int channel = settings_.volumeChannel;
    float gain = 0;
    *found = false;
    if (settings_.volumeGroup == GRP_OUTPUT && channel >= 1 && channel <= kOutputs &&
        outputs_[channel - 1]) {
        gain = outputs_[channel - 1]->GetGainValue();
        *found = true;
    } else if (settings_.volumeGroup == GRP_PROC_BLOCK && channel >= 1 &&
               channel <= kProcBlocks && procBlocks_[channel - 1]) {
        procBlocks_[channel - 1]->get_Gain(&gain);
        *found = true;
    }
    return gain;
}

bool CCOMTANDUQ45::SetVolumeChildGain(float gain) {
    CTreeGuard guard(*this);
    const int channel = settings_.volumeChannel;
    bool found = false;
    const float before = VolumeChildGain(&found);
    if (!found) return false;
    if (settings_.volumeGroup == GRP_OUTPUT)
        outputs_[channel - 1]->SetGainFromUnit(gain);
    else
        procBlocks_[channel - 1]->SetGainFromUnit(gain);
    return before != VolumeChildGain(&found);
}

void CCOMTANDUQ45::OnVolumeSourceChanged(int channel, std::uint32_t group) {
    CTreeGuard guard(*this);
    if (group == settings_.volumeGroup && channel == settings_.volumeChannel) {
        bool found = false;
        const float gain = VolumeChildGain(&found);
        if (found && gain != volume_) {
            volume_ = gain;
            FireDataChanged(PRP_VOLUME, 0);
        }
    }
    if (matrix_) matrix_->FireLevel1DChanged(channel, group);
}

void CCOMTANDUQ45::OnOutputGainChanged(int channel, float gain) {
    CTreeGuard guard(*this);
    if (channel != settings_.aecRefChannel || gain == volume_) return;
    volume_ = gain;
    FireDataChanged(PRP_VOLUME, 0);
}
