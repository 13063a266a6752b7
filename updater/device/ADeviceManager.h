#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/text/UString.h"
#include "updater/core/ADeviceRecord.h"
#include "updater/device/IMainWindowTarget.h"
#include "updater/device/MainWindowMessage.h"
#include "updater/device/PendrelEntryPoints.h"

// The one process-wide binding of the USB library: its exports, its four callbacks
// turned into messages to the main window, and the current device record. The
// record is made and dropped only on the GUI thread, so the pages read it there
// without a lock.
class ADeviceManager {
  public:
    static constexpr const char* kLibraryFile = "libPendrel.so";

    // Loads the library by file name (the program's run path, then the system's
    // search) and binds all seventeen exports. Throws std::runtime_error
    // "ADeviceManagerException::dllLoadError" when it cannot be loaded or an export
    // is missing; LoadErrorText() then says why.
    static void Load(const std::string& file = kLibraryFile);
    // Drops the current record and frees the library. After the main window is gone.
    static void Unload();
    static bool IsLoaded();
    static const std::string& LoadErrorText();

    // Where the messages and the re-plug box go; null for nowhere. GUI thread.
    static void SetMainWindow(updater::IMainWindowTarget* target);
    static void SetReplugPrompt(updater::IReplugPrompt* prompt);

    // DfuRegister with the four callbacks and the force flag set, when loaded.
    static void Register();

    // The callbacks, on the library's threads.
    static void OnDfuStatus(std::uint32_t code, PendrelBstr text);
    static void OnDfuArrival(PendrelBstr name, PendrelBstr description);
    static void OnDfuRemoval(PendrelBstr name, PendrelBstr path);
    static void OnDfuValue(std::uint32_t code, std::uint32_t value);

    // GUI thread.
    static void AddDevice(const platform::UString& description);
    static void RemoveDevice();
    static const ADeviceRecord* CurrentDevice();

    static std::uint16_t GetDeviceVersion();
    static std::uint16_t GetFileVersion(const platform::UString& file);
    static bool ValidateFile(const platform::UString& file);

    // Runs one update on a thread of its own and returns when it has ended, handling
    // the GUI thread's events meanwhile.
    static void StartUpdate(std::uint32_t progressWindow, const platform::UString& file,
                            bool generic);
    static bool UpdateRunning();
    // Whether an update was given up at the user's second end request, its download
    // going on in a thread the process will not wait for.
    static bool UpdateGivenUp();
    // The exit code of the last update thread: 0, or 0xFFFFFFFF after an error.
    static std::uint32_t LastThreadExitCode();

    static std::uint32_t UpdateThreadProc(ADeviceRecord* record);
    static std::uint32_t RecoverThreadProc(ADeviceRecord* record);
    // Whether the built-in generic image was really written to `path`.
    static bool WriteEmbeddedImage(const std::string& path);
    // Has the library extract `package` below `folder` (ending in '/') and makes the
    // first file it lists "Generic.dfu" in `folder`.
    static bool ExtractPackage(const platform::UString& package, const platform::UString& folder,
                               ADeviceRecord* record);

    // One volume (channel 1, 0-15), speaker mute (channel 5), LEC and MIX of the
    // current device; a failure throws the operation's text, as does a call that the
    // program's end gave up (the GUI thread handles events while these run).
    static std::uint8_t GetVolume();
    static void SetVolume(std::uint8_t level);
    static std::uint8_t GetSpeakerMute();
    static void SetSpeakerMute(std::uint8_t value);
    static std::uint8_t GetLEC();
    static void SetLEC(std::uint8_t value);
    static std::uint8_t GetMix();
    static void SetMix(std::uint8_t value);

    // What the library last told outside an update (a device or card it cannot open),
    // until it says that holds no more. GUI thread.
    static const platform::UString& LibraryNotice();

    // The result code of a DFU_STATUS_RESULT text.
    static std::int64_t ParseResult(const platform::UString& text);
    // The one way to the main window: a direct call on the GUI thread, a blocking
    // call from any other.
    static void SendMessage(const updater::MainWindowMessage& message);

  private:
    static const updater::PendrelEntryPoints& entries();
};
