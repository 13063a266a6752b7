#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "usblib/system/Installed.h"

namespace sys {

// Says which system libraries exist and which functions each one exports; nullopt
// when the library cannot be loaded.
class ILibraryLoader {
  public:
    virtual std::optional<std::set<std::string>> load(std::string_view fileName) = 0;

  protected:
    ~ILibraryLoader() = default;
};

// One system library bound by name at start-up: a missing library or one missing
// function clears its available flag without failing anything else. Users count
// themselves in and out; the last one out frees the library for good.
class SystemLibrary {
  public:
    SystemLibrary(std::string fileName, std::vector<std::string_view> functions);

    void bind(ILibraryLoader& loader);

    const std::string& fileName() const { return fileName_; }
    const std::vector<std::string_view>& functions() const { return functions_; }
    bool loaded() const;
    bool available() const;
    void setAvailable(bool available);
    // Whether `function` was found; false once the library is freed.
    bool bound(std::string_view function) const;

    void acquire();
    void release();
    int useCount() const;

  private:
    const std::string fileName_;
    const std::vector<std::string_view> functions_;
    mutable std::mutex mutex_;
    bool loaded_ = false;
    bool freed_ = false;
    bool available_ = false;
    std::set<std::string, std::less<>> bound_;
    int uses_ = 0;
};

// The four libraries of the device-installation, configuration-manager, HID and
// mixer services, bound in that order.
class SystemBinding {
  public:
    explicit SystemBinding(ILibraryLoader& loader);

    SystemLibrary& cfgMgr32() { return cfgMgr32_; }
    SystemLibrary& hid() { return hid_; }
    SystemLibrary& setupApi() { return setupApi_; }
    SystemLibrary& winMm() { return winMm_; }

    // The INF copy: the system's own function when it exists, else our fallback.
    bool infCopyIsFallback() const { return infCopyIsFallback_; }
    bool copyOemInf(const std::string& sourceInf, const std::string& windowsDirectory) const;

    // The process-wide binding: every library and function present unless a test
    // installed another. CFGMGR32 and SETUPAPI count one use while it lives.
    static SystemBinding& current();
    static void install(SystemBinding* binding);

  private:
    SystemLibrary cfgMgr32_;
    SystemLibrary hid_;
    SystemLibrary setupApi_;
    SystemLibrary winMm_;
    bool infCopyIsFallback_ = true;
};

// A loader that finds every library and every function (the host plays the system).
ILibraryLoader& CompleteLibraryLoader();

using ScopedSystemBinding = ScopedInstall<SystemBinding, &SystemBinding::install>;

// The fallback INF copy: <windows directory>/INF/<source file name>, overwritten.
bool copyInfIntoWindowsFolder(const std::string& sourceInf, const std::string& windowsDirectory);

}  // namespace sys
