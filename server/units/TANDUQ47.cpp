/*
 * Builds and tears down the block tree of a Q47 unit. Init runs the base's Init, sets the record's
 * defaults, then makes the blocks and hangs them under the unit, each block that has a channel
 * getting it before it joins. Shutdown drops the blocks under the tree lock and only then lets the
 * base shut down.
 */
#include "server/units/TANDUQ47.h"

#include <cstring>
#include <string>

#include "server/core/locator/TANDULocator.h"
#include "server/model/TreeLock.h"

using namespace TANDUServeLib;
using platform::com::ComObject;
using platform::com::S_OK;

CCOMTANDUQ47::CCOMTANDUQ47(EngineFactory factory) : TWithoutQ45Members(std::move(factory)) {}

// ---- children ----

void CCOMTANDUQ47::Init() {
    TTANDUUnitObj::Init();
    CTreeGuard guard(*this);
    SetDefaults();
    // Read after SetDefaults, so the presets and the camera start from the record's default mode.
    const int ctrlMode = settings_.camCtrlMode;

    ComObject<CCOMTANDUMatrix>::create(&matrix_);
    if (matrix_) {
        for (int mic = 0; mic < kMics; ++mic) matrix_->AddRow(mic, mic + 1, GRP_MIC);
        for (int input = 0; input < kInputs; ++input)
            matrix_->AddRow(kMics + input, input + 1, GRP_LINE_INPUT);
        // Rows 0 to 8 are microphones and 9 to 10 line inputs, so these two rows follow at 11 and
        // 12; changing kMics or kInputs means moving them.
        matrix_->AddRow(11, 1, GRP_TELCORX);
        matrix_->AddRow(12, 1, GRP_USB_IN);
        for (int output = 0; output < kOutputs; ++output)
            matrix_->AddColumn(output, output + 1, GRP_OUTPUT);
        matrix_->AddColumn(3, 1, GRP_TELCOTX);
        matrix_->AddColumn(4, 1, GRP_USB_OUT);
        AddChild(matrix_.get(), kBlockDepth, 0);
        // Crosspoints come last, once every row and column is in place.
        matrix_->BuildCrosspoints();
    }
    if (ComObject<CCOMTANDUPhoneBook>::create(&phoneBook_) == S_OK)
        AddChild(phoneBook_.get(), kBlockDepth, 0);
    MakeBlock(telcoRx_, 1, 1, true);
    MakeBlock(telcoTx_, 1, 1, true);
    MakeBlock(usbIn_, 1, 0, false, true);
    MakeBlock(usbOut_, 1, 0, false, true);
    MakeBlocks(inputs_, kInputs);
    MakeBlocks(mics_, kMics);
    MakeBlocks(outputs_, kOutputs, true);
    for (int i = 0; i < kCamPresets; ++i) {
        // A preset that cannot be made leaves its slot empty and the rest go on.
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
        DropBlock(camera_);
        DropBlock(matrix_);
        DropBlocks(camPresets_);
        DropBlocks(outputs_);
        DropBlocks(mics_);
        DropBlocks(inputs_);
        DropBlock(telcoRx_);
        DropBlock(telcoTx_);
        DropBlock(usbIn_);
        DropBlock(usbOut_);
        DropBlock(phoneBook_);
    }
    TTANDUUnitObj::Shutdown();
}

// ---- the base's operations ----
