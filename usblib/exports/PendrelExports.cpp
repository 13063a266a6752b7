// The seventeen exports: each checks its arguments, converts its strings and hands
// over to the library's one object. Nothing is thrown across the boundary.
#include <cstdio>
#include <vector>

#include "platform/text/Utf.h"
#include "usblib/dfu/CCabinetPackage.h"
#include "usblib/dfu/CDfuFile.h"
#include "usblib/dfu/DfuSuffix.h"
#include "usblib/exports/Bstr.h"
#include "usblib/exports/Pendrel.h"
#include "usblib/exports/PendrelLibrary.h"
#include "usblib/pnp/DevicePath.h"

namespace {

using pendrel::BstrAlloc;
using pendrel::BstrText;
using pendrel::PendrelLibrary;
using pendrel::ScopedBstr;
using pendrel::WideText;

constexpr std::uint16_t kMakerVendor = dfu::kMakerVendor;

// The exports call this outside guarded, so an exception from creating or fetching the library
// object has to be caught here. They turn the null answer into a result of 0.
tas::CTas1020DeviceClass* devices() {
    try {
        return &PendrelLibrary::instance().devices();
    } catch (...) {
        return nullptr;
    }
}

// Device names are ASCII; file names go to the file system as UTF-8.
std::string narrow(const std::u16string& text) {
    return platform::utf16ToUtf8(text);
}

// The search minds case, so callers lower-case the name first and pass the part in lower case.
bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Maps the body's bool to 1 or 0 and any exception to 0, since C callers cannot receive one.
// Whatever the body wrote through an out-parameter before throwing stays written.
template <typename Body>
std::uint8_t guarded(Body body) {
    try {
        return body() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// The common checks of the audio exports.
template <typename Body>
std::uint8_t audio(const char16_t* name, const void* value, Body body) {
    // The value pointer is untyped because AudGetVersion passes a string pointer and the other
    // exports a byte. Since null is refused here, the bodies may dereference it without a check of
    // their own.
    if (!name || !*name || !value) return 0;
    tas::CTas1020DeviceClass* library = devices();
    if (!library) return 0;
    return guarded([&] { return body(*library, narrow(WideText(name))); });
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::uint8_t DfuRegister(DfuStatusCallback status,
                                                                DfuArrivalCallback arrival,
                                                                DfuRemovalCallback removal,
                                                                DfuValueCallback value,
                                                                std::uint32_t force) {
    tas::CTas1020DeviceClass* library = devices();
    if (!library) return 0;
    // A null client callback gets no wrapper and its member stays as constructed. Wrapping it
    // anyway would yield a callable that looks set but jumps to a null pointer when used.
    tas::Callbacks callbacks;
    if (status)
        callbacks.status = [status](std::uint32_t code, const std::u16string& text) {
            // The string is freed as soon as the client's function returns, so a client that wants
            // to keep the text must copy it during the call.
            ScopedBstr bstr(text);
            status(code, bstr.get());
        };
    if (arrival)
        callbacks.arrival = [arrival](const std::string& name, const std::u16string& description) {
            // Both strings must stay alive until arrival returns, hence two named objects in the
            // scope of the call.
            ScopedBstr n(platform::utf8ToUtf16(name)), d(description);
            arrival(n.get(), d.get());
        };
    if (removal)
        callbacks.removal = [removal](const std::string& name, const std::string& path) {
            ScopedBstr n(platform::utf8ToUtf16(name)), p(platform::utf8ToUtf16(path));
            removal(n.get(), p.get());
        };
    // Two plain numbers need no conversion and no cleanup.
    if (value) callbacks.value = [value](std::uint32_t code, std::uint32_t v) { value(code, v); };
    return guarded([&] {
        // Only the low byte of force counts: 0x100 is taken as false, 0x101 as true.
        library->Register(std::move(callbacks), (force & 0xFF) != 0);
        return true;
    });
}

__attribute__((visibility("default"))) std::uint8_t DfuGetVersion(PendrelBstr name,
                                                                  std::uint16_t* version) {
    if (!name || !version) return 0;
    tas::CTas1020DeviceClass* library = devices();
    if (!library) return 0;
    return guarded([&] {
        // The lower-cased name decides what it is; the name as given is opened, since
        // file names here mind their case.
        const std::string given = narrow(BstrText(name));
        const std::string lower = pnp::LowerText(given);
        std::uint16_t read = 0;
        if (contains(lower, "\\\\?\\")) {
            *version = 0;
            // The caller's value is already 0 at this point, so it is defined even if this call
            // throws. Otherwise read is stored whether or not the device was found.
            const bool found = library->GetDeviceVersion(given, read);
            *version = read;
            return found;
        }
        // The extension is sought anywhere in the name, folders included, not just at its end.
        if (contains(lower, ".dfp")) {
            const bool found = dfu::CCabinetPackage(given, false).GetVersion(read);
            *version = read;
            // The version is handed out even when it is too low: 18 is stored but answers 0, while
            // 19 answers 1.
            return found && read >= 19;
        }
        // A name with neither package extension is read as a single DFU file. If that yields no
        // version, the caller's value is left untouched, unlike in the package branches, which
        // store read either way.
        if (!contains(lower, ".hdp")) {
            if (!dfu::CDfuFile(given).GetVersion(read)) return false;
            *version = read;
            return read >= 19;
        }
        // Packages with ".hdp" have no lower limit, so a version of 5 that was found still answers
        // 1.
        const bool found = dfu::CCabinetPackage(given, false).GetVersion(read);
        *version = read;
        return found;
    });
}

__attribute__((visibility("default"))) std::uint8_t DfuValidate(std::uint16_t product,
                                                                std::uint16_t bcd,
                                                                PendrelBstr file) {
    if (!file) return 0;
    // Works on the file alone and never asks for the library object, so it can answer even when
    // devices() would give null.
    return guarded([&] {
        const std::string given = narrow(BstrText(file));
        // The lower-cased copy serves only this test; the package is opened under the name as
        // given. Every other name, ".hdp" included, is checked as a single DFU file.
        if (contains(pnp::LowerText(given), ".dfp"))
            return dfu::CCabinetPackage(given, false).Validate(kMakerVendor, product, bcd);
        return dfu::CDfuFile(given).CheckSuffix(kMakerVendor, product, bcd, dfu::kDfuVersion);
    });
}

__attribute__((visibility("default"))) std::uint8_t DfuUpdate(PendrelBstr name, PendrelBstr file,
                                                              std::uint32_t progressWindow) {
    // Only null is refused here; empty strings are passed on to Update.
    if (!name || !file) return 0;
    tas::CTas1020DeviceClass* library = devices();
    if (!library) return 0;
    return guarded([&] {
        return library->Update(narrow(BstrText(name)), narrow(BstrText(file)), progressWindow);
    });
}

// The second argument is accepted for the sake of the signature and ignored. The name is a
// zero-terminated wide string, not a counted one, so it is read with WideText.
__attribute__((visibility("default"))) std::uint8_t DfuRecover(const char16_t* name,
                                                               const char16_t*,
                                                               std::uint32_t progressWindow) {
    if (!name || !*name) return 0;
    tas::CTas1020DeviceClass* library = devices();
    if (!library) return 0;
    return guarded([&] { return library->Recover(narrow(WideText(name)), progressWindow); });
}

__attribute__((visibility("default"))) std::uint8_t DbGetVersion(const char16_t* file,
                                                                 std::uint16_t* version) {
    if (!file || !version) return 0;
    return guarded([&] {
        const std::string given = narrow(WideText(file));
        // Any other name fails before the file is opened and leaves the caller's version alone.
        // Past this test the version is stored even when none was found, as 0 unless GetVersion
        // set it.
        if (!contains(pnp::LowerText(given), ".hdp")) return false;
        std::uint16_t read = 0;
        const bool found = dfu::CCabinetPackage(given, false).GetVersion(read);
        *version = read;
        return found;
    });
}

__attribute__((visibility("default"))) std::uint32_t DbExtract(const char16_t* package,
                                                               const char16_t* folder,
                                                               PendrelBstr* list) {
    if (!package || !folder || !list) return 0;
    try {
        dfu::CCabinetPackage cabinet(narrow(WideText(package)), false);
        std::vector<std::string> files;
        // On failure the caller's list pointer is not written, so there is nothing to free.
        if (!cabinet.Extract(narrow(WideText(folder)), files)) return 0;
        std::u16string text;
        for (const std::string& path : files) {
            // Builds one line of quoted paths: /t/a.dfu and /t/b.dfu become "/t/a.dfu","/t/b.dfu".
            // The quotes let a reader tell a comma inside a path from a separator.
            if (!text.empty()) text += u',';
            text += u'"' + platform::utf8ToUtf16(path) + u'"';
        }
        *list = BstrAlloc(text);
        // The caller now owns the list and frees it at its count. If Extract succeeds without
        // naming a file, the result is 0 although an empty string was allocated, so the result
        // alone does not tell whether there is a list to free.
        return static_cast<std::uint32_t>(files.size());
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) std::uint8_t AudGetVersion(const char16_t* name,
                                                                  PendrelBstr* version) {
    return audio(name, version, [&](tas::CTas1020DeviceClass& library, const std::string& device) {
        std::uint32_t read = 0;
        if (!library.GetFirmwareVersion(device, read)) return false;
        // A 32-bit value has at most 8 hexadecimal digits, so 16 bytes leave ample room for the
        // terminator.
        char text[16];
        // Hexadecimal without prefix or padding: 0x0123 becomes "123". The caller owns the string
        // made from it.
        std::snprintf(text, sizeof text, "%X", read);
        *version = BstrAlloc(platform::utf8ToUtf16(text));
        return true;
    });
}

__attribute__((visibility("default"))) std::uint8_t AudGetLEC(const char16_t* name,
                                                              std::uint8_t* value) {
    // The result says only whether the call succeeded; the setting itself travels through value.
    return audio(name, value, [&](auto& library, const std::string& device) {
        return library.GetLEC(device, *value);
    });
}

__attribute__((visibility("default"))) std::uint8_t AudSetLEC(const char16_t* name,
                                                              std::uint8_t* value) {
    // Setters take the new value by pointer too, so audio's null check protects this read just as
    // it does the getters.
    return audio(name, value, [&](auto& library, const std::string& device) {
        return library.SetLEC(device, *value);
    });
}

__attribute__((visibility("default"))) std::uint8_t AudGetMIX(const char16_t* name,
                                                              std::uint8_t* value) {
    return audio(name, value, [&](auto& library, const std::string& device) {
        return library.GetMIX(device, *value);
    });
}

__attribute__((visibility("default"))) std::uint8_t AudSetMIX(const char16_t* name,
                                                              std::uint8_t* value) {
    return audio(name, value, [&](auto& library, const std::string& device) {
        return library.SetMIX(device, *value);
    });
}

__attribute__((visibility("default"))) std::uint8_t AudGetType(const char16_t* name,
                                                               std::uint8_t* value) {
    return audio(name, value, [&](auto& library, const std::string& device) {
        return library.GetType(device, *value);
    });
}

__attribute__((visibility("default"))) std::uint8_t AudGetDspType(const char16_t* name,
                                                                  std::uint8_t* value) {
    return audio(name, value, [&](auto& library, const std::string& device) {
        return library.GetDspType(device, *value);
    });
}

__attribute__((visibility("default"))) std::uint8_t AudSetDspType(const char16_t* name,
                                                                  std::uint8_t* value) {
    return audio(name, value, [&](auto& library, const std::string& device) {
        return library.SetDspType(device, *value);
    });
}

__attribute__((visibility("default"))) std::uint8_t AudGetVolume(const char16_t* name,
                                                                 std::uint32_t channel,
                                                                 std::uint8_t* value) {
    // The channel is not checked here but goes to the library as given; callers use the
    // AUD_CHANNEL codes, 0 to 6.
    return audio(name, value, [&](auto& library, const std::string& device) {
        return library.GetVolume(device, channel, *value);
    });
}

__attribute__((visibility("default"))) std::uint8_t AudSetVolume(const char16_t* name,
                                                                 std::uint32_t channel,
                                                                 std::uint8_t* value) {
    // The mute channels, 5 and 6, take this same path, so there is no separate export for muting.
    return audio(name, value, [&](auto& library, const std::string& device) {
        return library.SetVolume(device, channel, *value);
    });
}

}  // extern "C"
