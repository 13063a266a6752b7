/*
 * Fills a DialogLauncher's entries with lambdas that append text to a list, so that a test can
 * compare which dialogs were asked for, in what order and with which arguments, without opening
 * one. Most entries come from three small factories that differ in the arguments they record; the
 * filter, compressor and docked dialer entries are written out because they also keep state. The
 * lambdas capture this object, so it must outlive any call made through the launcher.
 */
#pragma once

#include <QString>
#include <QStringList>

#include "program/dialogs/shared/DialogLauncher.h"

namespace dialogs::test {

// A dialog launcher whose every entry records its call as one line: the routine's
// name and its arguments ("ShowInput 2 Line Input", "ShowMicSettings 9"); the filter
// and compressor calls also keep the block they were given. The docked
// dialer is made when `dialerMade` says so and counts as docked until destroyed.
class RecordingLauncher {
  public:
    RecordingLauncher() {
        DialogLauncher::Entries& e = launcher.entries();
        // The returned lambda keeps only the pointer, so the name must outlive the launcher; the
        // string literals used below do.
        auto plain = [this](const char* name) {
            return [this, name](const DialogLauncher::Unit&) { add(QLatin1String(name)); };
        };
        auto numbered = [this](const char* name) {
            return [this, name](const DialogLauncher::Unit&, int number) {
                add(QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(number));
            };
        };
        // The caption is put in last, so a caption that itself holds "%1" is recorded as it
        // stands.
        auto channel = [this](const char* name) {
            return [this, name](const DialogLauncher::Unit&, int number, const QString& caption) {
                add(QStringLiteral("%1 %2 %3").arg(QLatin1String(name)).arg(number).arg(caption));
            };
        };
        e.showAudioMixer = plain("ShowAudioMixer");
        e.showMatrix = plain("ShowMatrix");
        e.showNetworkSettings = plain("ShowNetworkSettings");
        e.showCameraControls = plain("ShowCameraControls");
        e.showLoudspeaker = plain("ShowLoudspeaker");
        e.showTelephoneSettings = plain("ShowTelephoneSettings");
        e.showInput = channel("ShowInput");
        e.showOutput = channel("ShowOutput");
        e.showMicSettings = numbered("ShowMicSettings");
        e.showTANDUMicSettings = numbered("ShowTANDUMicSettings");
        e.showTANDUMicSettingsModal = numbered("ShowTANDUMicSettingsModal");
        e.showInputSettings = plain("ShowInputSettings");
        e.showOutputSettings = plain("ShowOutputSettings");
        e.showProcessing = plain("ShowProcessing");
        e.showPresets = plain("ShowPresets");
        e.showHeadsetUSBBOB = plain("ShowHeadsetUSBBOB");
        e.showHeadsetUSB = plain("ShowHeadsetUSB");
        e.showFilter = [this](const DialogLauncher::Object& block, const QString& channelName,
                              int unitType) {
            add(QStringLiteral("ShowFilter %1 %2").arg(channelName).arg(unitType));
            lastBlock = block;
        };
        e.showCompressor = [this](const TANDUServeLib::ITANDUProcBlockProxy& block) {
            add(QStringLiteral("ShowCompressor"));
            // Stored as the block's dispatch pointer so that filter and compressor calls share one
            // field type.
            lastBlock = block.dispatchPtr();
        };
        e.createDockedDialer = [this](const DialogLauncher::Unit&, int unitType) {
            add(QStringLiteral("CreateDockedDialer %1").arg(unitType));
            // The attempt is already in the list at this point, so a refused or repeated docking
            // is still recorded.
            if (!dialerMade || dialerDocked) return false;
            dialerDocked = true;
            return true;
        };
        e.destroyDockedDialer = [this] {
            // With nothing docked the call leaves no line, so each "DestroyDockedDialer" answers a
            // docking that succeeded or a dialerDocked set by the test.
            if (!dialerDocked) return;
            dialerDocked = false;
            add(QStringLiteral("DestroyDockedDialer"));
        };
        e.showRegionalSettings = plain("ShowRegionalSettings");
        e.showEventLog = plain("ShowEventLog");
        e.showFirmwareLoader = plain("ShowFirmwareLoader");
        e.showSystemChecks = plain("ShowSystemChecks");
        e.showPhonebook = plain("ShowPhonebook");
        e.showDeviceList = numbered("ShowDeviceList");
    }
    // Copying is barred because the entries hold this object's address; a copy's launcher would
    // record into the original.
    RecordingLauncher(const RecordingLauncher&) = delete;
    RecordingLauncher& operator=(const RecordingLauncher&) = delete;

    DialogLauncher launcher;
    QStringList calls;
    // Set to false before the call to have createDockedDialer refuse.
    bool dialerMade = true;
    bool dialerDocked = false;
    // The block the last filter or compressor call was given.
    DialogLauncher::Object lastBlock;

  private:
    void add(const QString& call) { calls << call; }
};

}  // namespace dialogs::test
