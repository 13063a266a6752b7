/*
 * Connects the launcher's entries to the functions that show the dialogs, so code holding only the
 * launcher can open them. Each entry is a small closure that adds the message boxes and the parent
 * to the arguments its caller gives; some also pass the launcher on, so that a dialog can open
 * further ones through the same entries. The closures keep plain pointers and own nothing, so the
 * presenter, the parent and the launcher must still exist whenever an entry is called.
 */
#include "program/main/DialogEntries.h"

#include "program/dialogs/admin/TfrmCameraControls.h"
#include "program/dialogs/admin/TfrmEZFirmware.h"
#include "program/dialogs/admin/TfrmEventLog.h"
#include "program/dialogs/admin/TfrmNetworkSettings.h"
#include "program/dialogs/admin/TfrmPreferences.h"
#include "program/dialogs/admin/TfrmSystemDiags.h"
#include "program/dialogs/channels/TfrmCompressor.h"
#include "program/dialogs/channels/TfrmInput.h"
#include "program/dialogs/channels/TfrmInputSettings.h"
#include "program/dialogs/channels/TfrmLoudspeaker.h"
#include "program/dialogs/channels/TfrmMicSettings.h"
#include "program/dialogs/channels/TfrmOutput.h"
#include "program/dialogs/channels/TfrmOutputSettings.h"
#include "program/dialogs/channels/TfrmProcessing.h"
#include "program/dialogs/channels/TfrmTANDUMicSettings.h"
#include "program/dialogs/filter/TfrmFilter.h"
#include "program/dialogs/routing/TfrmMatrix.h"
#include "program/dialogs/routing/TfrmTANDUAudioMixer.h"
#include "program/dialogs/shared/DialogLauncher.h"
#include "program/dialogs/telephone/TfrmHeadsetUSB.h"
#include "program/dialogs/telephone/TfrmHeadsetUSBBOB.h"
#include "program/dialogs/telephone/TfrmPhonebook.h"
#include "program/dialogs/telephone/TfrmTelephoneSettings.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/main/TfrmPresets.h"

namespace shell {

void FillDialogEntries(dialogs::DialogLauncher& launcher, MessageBoxPresenter& presenter,
                       QWidget* parent) {
    using Unit = dialogs::DialogLauncher::Unit;
    // The closures copy this pointer, so they do not depend on this function's parameters once it
    // has returned.
    MessageBoxPresenter* boxes = &presenter;
    // The pointer shares its name with the namespace, but a name before :: is looked up only among
    // namespaces and types, so dialogs::ShowMatrix still means the function. It is const: a dialog
    // can use the launcher's entries but not refill them through it.
    const dialogs::DialogLauncher* dialogs = &launcher;
    // This is a reference to the launcher's own entries, so each assignment below takes effect at
    // once and replaces what the entry held before.
    dialogs::DialogLauncher::Entries& e = launcher.entries();

    // A dialog with only the unit, the boxes and the parent.
    auto plain = [boxes, parent](void (*show)(const Unit&, MessageBoxPresenter&, QWidget*)) {
        // The function pointer is captured by value, so the closure outlives plain itself. Only
        // functions with exactly these three parameters fit; dialogs that need more get a closure
        // of their own below.
        return [boxes, parent, show](const Unit& unit) { show(unit, *boxes, parent); };
    };
    e.showPresets = plain(&ShowPresets);
    e.showLoudspeaker = plain(&dialogs::ShowLoudspeaker);
    e.showHeadsetUSBBOB = plain(&dialogs::ShowHeadsetUSBBOB);
    e.showHeadsetUSB = plain(&dialogs::ShowHeadsetUSB);
    e.showAudioMixer = plain(&dialogs::ShowAudioMixer);
    e.showNetworkSettings = plain(&dialogs::ShowNetworkSettings);
    e.showCameraControls = plain(&dialogs::ShowCameraControls);
    e.showTelephoneSettings = plain(&dialogs::ShowTelephoneSettings);
    e.showInputSettings = plain(&dialogs::ShowInputSettings);
    e.showOutputSettings = plain(&dialogs::ShowOutputSettings);
    e.showRegionalSettings = plain(&dialogs::ShowRegionalSettings);
    e.showSystemChecks = plain(&dialogs::ShowSystemChecks);
    e.showPhonebook = plain(&dialogs::ShowPhonebook);
    e.showFirmwareLoader = [boxes, parent](const Unit& unit) {
        dialogs::ShowFirmwareLoader(unit, *boxes, parent);
    };
    e.showEventLog = [boxes, parent](const Unit& unit) {
        dialogs::ShowEventLog(unit, *boxes, parent);
    };

    // The caller's channel number and caption go between the unit and the boxes. Both are integers
    // and strings passed on unchanged, with no range check here.
    e.showInput = [boxes, parent](const Unit& unit, int input, const QString& caption) {
        dialogs::ShowInput(unit, input, caption, *boxes, parent);
    };
    e.showOutput = [boxes, parent](const Unit& unit, int output, const QString& caption) {
        dialogs::ShowOutput(unit, output, caption, *boxes, parent);
    };

    // From inside the channel dialogs.
    e.showFilter = [boxes, parent](const dialogs::DialogLauncher::Object& block,
                                   const QString& channelName, int unitType) {
        // This entry starts from a block object instead of a unit, so the channel name and the
        // unit type have to come from the caller.
        filter::ShowFilter(block, channelName, unitType, *boxes, parent);
    };
    e.showCompressor = [boxes, parent](const TANDUServeLib::ITANDUProcBlockProxy& block) {
        dialogs::ShowCompressor(block, *boxes, parent);
    };

    // Dialogs that open others through the launcher.
    e.showMatrix = [boxes, dialogs, parent](const Unit& unit) {
        // The launcher is dereferenced only when the dialog is opened, so the matrix also finds
        // entries that were set after this one.
        dialogs::ShowMatrix(unit, *boxes, *dialogs, parent);
    };
    e.showProcessing = [boxes, dialogs, parent](const Unit& unit) {
        dialogs::ShowProcessing(unit, *boxes, *dialogs, parent);
    };
    e.showMicSettings = [boxes, dialogs, parent](const Unit& unit, int firstMic) {
        dialogs::ShowMicSettings(unit, firstMic, *boxes, *dialogs, parent);
    };
    e.showTANDUMicSettings = [boxes, dialogs, parent](const Unit& unit, int pod) {
        dialogs::ShowTANDUMicSettings(unit, pod, *boxes, *dialogs, parent);
    };
    // The modal form is a separate entry with the same arguments, so the caller chooses between
    // the two by the entry it calls.
    e.showTANDUMicSettingsModal = [boxes, dialogs, parent](const Unit& unit, int pod) {
        dialogs::ShowTANDUMicSettingsModal(unit, pod, *boxes, *dialogs, parent);
    };
}

}  // namespace shell
