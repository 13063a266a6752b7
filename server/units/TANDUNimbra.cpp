/*
 * Builds and tears down the Nimbra's tree of blocks and keeps its six microphones in step with the
 * pod types in settings_. Init makes the blocks, then puts the first pod through put_PodType,
 * which stores the type and has ConfigurePod pass it to three microphones. A received record takes
 * the same path with podSideEffects_ off. These calls nest while holding the tree lock, so one
 * thread must be able to take it again.
 */
#include "server/units/TANDUNimbra.h"

#include <cstring>
#include <string>

#include "server/model/TreeLock.h"

using namespace TANDUServeLib;
using platform::com::ComObject;
using platform::com::S_OK;

CCOMTANDUNimbra::CCOMTANDUNimbra(EngineFactory factory) : TWithoutQ45Members(std::move(factory)) {}

// ---- children ----

void CCOMTANDUNimbra::Init() {
    TTANDUUnitObj::Init();
    CTreeGuard guard(*this);
    SetDefaults();

    ComObject<CCOMTANDUMatrix>::create(&matrix_);
    if (matrix_) {
        // Rows 6-8 and 10 and column 1 hold places of the larger models: group 0.
        for (int mic = 0; mic < kMics; ++mic) matrix_->AddRow(mic, mic + 1, GRP_MIC);
        // The microphones fill rows 0-5, so these places take rows 6-8 and the line input stays at
        // row 9.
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
    MakeBlock(usbIn_, 1, 0, false, true);
    MakeBlock(usbOut_, 1, 0, false, true);
    MakeBlock(telcoRx_, 1, 1, true);
    MakeBlock(telcoTx_, 1, 1, true);
    MakeBlocks(inputs_, 1);
    // Made before the pod type is put below: ConfigurePod skips empty slots, so microphones 1-3
    // would otherwise miss it.
    MakeBlocks(mics_, kMics, true);
    MakeBlocks(outputs_, kOutputs, true);
    // Pod position 1 carries microphones 1-3 from the start.
    put_PodType(1, POD_TYPE_POD);
    // Building the tree, the pod's settings included, is not a change of the unit's.
    ClearDirtyTree(*this);
}

void CCOMTANDUNimbra::Shutdown() {
    {
        CTreeGuard guard(*this);
        DropBlock(matrix_);
        DropBlocks(outputs_);
        DropBlocks(mics_);
        DropBlocks(inputs_);
        DropBlock(usbIn_);
        DropBlock(usbOut_);
        DropBlock(telcoRx_);
        DropBlock(telcoTx_);
    }
    // Runs after the inner scope has released the tree lock.
    TTANDUUnitObj::Shutdown();
}

void CCOMTANDUNimbra::ClearDirtyTree(CTANDUBaseObj& object) {
    object.SetDirty(false);
    for (CTANDUBaseObj* child : ChildList(object)) ClearDirtyTree(*child);
}

// ---- pods ----

void CCOMTANDUNimbra::ConfigurePod(int position, int type) {
    CTreeGuard guard(*this);
    // Position 2 gives channels 4-6, held at indexes 3-5. Position 3 would index past the six
    // slots, so callers pass only 1 or 2.
    for (int channel = 3 * position - 2; channel <= 3 * position; ++channel) {
        auto& mic = mics_[static_cast<std::size_t>(channel - 1)];
        if (!mic) continue;
        const bool onPod = type == POD_TYPE_POD;
        mic->SetOnPod(onPod);
        if (onPod && podSideEffects_) mic->ResetFilterModes();
    }
}

void CCOMTANDUNimbra::AcceptRecord(const NimbraUnitSettings& received) {
    // Copied before the pods are put, because put_PodType works on settings_.
    settings_ = received;
    // The unit's pods as the record names them, keeping the microphones' own settings.
    podSideEffects_ = false;
    if (settings_.podType[0] == POD_TYPE_POD) put_PodType(1, POD_TYPE_POD);
    if (settings_.podType[1] == POD_TYPE_POD) put_PodType(2, POD_TYPE_POD);
    podSideEffects_ = true;
}

// ---- the base's operations ----

void CCOMTANDUNimbra::PasteFromClipboard(int rootDepth, int recurse, int parentType) {
    {
        CTreeGuard guard(*this);
        // The unit's own identity stays the unit's (the record's read keeps it).
        TTANDUUnitObj::PasteFromClipboard(rootDepth, recurse, parentType);
        // Cleared after the paste, so a suggestion raised by the pasted values goes too;
        // LoadFromDocument clears first and keeps one raised while loading.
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
