/*
 * Forwards each request for a dialog to the matching callable in `entries_`, passing the unit and
 * the other arguments on unchanged. The void methods go through one helper that tests the entry
 * first, while the docked dialer's creation makes its own test because its result matters to the
 * caller. No state is kept here beyond the entries, so nothing remembers which dialog is open.
 * Entries are read at the time of the call, so one filled later through `entries()` takes effect
 * from the next request.
 */
#include "program/dialogs/shared/DialogLauncher.h"

namespace dialogs {
namespace {

// Calling an empty std::function throws std::bad_function_call, so the test is what makes an
// unfilled entry harmless. Whatever a filled entry throws passes straight through to the caller,
// who has to be ready for it. With no further arguments the pack is empty and the entry is called
// as `entry()`.
template <class Entry, class... Args>
void call(const Entry& entry, const Args&... args) {
    if (entry) entry(args...);
}

}  // namespace

void DialogLauncher::ShowAudioMixer(const Unit& unit) const {
    call(entries_.showAudioMixer, unit);
}

void DialogLauncher::ShowMatrix(const Unit& unit) const {
    call(entries_.showMatrix, unit);
}

void DialogLauncher::ShowNetworkSettings(const Unit& unit) const {
    call(entries_.showNetworkSettings, unit);
}

void DialogLauncher::ShowCameraControls(const Unit& unit) const {
    call(entries_.showCameraControls, unit);
}

void DialogLauncher::ShowLoudspeaker(const Unit& unit) const {
    call(entries_.showLoudspeaker, unit);
}

void DialogLauncher::ShowTelephoneSettings(const Unit& unit) const {
    call(entries_.showTelephoneSettings, unit);
}

// `input` and `caption` reach the entry as given: no range check is made here, so the caller must
// keep to the numbers the entry expects.
void DialogLauncher::ShowInput(const Unit& unit, int input, const QString& caption) const {
    call(entries_.showInput, unit, input, caption);
}

void DialogLauncher::ShowOutput(const Unit& unit, int output, const QString& caption) const {
    call(entries_.showOutput, unit, output, caption);
}

void DialogLauncher::ShowMicSettings(const Unit& unit, int page) const {
    call(entries_.showMicSettings, unit, page);
}

void DialogLauncher::ShowTANDUMicSettings(const Unit& unit, int pod) const {
    call(entries_.showTANDUMicSettings, unit, pod);
}

void DialogLauncher::ShowTANDUMicSettingsModal(const Unit& unit, int pod) const {
    call(entries_.showTANDUMicSettingsModal, unit, pod);
}

void DialogLauncher::ShowInputSettings(const Unit& unit) const {
    call(entries_.showInputSettings, unit);
}

void DialogLauncher::ShowOutputSettings(const Unit& unit) const {
    call(entries_.showOutputSettings, unit);
}

void DialogLauncher::ShowProcessing(const Unit& unit) const {
    call(entries_.showProcessing, unit);
}

void DialogLauncher::ShowPresets(const Unit& unit) const {
    call(entries_.showPresets, unit);
}

void DialogLauncher::ShowHeadsetUSBBOB(const Unit& unit) const {
    call(entries_.showHeadsetUSBBOB, unit);
}

void DialogLauncher::ShowHeadsetUSB(const Unit& unit) const {
    call(entries_.showHeadsetUSB, unit);
}

// Takes the block as a plain IDispatch pointer, unlike the compressor's typed proxy, and so needs
// the unit type handed along beside it.
void DialogLauncher::ShowFilter(const Object& block, const QString& channelName,
                                int unitType) const {
    call(entries_.showFilter, block, channelName, unitType);
}

void DialogLauncher::ShowCompressor(const TANDUServeLib::ITANDUProcBlockProxy& block) const {
    call(entries_.showCompressor, block);
}

// `call` drops results, so the entry is tested here instead; the && stops at an empty entry and
// gives false, the same answer as an entry that made no dialer.
bool DialogLauncher::CreateDockedDialer(const Unit& unit, int unitType) const {
    return entries_.createDockedDialer && entries_.createDockedDialer(unit, unitType);
}

// Takes no unit: the entry itself has to know which dialer is docked.
void DialogLauncher::DestroyDockedDialer() const {
    call(entries_.destroyDockedDialer);
}

void DialogLauncher::ShowRegionalSettings(const Unit& unit) const {
    call(entries_.showRegionalSettings, unit);
}

void DialogLauncher::ShowEventLog(const Unit& unit) const {
    call(entries_.showEventLog, unit);
}

void DialogLauncher::ShowFirmwareLoader(const Unit& unit) const {
    call(entries_.showFirmwareLoader, unit);
}

void DialogLauncher::ShowSystemChecks(const Unit& unit) const {
    call(entries_.showSystemChecks, unit);
}

void DialogLauncher::ShowPhonebook(const Unit& unit) const {
    call(entries_.showPhonebook, unit);
}

void DialogLauncher::ShowDeviceList(const Unit& unit, int unitType) const {
    call(entries_.showDeviceList, unit, unitType);
}

}  // namespace dialogs
