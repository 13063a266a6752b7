/*
 * Builds and tears down the Q45's tree of blocks, fits the microphones above the base ones to the
 * presence of the M4X, and keeps the unit's volume in step with the block it stands for. The
 * record in settings_ steers this: m4xPresent decides which microphones exist, and volumeGroup
 * with volumeChannel name the output or processing block behind the volume. Gain reports from
 * blocks end in volume_, and clients get an event only when that value changes. Init has to run
 * before the blocks are used, and most work on them is done under the tree lock.
 */
#include "server/units/TANDUQ45.h"

#include <cstring>
#include <string>

#include "server/model/TreeLock.h"

using namespace TANDUServeLib;
using platform::com::ComObject;
using platform::com::S_OK;

CCOMTANDUQ45::CCOMTANDUQ45(EngineFactory factory) : TRecordUnitObj(std::move(factory)) {}

M4XSettings CCOMTANDUQ45::M4XRecord() {
    CTreeGuard guard(*this);
    // Returned as a copy made under the lock, so the caller can read it after the lock is
    // released.
    return m4x_;
}

int CCOMTANDUQ45::MicCount() const {
    // Follows the record and not the slots, so the count can differ from the blocks present until
    // MatchM4XMics has run.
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
        // Microphones 1-16 take rows 0-15 in every case, so the first line input is row 16 and no
        // later row moves when the M4X comes or goes.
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
    MakeBlock(telcoRx_, 1, 1, true);
    MakeBlock(telcoTx_, 1, 1, true);
    MakeBlocks(inputs_, kInputs, true);
    // Only the base microphones are made here; the slots above them stay empty until MatchM4XMics
    // finds the M4X present.
    MakeBlocks(mics_, kBaseMics, true);
    MakeBlocks(outputs_, kOutputs, true);
    if (ComObject<CCOMTANDUPhoneBook>::create(&phoneBook_) == S_OK)
        AddChild(phoneBook_.get(), kBlockDepth, 0);
    MakeBlocks(procBlocks_, kProcBlocks, true);
    for (int i = 0; i < kPresets; ++i) {
        // A preset that can't be created leaves its slot empty without shifting the others: index
        // 4 is still preset 5.
        if (ComObject<CCOMTANDUPreset>::create(&presets_[i]) != S_OK) continue;
        presets_[i]->SetPresetNo(i + 1);
        presets_[i]->SetUnitType(kTypeId);
        AddChild(presets_[i].get(), kBlockDepth, static_cast<std::uint32_t>(i + 1));
    }
    MakeBlocks(virtualRefs_, kVirtualRefs);
    MakeBlock(usbIn_, 1, 0, false, true);
    MakeBlock(usbOut_, 1, 0, false, true);
    MakeBlock(headsetIn_, 1, 0, false, true);
    MakeBlock(headsetOut_, 1, 0, false, true);
    // Building the tree is not a change of the unit's settings.
    SetDirty(false);
}

void CCOMTANDUQ45::Shutdown() {
    {
        CTreeGuard guard(*this);
        DropBlock(matrix_);
        DropBlocks(presets_);
        DropBlocks(virtualRefs_);
        DropBlocks(procBlocks_);
        DropBlocks(outputs_);
        DropBlocks(mics_);
        DropBlocks(inputs_);
        DropBlock(telcoRx_);
        DropBlock(telcoTx_);
        DropBlock(usbIn_);
        DropBlock(usbOut_);
        DropBlock(headsetIn_);
        DropBlock(headsetOut_);
        DropBlock(phoneBook_);
    }
    TTANDUUnitObj::Shutdown();
}

void CCOMTANDUQ45::MatchM4XMics(bool withComm) {
    CTreeGuard guard(*this);
    const bool present = settings_.m4xPresent != 0;
    // Only slots that disagree with the record are touched, so a repeated call with the same
    // m4xPresent neither makes nor drops a block. Index 8 is channel 9.
    for (int i = kBaseMics; i < kMics; ++i) {
        auto& mic = mics_[static_cast<std::size_t>(i)];
        if (present && !mic) {
            MakeBlock(mic, i + 1, static_cast<std::uint32_t>(i + 1), true);
            // Tested again because the slot may still be empty after MakeBlock.
            if (mic && withComm) mic->SetHasComm(1);
        } else if (!present && mic) {
            // Has to come before DropBlock, while the slot still holds the microphone.
            mic->DetachPacketSource();
            DropBlock(mic);
        }
    }
    // The unit's own value follows its remaining blocks; no event for it.
    SetReportedQuality(GetBaseQuality());
}

void CCOMTANDUQ45::OnTelephoneSet(int set) {
    // Set 3 switches it off and set 4 on; without a headset block the call does nothing.
    if (headsetIn_) headsetIn_->put_TLEC(set <= 3 ? TGL_OFF : TGL_ON);
}

// ---- the volume ----

float CCOMTANDUQ45::VolumeChildGain(bool* found) {
    CTreeGuard guard(*this);
    // Channels count from 1 and are checked before they index a slot, so channel 0 ends with found
    // false and gain 0. Callers must test found, since 0 is also a real gain.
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
    // VolumeChildGain has already proved the group, the channel range and the block, so anything
    // but an output is a processing block here.
    if (settings_.volumeGroup == GRP_OUTPUT)
        outputs_[channel - 1]->SetGainFromUnit(gain);
    else
        procBlocks_[channel - 1]->SetGainFromUnit(gain);
    // Reads the gain back instead of comparing the argument, so the result is true only if the
    // block's value really moved.
    return before != VolumeChildGain(&found);
}

void CCOMTANDUQ45::OnVolumeSourceChanged(int channel, std::uint32_t group) {
    CTreeGuard guard(*this);
    if (group == settings_.volumeGroup && channel == settings_.volumeChannel) {
        bool found = false;
        const float gain = VolumeChildGain(&found);
        // volume_ takes the new gain before the event goes out, and an equal gain raises none.
        if (found && gain != volume_) {
            volume_ = gain;
            FireDataChanged(PRP_VOLUME, 0);
        }
    }
    // The matrix is told of every change, whether or not the block is the volume's source.
    if (matrix_) matrix_->FireLevel1DChanged(channel, group);
}

void CCOMTANDUQ45::OnOutputGainChanged(int channel, float gain) {
    CTreeGuard guard(*this);
    // Goes by the AEC reference channel, not by volumeChannel: with reference 2, a new gain on
    // output 2 becomes the volume and one on output 1 is ignored.
    if (channel != settings_.aecRefChannel || gain == volume_) return;
    volume_ = gain;
    FireDataChanged(PRP_VOLUME, 0);
}
