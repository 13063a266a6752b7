#include "server/units/TANDUQ47.h"

#include <cstring>
#include <string>

#include "server/core/locator/TANDULocator.h"
#include "server/model/TreeLock.h"

using namespace TANDUServeLib;
using platform::com::ComObject;
using platform::com::S_OK;

namespace {}  // namespace

CCOMTANDUQ47::CCOMTANDUQ47(EngineFactory factory) : Model(std::move(factory)) {}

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

// ---- the base's operations ----

void CCOMTANDUQ47::SetDefaults() {
    CTreeGuard guard(*this);
    InitQ47UnitSettings(settings_);
    gateStatus_ = 0;
    PutDescription("");
    StoreLastReportRate(100);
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

void CCOMTANDUQ47::OnRecordReceived(bool changed) {
    if (changed) TellLocatorOfUnit();
}
