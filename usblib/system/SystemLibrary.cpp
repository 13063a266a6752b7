/*
 * Binds four system libraries by name and keeps, for each, which functions were found and whether
 * the library still counts as loaded. SystemBinding's constructor runs bind() on each library with
 * the loader's list of exports, settles whether the INF copy is a fallback, and takes the first
 * uses. After that, callers ask loaded(), available() and bound(), and pair acquire() with
 * release(). A mutex in each SystemLibrary guards its flags, names and use count, while the
 * process-wide binding sits in an atomic pointer. Freeing is final: no later call makes a freed
 * library answer as loaded again.
 */
#include "usblib/system/SystemLibrary.h"

#include <atomic>
#include <filesystem>
#include <system_error>

namespace sys {
namespace {

const std::vector<std::string_view> kCfgMgr32Functions = {
    "CM_Create_DevNodeW",
    "CM_Get_Device_IDW",
    "CM_Get_Device_ID_ListW",
    "CM_Get_Device_ID_List_SizeW",
    "CM_Get_Device_ID_Size",
    "CM_Get_DevNode_Registry_PropertyW",
    "CM_Get_DevNode_Status",
    "CM_Get_Child",
    "CM_Get_Parent",
    "CM_Get_Sibling",
    "CM_Locate_DevNodeW",
    "CM_Open_Class_KeyW",
    "CM_Open_DevNode_Key",
    "CM_Reenumerate_DevNode",
    "CM_Set_DevNode_Registry_PropertyW",
    "CM_Uninstall_DevNode",
};

const std::vector<std::string_view> kHidFunctions = {
    "HidD_GetHidGuid",
    "HidD_GetFeature",
    "HidD_SetFeature",
};

const std::vector<std::string_view> kSetupApiFunctions = {
    "SetupDiBuildDriverInfoList",
    "SetupDiCallClassInstaller",
    "SetupDiChangeState",
    "SetupDiClassGuidsFromNameW",
    "SetupDiClassNameFromGuidW",
    "SetupDiCreateDeviceInfoW",
    "SetupDiCreateDeviceInfoList",
    "SetupDiDeleteDevRegKey",
    "SetupDiDestroyDeviceInfoList",
    "SetupDiDestroyDriverInfoList",
    "SetupDiEnumDeviceInfo",
    "SetupDiEnumDeviceInterfaces",
    "SetupDiEnumDriverInfoW",
    "SetupDiGetClassDevsW",
    "SetupDiGetClassDevsExW",
    "SetupDiGetClassInstallParamsW",
    "SetupDiGetDeviceInterfaceDetailW",
    "SetupDiGetDeviceInstanceIdW",
    "SetupDiGetDeviceInstallParamsW",
    "SetupDiGetDeviceRegistryPropertyW",
    "SetupDiGetDriverInfoDetailW",
    "SetupDiGetSelectedDriverW",
    "SetupDiGetINFClassW",
    "SetupDiOpenDeviceInfoW",
    "SetupDiOpenDeviceInterfaceW",
    "SetupDiOpenDevRegKey",
    "SetupDiRemoveDevice",
    "SetupDiSetClassInstallParamsW",
    "SetupDiSetDeviceInstallParamsW",
    "SetupDiSetDeviceRegistryPropertyW",
    "SetupCloseInfFile",
    "SetupFindFirstLineW",
    "SetupFindNextLine",
    "SetupGetInfFileListW",
    "SetupGetLineByIndexW",
    "SetupGetLineTextW",
    "SetupGetStringFieldW",
    "SetupInstallFromInfSectionW",
    "SetupOpenInfFileW",
    "SetupQueryInfOriginalFileInformationW",
    "SetupCloseFileQueue",
    "SetupCommitFileQueue",
    "SetupDefaultQueueCallback",
    "SetupInitDefaultQueueCallbackEx",
    "SetupInstallFilesFromInfSectionW",
    "SetupOpenFileQueue",
    "SetupTermDefaultQueueCallback",
    "SetupIterateCabinetW",
};

const std::vector<std::string_view> kWinMmFunctions = {
    "mixerOpen",
    "mixerClose",
    "mixerGetDevCapsW",
    "mixerGetNumDevs",
    "mixerGetLineInfoW",
    "mixerGetLineControlsW",
    "mixerGetControlDetailsW",
    "mixerSetControlDetails",
};

// Kept out of kSetupApiFunctions so that a system lacking it does not lose the available flag in
// bind(); SystemBinding tests for it separately.
constexpr std::string_view kInfCopyFunction = "SetupCopyOEMInfW";

// Everything present: the host stands in for the system's services.
class CompleteLoader final : public ILibraryLoader {
  public:
    // Answers the same union of names whichever library is asked for. That does no harm, because
    // bind() picks out just the names on its own list, plus the INF copy.
    std::optional<std::set<std::string>> load(std::string_view fileName) override {
        std::set<std::string> names;
        for (const auto* list :
             {&kCfgMgr32Functions, &kHidFunctions, &kSetupApiFunctions, &kWinMmFunctions})
            for (std::string_view name : *list) names.emplace(name);
        names.emplace(kInfCopyFunction);
        (void)fileName;
        return names;
    }
};

// Constant-initialized, so install() may run even from another file's static initializer.
constinit Installed<SystemBinding> installedBinding;

}  // namespace

SystemLibrary::SystemLibrary(std::string fileName, std::vector<std::string_view> functions)
    : fileName_(std::move(fileName)), functions_(std::move(functions)) {}

// Replaces the result of any earlier bind(). The loader runs before the lock is taken, so the
// mutex is never held during its call. One absent function clears available_, yet the remaining
// names are still bound and can be asked for singly. The use count and freed_ stay untouched, so
// binding a freed library does not revive it.
void SystemLibrary::bind(ILibraryLoader& loader) {
    std::optional<std::set<std::string>> exports = loader.load(fileName_);
    std::lock_guard guard(mutex_);
    loaded_ = exports.has_value();
    available_ = loaded_;
    bound_.clear();
    if (!exports) return;
    for (std::string_view function : functions_) {
        // The loader's set has no transparent comparison, hence the temporary string; bound_ has
        // one and takes a string_view directly in bound().
        if (exports->count(std::string(function)))
            bound_.emplace(function);
        else
            available_ = false;
    }
    // Extra functions (looked up by the binding itself) stay findable.
    for (const std::string& name : *exports)
        if (name == kInfCopyFunction) bound_.emplace(name);
}

bool SystemLibrary::loaded() const {
    std::lock_guard guard(mutex_);
    return loaded_ && !freed_;
}

bool SystemLibrary::available() const {
    std::lock_guard guard(mutex_);
    return available_ && !freed_;
}

// Overrides the verdict of bind(), but not a free: available() also tests freed_.
void SystemLibrary::setAvailable(bool available) {
    std::lock_guard guard(mutex_);
    available_ = available;
}

bool SystemLibrary::bound(std::string_view function) const {
    std::lock_guard guard(mutex_);
    return loaded_ && !freed_ && bound_.find(function) != bound_.end();
}

// Ignored after the free, so the count stays at zero and a late release() finds nothing to undo.
void SystemLibrary::acquire() {
    std::lock_guard guard(mutex_);
    if (!freed_) ++uses_;
}

// With two uses the count goes 2, 1, 0, and the second call frees the library. A release() without
// a matching acquire() returns early at zero, so it cannot free a library nobody has used yet.
void SystemLibrary::release() {
    std::lock_guard guard(mutex_);
    if (uses_ == 0) return;
    if (--uses_ == 0) {
        // Freed for good: nothing loads it again in this process.
        freed_ = true;
        loaded_ = false;
        available_ = false;
        bound_.clear();
    }
}

int SystemLibrary::useCount() const {
    std::lock_guard guard(mutex_);
    return uses_;
}

// Member initialization just stores names and lists; nothing is looked up until the bind() calls.
SystemBinding::SystemBinding(ILibraryLoader& loader)
    : cfgMgr32_("CFGMGR32.DLL", kCfgMgr32Functions),
      hid_("HID.DLL", kHidFunctions),
      setupApi_("SETUPAPI.DLL", kSetupApiFunctions),
      winMm_("WINMM.DLL", kWinMmFunctions) {
    cfgMgr32_.bind(loader);
    hid_.bind(loader);
    setupApi_.bind(loader);
    // Must come after setupApi_.bind() and before setAvailable(), which would change the flag read
    // here. With a loader that lacks only SetupCopyOEMInfW, available() is true but bound() is
    // false, so the fallback is chosen.
    infCopyIsFallback_ = !(setupApi_.available() && setupApi_.bound(kInfCopyFunction));
    // With the fallback in place the library counts as available again.
    if (infCopyIsFallback_ && setupApi_.loaded()) setupApi_.setAvailable(true);
    winMm_.bind(loader);
    // These uses keep balanced acquire() and release() pairs elsewhere from reaching zero: a
    // caller's pair goes 1, 2, 1. HID and WINMM get none here, so for them a first pair already
    // ends in the free.
    cfgMgr32_.acquire();
    setupApi_.acquire();
}

bool SystemBinding::copyOemInf(const std::string& sourceInf,
                               const std::string& windowsDirectory) const {
    // The system's own copy is not reachable here; both roads copy the file.
    return copyInfIntoWindowsFolder(sourceInf, windowsDirectory);
}

ILibraryLoader& CompleteLibraryLoader() {
    static CompleteLoader loader;
    return loader;
}

// An installed binding is returned before the static is reached, so the default one is built on
// the first call that finds none installed, and is then kept for the rest of the process.
SystemBinding& SystemBinding::current() {
    if (SystemBinding* binding = installedBinding.get()) return *binding;
    static SystemBinding binding(CompleteLibraryLoader());
    return binding;
}

void SystemBinding::install(SystemBinding* binding) {
    installedBinding.install(binding);
}

bool copyInfIntoWindowsFolder(const std::string& sourceInf, const std::string& windowsDirectory) {
    namespace fs = std::filesystem;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is the
    // name. "drivers/a.inf" gives "a.inf"; "drivers/" gives an empty name and is refused below.
    std::string name = sourceInf.substr(sourceInf.find_last_of('/') + 1);
    if (name.empty() || windowsDirectory.empty()) return false;
    fs::path target = fs::path(windowsDirectory) / "INF" / name;
    std::error_code error;
    // An existing target may be read-only, which could make the overwrite fail, so owner write
    // access is added first. A failure here is not final; the copy decides the result.
    if (fs::exists(target, error))
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::add, error);
    error.clear();
    // The INF folder has to exist already, since copy_file creates no directories; without it the
    // answer is false, not an exception.
    return fs::copy_file(sourceInf, target, fs::copy_options::overwrite_existing, error) && !error;
}

}  // namespace sys
