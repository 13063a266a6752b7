#pragma once

#include <QString>
#include <functional>
#include <utility>

#include "idl/TANDUServeLibProxy.h"

namespace dialogs {

// How the main window, and dialogs opening one another, reach the settings dialogs: one entry per
// show routine, each given the current unit and the routine's own arguments. The entries are plain
// functions so that each dialog, as it comes, fills its own entry where the window is
// put together; an entry left empty does nothing. Callers go through the methods,
// which leave out empty entries. A dialog may throw client::ServerError, so callers
// run them through runServerCommand.
class DialogLauncher {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    using Show = std::function<void(const Unit& unit)>;
    using ShowChannel = std::function<void(const Unit& unit, int channel, const QString& caption)>;
    using ShowNumbered = std::function<void(const Unit& unit, int number)>;
    using Object = platform::com::ComPtr<platform::com::IDispatch>;

    struct Entries {
        // The system view's buttons and labels.
        Show showAudioMixer;
        Show showMatrix;
        Show showNetworkSettings;
        Show showCameraControls;
        Show showLoudspeaker;
        Show showTelephoneSettings;
        ShowChannel showInput;              // input 1 or 2 with the dialog's caption
        ShowChannel showOutput;             // output 1 or 2 with the dialog's caption
        ShowNumbered showMicSettings;       // the page: 1, or 9 for the M4X's microphones
        ShowNumbered showTANDUMicSettings;  // a microphone pod, 1 to 3
        // A new modal microphone dialog owned by the window for a box pod (1 to 3),
        // help context 21.
        ShowNumbered showTANDUMicSettingsModal;
        Show showInputSettings;
        Show showOutputSettings;
        Show showProcessing;
        Show showPresets;
        Show showHeadsetUSBBOB;
        Show showHeadsetUSB;

        // From inside the channel dialogs: a block's filters, with the caption's channel
        // name and the unit type, and a processing block's compressor.
        std::function<void(const Object& block, const QString& channelName, int unitType)>
            showFilter;
        std::function<void(const TANDUServeLib::ITANDUProcBlockProxy& block)> showCompressor;

        // View mode 3: docks a dialer bound to the unit in the window; false when none
        // was made. Destroying it (`destroyDockedDialer`, nothing when there is none)
        // lets the window go back to view mode 2.
        std::function<bool(const Unit& unit, int unitType)> createDockedDialer;
        std::function<void()> destroyDockedDialer;

        // The Tools menu.
        Show showRegionalSettings;
        Show showEventLog;
        Show showFirmwareLoader;
        Show showSystemChecks;
        Show showPhonebook;
        // The device list of the unit's type (2 or 13).
        std::function<void(const Unit& unit, int unitType)> showDeviceList;
    };

    DialogLauncher() = default;
    explicit DialogLauncher(Entries entries) : entries_(std::move(entries)) {}

    // Where the window fills the entries.
    Entries& entries() { return entries_; }
    const Entries& entries() const { return entries_; }

    void ShowAudioMixer(const Unit& unit) const;
    void ShowMatrix(const Unit& unit) const;
    void ShowNetworkSettings(const Unit& unit) const;
    void ShowCameraControls(const Unit& unit) const;
    void ShowLoudspeaker(const Unit& unit) const;
    void ShowTelephoneSettings(const Unit& unit) const;
    void ShowInput(const Unit& unit, int input, const QString& caption) const;
    void ShowOutput(const Unit& unit, int output, const QString& caption) const;
    void ShowMicSettings(const Unit& unit, int page) const;
    void ShowTANDUMicSettings(const Unit& unit, int pod) const;
    void ShowTANDUMicSettingsModal(const Unit& unit, int pod) const;
    void ShowInputSettings(const Unit& unit) const;
    void ShowOutputSettings(const Unit& unit) const;
    void ShowProcessing(const Unit& unit) const;
    void ShowPresets(const Unit& unit) const;
    void ShowHeadsetUSBBOB(const Unit& unit) const;
    void ShowHeadsetUSB(const Unit& unit) const;
    void ShowFilter(const Object& block, const QString& channelName, int unitType) const;
    void ShowCompressor(const TANDUServeLib::ITANDUProcBlockProxy& block) const;

    // False when no dialer was made (an empty entry makes none).
    bool CreateDockedDialer(const Unit& unit, int unitType) const;
    void DestroyDockedDialer() const;

    void ShowRegionalSettings(const Unit& unit) const;
    void ShowEventLog(const Unit& unit) const;
    void ShowFirmwareLoader(const Unit& unit) const;
    void ShowSystemChecks(const Unit& unit) const;
    void ShowPhonebook(const Unit& unit) const;
    void ShowDeviceList(const Unit& unit, int unitType) const;

  private:
    Entries entries_;
};

}  // namespace dialogs
