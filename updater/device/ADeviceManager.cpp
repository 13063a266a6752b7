#include "updater/device/ADeviceManager.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/text/Utf.h"
#include "updater/core/HexText.h"
#include "updater/core/MessageBoxStyle.h"
#include "updater/core/UpdaterHelpers.h"
#include "updater/core/UpdaterStrings.h"
#include "updater/device/EmbeddedResources.h"
#include "updater/device/GuiThreadCaller.h"
#include "usblib/dfu/PrivateFolder.h"
#include "usblib/exports/Bstr.h"

using platform::UString;
using updater::GuiThreadCaller;
using updater::MainWindowMessage;

namespace {

constexpr char16_t kReplugText[] =
    u"Please unplug your device from its USB cable and reattach the cable.\n"
    u"Click OK for the firmware update to continue.";
constexpr char16_t kGenericFile[] = u"Generic.dfu";

struct State {
    void* library = nullptr;
    updater::PendrelEntryPoints entries;
    std::string loadError;
    std::atomic<bool> updateRunning{false};
    bool updateGivenUp = false;              // GUI thread only
    std::unique_ptr<ADeviceRecord> current;  // GUI thread only
    UString notice;                          // GUI thread only
    std::atomic<updater::IMainWindowTarget*> target{nullptr};
    std::atomic<updater::IReplugPrompt*> prompt{nullptr};
    std::atomic<std::uint32_t> lastExitCode{0};
};

State& state() {
    static State s;
    return s;
}

[[noreturn]] void fail(const char* text) {
    throw std::runtime_error(text);
}

// A string made for one call into the library and freed after it.
class CallString {
  public:
    explicit CallString(std::u16string_view text) : text_(pendrel::BstrAlloc(text)) {
        if (!text_) throw std::bad_alloc();
    }
    ~CallString() { pendrel::BstrFree(text_); }
    CallString(const CallString&) = delete;
    CallString& operator=(const CallString&) = delete;
    PendrelBstr get() const { return text_; }

  private:
    PendrelBstr text_;
};

std::filesystem::path filePath(const UString& text) {
    return std::filesystem::path(platform::utf16ToUtf8(text));
}

// The box of an error inside an update thread, shown on the GUI thread.
void showThreadError(const std::string& what) {
    UString error = platform::utf8ToUtf16(what);
    if (error.size() > 259) error.resize(259);
    UString text = LoadResString(updater::kStrDfuUpdateException);
    if (const auto at = text.find(u"%s"); at != UString::npos) text.replace(at, 2, error);
    GuiThreadCaller::Send([&] { ShowMessage(error, text, updater::kBoxOk); });
}

// The name of the current device, taken on the GUI thread for a call made elsewhere.
std::u16string currentName() {
    const ADeviceRecord* device = ADeviceManager::CurrentDevice();
    return device ? device->deviceName : std::u16string();
}

// A phone answers within this as a rule: until then the window handles no other event,
// so a click cannot come in between (the calls of a dragged slider stay in order).
constexpr auto kDeviceCallQuiet = std::chrono::milliseconds(250);

// A call to the phone: a phone that stopped answering may never let it return, so it
// runs while the window goes on and the program can still end. False when it did not
// come back (or was not made, the program ending).
bool callDevice(std::function<bool()> call) {
    // Everything the call touches is its own: a call given up goes on after this returns.
    auto succeeded = std::make_shared<std::atomic<bool>>(false);
    const bool returned = GuiThreadCaller::RunWhileHandlingEvents(
        [call = std::move(call), succeeded] { succeeded->store(call()); }, kDeviceCallQuiet);
    return returned && succeeded->load();
}

}  // namespace

void ADeviceManager::Load(const std::string& file) {
    State& s = state();
    s.updateRunning = false;
    s.updateGivenUp = false;
    s.notice.clear();
    s.current.reset();
    s.loadError.clear();
    // A bare name is looked for beside the program first, as the program's run path
    // says (done here since a wrapped loader may not see whose run path it is).
    std::string chosen = file;
    if (file.find('/') == std::string::npos) {
        const std::string beside = GetModuleSubfolder() + file;
        std::error_code error;
        if (!GetModuleSubfolder().empty() && std::filesystem::exists(beside, error))
            chosen = beside;
    }
    void* library = dlopen(chosen.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        s.loadError = why ? why : file + ": cannot be loaded";
        fail("ADeviceManagerException::dllLoadError");
    }
    updater::PendrelEntryPoints entries;
    const std::string missing = entries.Bind(library);
    if (!missing.empty()) {
        // Never a call through a null pointer later on.
        s.loadError = file + ": the export " + missing + " is missing";
        dlclose(library);
        fail("ADeviceManagerException::dllLoadError");
    }
    s.library = library;
    s.entries = entries;
    GuiThreadCaller::Open();
}

void ADeviceManager::Unload() {
    State& s = state();
    // The library's threads may be waiting on the GUI thread; let them go first.
    GuiThreadCaller::Close();
    s.current.reset();
    // Never from under a call still running in it.
    if (s.library && GuiThreadCaller::CallsGivenUp() == 0) dlclose(s.library);
    s.library = nullptr;
    s.entries = {};
}

bool ADeviceManager::IsLoaded() {
    return state().library != nullptr;
}

const std::string& ADeviceManager::LoadErrorText() {
    return state().loadError;
}

const updater::PendrelEntryPoints& ADeviceManager::entries() {
    return state().entries;
}

void ADeviceManager::SetMainWindow(updater::IMainWindowTarget* target) {
    state().target = target;
}

void ADeviceManager::SetReplugPrompt(updater::IReplugPrompt* prompt) {
    state().prompt = prompt;
}

void ADeviceManager::Register() {
    if (!IsLoaded()) return;
    // The rescan takes the library's device locks, under which its monitor threads
    // may be waiting for the GUI thread: the GUI thread keeps handling them meanwhile.
    GuiThreadCaller::RunWhileHandlingEvents([] {
        entries().dfuRegister(&ADeviceManager::OnDfuStatus, &ADeviceManager::OnDfuArrival,
                              &ADeviceManager::OnDfuRemoval, &ADeviceManager::OnDfuValue, 1);
    });
}

std::int64_t ADeviceManager::ParseResult(const UString& text) {
    return updater::ReadHexNumber(text);
}

void ADeviceManager::SendMessage(const MainWindowMessage& message) {
    GuiThreadCaller::Send([&] {
        if (message.message == updater::WM_UPDATE_STATUS && !state().updateRunning)
            state().notice = message.text;
        updater::IMainWindowTarget* target = state().target.load();
        if (!target) return;
        switch (message.message) {
            case updater::WM_DATABASE_CHANGED:
                target->OnDatabaseChanged(message.wParam);
                break;
            case updater::WM_DEVICE_CHANGED:
                target->OnDeviceChanged();
                break;
            case updater::WM_DEVICE_FOUND:
                target->OnDeviceFound(message.wParam);
                break;
            case updater::WM_UPDATE_STATUS:
                target->OnUpdateStatus(message.text);
                break;
            case updater::WM_UPDATE_RESULT:
                target->OnUpdateResult(message.lParam);
                break;
            default:
                break;
        }
    });
}

void ADeviceManager::OnDfuStatus(std::uint32_t code, PendrelBstr text) {
    const UString copy = pendrel::BstrText(text);
    switch (code) {
        case DFU_STATUS_RESULT:
            SendMessage({updater::WM_UPDATE_RESULT, 0, ParseResult(copy), {}});
            break;
        case DFU_STATUS_REPLUG:
            // The update thread waits here until the box is answered or closed.
            GuiThreadCaller::Send([&] {
                if (updater::IReplugPrompt* prompt = state().prompt.load())
                    prompt->Show(copy, kReplugText);
                else
                    ShowMessage(copy, kReplugText, updater::kBoxIconWarning | updater::kBoxOk);
            });
            break;
        case DFU_STATUS_REPLUG_DONE:
            GuiThreadCaller::Post([] {
                if (updater::IReplugPrompt* prompt = state().prompt.load()) prompt->Close();
            });
            break;
        case DFU_STATUS_TEXT:
            SendMessage({updater::WM_UPDATE_STATUS, 0, 0, copy});
            break;
        default:
            break;
    }
}

void ADeviceManager::OnDfuArrival(PendrelBstr, PendrelBstr description) {
    if (state().updateRunning) return;
    const UString copy = pendrel::BstrText(description);
    GuiThreadCaller::Send([&] {
        if (!state().updateRunning) AddDevice(copy);
    });
}

void ADeviceManager::OnDfuRemoval(PendrelBstr name, PendrelBstr) {
    if (state().updateRunning) return;
    const UString removed = pendrel::BstrText(name);
    GuiThreadCaller::Send([&] {
        State& s = state();
        if (s.updateRunning) return;
        // A refused second device going away leaves the attached one current.
        if (s.current && !s.current->deviceName.empty() && s.current->deviceName != removed) return;
        RemoveDevice();
    });
}

void ADeviceManager::OnDfuValue(std::uint32_t, std::uint32_t) {}

const UString& ADeviceManager::LibraryNotice() {
    return state().notice;
}

void ADeviceManager::AddDevice(const UString& description) {
    State& s = state();
    if (!s.current) {
        s.current = std::make_unique<ADeviceRecord>(s.library, description);
    } else if (description.find(s.current->deviceName) == UString::npos) {
        ShowMessage(LoadResString(updater::kStrWarning), LoadResString(updater::kStrOnlyOneDevice),
                    updater::kBoxOk);
    }
    SendMessage({updater::WM_DEVICE_CHANGED, 0, 0, {}});
    SendMessage({updater::WM_DEVICE_FOUND, 4, 0, {}});
}

void ADeviceManager::RemoveDevice() {
    state().current.reset();
    SendMessage({updater::WM_DEVICE_CHANGED, 0, 0, {}});
}

const ADeviceRecord* ADeviceManager::CurrentDevice() {
    return state().current.get();
}

std::uint16_t ADeviceManager::GetDeviceVersion() {
    State& s = state();
    if (!s.library || !s.current) return 0;
    CallString path(s.current->devicePath);
    std::uint16_t version = 0;
    if (!s.entries.dfuGetVersion(path.get(), &version))
        fail("ADeviceManagerException::failedVersion");
    return version;
}

std::uint16_t ADeviceManager::GetFileVersion(const UString& file) {
    State& s = state();
    if (!s.library) return 0;
    CallString name(file);
    std::uint16_t version = 0;
    if (!s.entries.dfuGetVersion(name.get(), &version) && version == 0)
        fail("ADeviceManagerException::failedVersion");
    return version;
}

bool ADeviceManager::ValidateFile(const UString& file) {
    State& s = state();
    if (!s.current || file.empty() || !s.library) return false;
    CallString name(file);
    return s.entries.dfuValidate(s.current->productId, s.current->version, name.get()) != 0;
}

bool ADeviceManager::UpdateRunning() {
    return state().updateRunning;
}

bool ADeviceManager::UpdateGivenUp() {
    return state().updateGivenUp;
}

std::uint32_t ADeviceManager::LastThreadExitCode() {
    return state().lastExitCode;
}

void ADeviceManager::StartUpdate(std::uint32_t progressWindow, const UString& file, bool generic) {
    State& s = state();
    ADeviceRecord* record = s.current.get();
    if (!record) return;
    record->progressWindow = progressWindow;
    record->firmwareFile = file;
    s.updateRunning = true;
    try {
        // The library's texts, re-plug request and progress reach the window meanwhile,
        // also when the program was told to end: only the user's second request cuts
        // the update short.
        // The thread works on a copy of the record: one given up outlives the current
        // record, which the page drops after the update.
        auto copy = std::make_shared<ADeviceRecord>(*record);
        if (!GuiThreadCaller::RunOnThreadHandlingEvents([copy, generic] {
                state().lastExitCode =
                    generic ? RecoverThreadProc(copy.get()) : UpdateThreadProc(copy.get());
            }))
            s.updateGivenUp = true;
    } catch (const std::system_error&) {
        s.updateRunning = false;
        fail("ADeviceManagerException::failedUpdateSetup");
    }
    s.updateRunning = false;
}

std::uint32_t ADeviceManager::UpdateThreadProc(ADeviceRecord* record) {
    try {
        auto update = reinterpret_cast<decltype(&DfuUpdate)>(dlsym(record->library, "DfuUpdate"));
        if (!update) return 0;
        CallString name(record->deviceName);
        CallString file(record->firmwareFile);
        // The result reaches the page through the status callback.
        update(name.get(), file.get(), record->progressWindow);
        return 0;
    } catch (const std::exception& error) {
        showThreadError(error.what());
        return 0xFFFFFFFF;
    }
}

std::uint32_t ADeviceManager::RecoverThreadProc(ADeviceRecord* record) {
    // The generic image is ours alone: made in a private folder, never beside the
    // user's files or in the working folder, and gone with the folder after the
    // update (a killed run's folder is cleared by the library's next start).
    std::optional<dfu::PrivateFolder> folder;
    try {
        if (record->deviceName.empty()) return 0;
        folder.emplace();
        if (folder->Path().empty()) return 0;
        const UString where = platform::utf8ToUtf16(folder->Path());
        // Only the lower-case extension counts as a package.
        const bool produced = record->firmwareFile.find(u".dfp") != UString::npos
                                  ? ExtractPackage(record->firmwareFile, where, record)
                                  : WriteEmbeddedImage(platform::utf16ToUtf8(where + kGenericFile));
        if (!produced) return 0;
    } catch (const std::exception& error) {
        showThreadError(error.what());
        return 0xFFFFFFFF;
    }
    return UpdateThreadProc(record);
}

bool ADeviceManager::WriteEmbeddedImage(const std::string& path) {
    const std::span<const std::uint8_t> image =
        updater::FindBinaryResource(updater::kGenericImageResource);
    if (image.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    out.close();
    return static_cast<bool>(out);
}

bool ADeviceManager::ExtractPackage(const UString& package, const UString& folder,
                                    ADeviceRecord* record) {
    auto extract = reinterpret_cast<decltype(&DbExtract)>(dlsym(record->library, "DbExtract"));
    if (!extract) return false;
    // A folder of its own below `folder`: whatever the package is called, its files
    // never stand in the way of "Generic.dfu".
    const UString below = folder + u"package/";
    PendrelBstr list = nullptr;
    extract(package.c_str(), below.c_str(), &list);
    const UString files = pendrel::BstrText(list);
    pendrel::BstrFree(list);
    if (files.empty()) return false;
    const UString entry = files.substr(0, files.find(u','));
    if (entry.size() < 2) return false;
    const UString first = entry.substr(1, entry.size() - 2);
    const UString target = folder + kGenericFile;
    std::error_code error;
    std::filesystem::rename(filePath(first), filePath(target), error);
    if (error) {
        // Another file system: copy, then remove the extracted one.
        error.clear();
        std::filesystem::copy_file(filePath(first), filePath(target),
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) return false;
        std::filesystem::remove(filePath(first), error);
    }
    return true;
}

namespace {

std::uint8_t getValue(decltype(&AudGetLEC) get, const char* failure) {
    const std::u16string name = currentName();
    auto value = std::make_shared<std::uint8_t>(0);
    // The value lives on with a call given up, which may still write it.
    if (!get || !callDevice([get, name, value] { return get(name.c_str(), value.get()) != 0; }))
        fail(failure);
    return *value;
}

void setValue(decltype(&AudSetLEC) set, std::uint8_t value, const char* failure) {
    const std::u16string name = currentName();
    if (!set ||
        !callDevice([set, name, value]() mutable { return set(name.c_str(), &value) != 0; }))
        fail(failure);
}

std::uint8_t getChannel(decltype(&AudGetVolume) get, std::uint32_t channel, const char* failure) {
    const std::u16string name = currentName();
    auto value = std::make_shared<std::uint8_t>(0);
    if (!get || !callDevice([get, name, channel, value] {
            return get(name.c_str(), channel, value.get()) != 0;
        }))
        fail(failure);
    return *value;
}

void setChannel(decltype(&AudSetVolume) set, std::uint32_t channel, std::uint8_t value,
                const char* failure) {
    const std::u16string name = currentName();
    if (!set || !callDevice([set, name, channel, value]() mutable {
            return set(name.c_str(), channel, &value) != 0;
        }))
        fail(failure);
}

}  // namespace

std::uint8_t ADeviceManager::GetVolume() {
    return getChannel(entries().audGetVolume, AUD_CHANNEL_VOLUME1,
                      "ADeviceManagerException::failedVolume");
}

void ADeviceManager::SetVolume(std::uint8_t level) {
    setChannel(entries().audSetVolume, AUD_CHANNEL_VOLUME1, level,
               "ADeviceManagerException::failedVolume");
}

std::uint8_t ADeviceManager::GetSpeakerMute() {
    return getChannel(entries().audGetVolume, AUD_CHANNEL_SPEAKER_MUTE,
                      "ADeviceManagerException::failedSpeakerMute");
}

void ADeviceManager::SetSpeakerMute(std::uint8_t value) {
    setChannel(entries().audSetVolume, AUD_CHANNEL_SPEAKER_MUTE, value,
               "ADeviceManagerException::failedSpeakerMute");
}

std::uint8_t ADeviceManager::GetLEC() {
    return getValue(entries().audGetLEC, "ADeviceManagerException::failedLEC");
}

void ADeviceManager::SetLEC(std::uint8_t value) {
    setValue(entries().audSetLEC, value, "ADeviceManagerException::failedLEC");
}

std::uint8_t ADeviceManager::GetMix() {
    return getValue(entries().audGetMIX, "ADeviceManagerException::failedMix");
}

void ADeviceManager::SetMix(std::uint8_t value) {
    setValue(entries().audSetMIX, value, "ADeviceManagerException::failedMix");
}
