// A stand-in for libPendrel.so: the seventeen exports, answering from a script the
// test fills in. Built once more without DfuValidate, for a library that lacks one,
// and as libraries that hang: in the device search, or in a register read of the
// phone just announced.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "platform/text/Utf.h"
#include "updater/testing/FakePendrelScript.h"
#include "usblib/exports/Bstr.h"

using updater_testing::FakePendrelScript;

namespace {

FakePendrelScript& script() {
    // Built on the first call and shared by the exports, so the hooks and callbacks set in one
    // call are still there in the next.
    static FakePendrelScript s;
    return s;
}

std::string text(std::u16string_view value) {
    return platform::utf16ToUtf8(value);
}

// Drops the text until DfuRegister has stored a status callback. The string lives only until the
// callback returns, so a receiver that needs it longer must copy it.
void sendStatus(std::uint32_t code, std::u16string_view value) {
    if (!script().status) return;
    pendrel::ScopedBstr bstr(value);
    script().status(code, bstr.get());
}

// The client's progress bar, through the window table of the process.
void sendWindowMessage(std::uint32_t window, std::uint32_t message, std::uint64_t wParam,
                       std::int64_t lParam) {
    using Send = void (*)(std::uint32_t, std::uint32_t, std::uint64_t, std::int64_t);
    // Looked up once, on the first message. A process without this symbol gets no progress
    // messages, and the null result is kept for later calls.
    static auto send = reinterpret_cast<Send>(dlsym(RTLD_DEFAULT, "VantorelSendWindowMessage"));
    if (send && window) send(window, message, wParam, lParam);
}

// A phone that stopped answering: a register read never returns.
[[maybe_unused]] void registerReadNeverReturns() {
    std::fprintf(stderr, "fake library: a register read never returns\n");
    // pause() returns after a handled signal, hence the loop around it.
    for (;;) ::pause();
}

void duringAudio() {
#ifdef FAKE_PENDREL_STUCK_AFTER_ARRIVAL
    registerReadNeverReturns();
#endif
    // The hook is copied before it runs, so it may replace or clear the script's own hook while
    // running. No lock is held here, which lets it call log().
    if (const auto hook = script().duringAudio) hook();
}

// Logs first, so a refused call leaves its line too. The mutex is taken only after the hook has
// run, because it is not recursive and the hook may log. An export with no scripted value answers
// 1 with value 0, as the map lookup inserts a zero.
std::uint8_t audioGet(const char* name, const char16_t* device, std::uint8_t* value) {
    FakePendrelScript& s = script();
    s.log(std::string(name) + " " + text(pendrel::WideText(device)));
    duringAudio();
    if (s.audioFails || !value) return 0;
    std::lock_guard guard(s.mutex);
    *value = s.audio[name];
    return 1;
}

// The value is logged (0 for a null pointer) but not stored, so a later get still answers what the
// test scripted.
std::uint8_t audioSet(const char* name, const char16_t* device, std::uint8_t* value) {
    FakePendrelScript& s = script();
    s.log(std::string(name) + " " + text(pendrel::WideText(device)) + " " +
          std::to_string(value ? *value : 0));
    duringAudio();
    if (s.audioFails || !value) return 0;
    std::lock_guard guard(s.mutex);
    // With 2 allowed sets, the count goes 2, 1, 0 and the third set fails, as do those after it.
    // At -1 neither line applies. Calls refused above use up none of the count.
    if (s.audioSetsBeforeFailure == 0) return 0;
    if (s.audioSetsBeforeFailure > 0) --s.audioSetsBeforeFailure;
    return 1;
}

}  // namespace

extern "C" {

// Hands out the live script, not a copy. It belongs to the library, so the pointer must not be
// deleted, or used after the library is unloaded.
__attribute__((visibility("default"))) FakePendrelScript* FakePendrelScriptOf() {
    return &script();
}

std::uint8_t DfuRegister(DfuStatusCallback status, DfuArrivalCallback arrival,
                         DfuRemovalCallback removal, DfuValueCallback value, std::uint32_t force) {
    FakePendrelScript& s = script();
    s.log("DfuRegister " + std::to_string(force));
#ifdef FAKE_PENDREL_SEARCH_NEVER_ENDS
    // A library stuck in its device search, as one walking a device tree in a circle.
    std::fprintf(stderr, "fake library: the device search never ends\n");
    for (;;) ::pause();
#endif
    // Runs before the new callbacks are stored: a status sent from this hook still goes to the one
    // registered earlier.
    if (s.duringRegister) s.duringRegister();
    // A null argument keeps the callback of an earlier registration instead of clearing it.
    if (status) s.status = status;
    if (arrival) s.arrival = arrival;
    if (removal) s.removal = removal;
    if (value) s.value = value;
#ifdef FAKE_PENDREL_STUCK_AFTER_ARRIVAL
    // One phone is announced; reading its registers then never returns.
    s.arrivals = {
        {u"HCD_#0000.Root_#0001.Port_#0002",
         u"HCD_#0000.Root_#0001.Port_#0002,\\\\?\\HID#VID_7A3C&PID_0003&MI_03#7&1A2B&0&0000#"
         u"{4d1e55b2-f16f-11cf-88cb-001111000030},0x0409,16,Talvo 60,0x006A;"}};
#endif
    // Only the low byte asks for a rescan: 1 reports the arrivals, 0x100 does not. The list is
    // walked without the lock, so an arrival callback must not change it.
    if (force & 0xFF) {
        for (const auto& a : s.arrivals) {
            pendrel::ScopedBstr name(a.name);
            pendrel::ScopedBstr description(a.description);
            if (s.arrival) s.arrival(name.get(), description.get());
        }
    }
#ifdef FAKE_PENDREL_STUCK_AFTER_ARRIVAL
    registerReadNeverReturns();
#endif
    if (s.afterArrivals) s.afterArrivals();
    return 1;
}

std::uint8_t DfuGetVersion(PendrelBstr name, std::uint16_t* version) {
    FakePendrelScript& s = script();
    const std::u16string key = pendrel::BstrText(name);
    s.log("DfuGetVersion " + text(key));
    // A null argument fails with nothing written, while an unknown name fails with version 0
    // written. A scripted entry hands out its version even when its result is 0.
    if (!name || !version) return 0;
    std::lock_guard guard(s.mutex);
    auto found = s.versions.find(key);
    if (found == s.versions.end()) {
        *version = 0;
        return 0;
    }
    *version = found->second.version;
    return found->second.result;
}

#ifndef FAKE_PENDREL_WITHOUT_VALIDATE
std::uint8_t DfuValidate(std::uint16_t product, std::uint16_t bcd, PendrelBstr file) {
    FakePendrelScript& s = script();
    s.log("DfuValidate " + std::to_string(product) + " " + std::to_string(bcd) + " " +
          text(pendrel::BstrText(file)));
    // The product and version numbers are only logged; they do not influence the answer.
    return file ? s.validateResult : 0;
}
#endif

std::uint8_t DfuUpdate(PendrelBstr name, PendrelBstr file, std::uint32_t progressWindow) {
    FakePendrelScript& s = script();
    s.log("DfuUpdate " + text(pendrel::BstrText(name)) + " " + text(pendrel::BstrText(file)) + " " +
          std::to_string(progressWindow));
    for (const auto& line : s.updateTexts) sendStatus(DFU_STATUS_TEXT, line);
    if (s.replug) sendStatus(DFU_STATUS_REPLUG, u"Firmware Update");
    if (s.during) s.during();
    if (s.progressSteps > 0) {
        // The range travels in one number: start 0 in the low 16 bits, end 100 in the bits above.
        sendWindowMessage(progressWindow, 0x401, 0, std::int64_t{100} << 16);
        // Integer division rounds down: three steps send 33, 66 and 100. The last step lands on
        // 100 whatever the count.
        for (int step = 1; step <= s.progressSteps; ++step)
            sendWindowMessage(progressWindow, 0x402,
                              static_cast<std::uint64_t>(step * 100 / s.progressSteps), 0);
    }
    sendStatus(DFU_STATUS_RESULT, s.resultText);
    // Success needs exactly this text; a script with "0x1" makes the call return 0. The result
    // callback has already run by then.
    return s.resultText == u"0x00000001";
}

std::uint8_t DfuRecover(const char16_t* name, const char16_t*, std::uint32_t) {
    script().log("DfuRecover " + text(pendrel::WideText(name)));
    return 0;
}

// Answers 0 and leaves the version untouched.
std::uint8_t DbGetVersion(const char16_t* file, std::uint16_t*) {
    script().log("DbGetVersion " + text(pendrel::WideText(file)));
    return 0;
}

std::uint32_t DbExtract(const char16_t* package, const char16_t* folder, PendrelBstr* list) {
    FakePendrelScript& s = script();
    s.log("DbExtract " + text(pendrel::WideText(package)) + " " + text(pendrel::WideText(folder)));
    // A refusal leaves the caller's list pointer as it was.
    if (!package || !folder || !list || s.extractList.empty()) return 0;
    *list = pendrel::BstrAlloc(s.extractList);
    // One more than the commas: "a","b" gives 2. Quotes are not looked at, so a scripted path must
    // contain no comma.
    std::uint32_t count = 1;
    for (char16_t c : s.extractList) count += c == u',';
    return count;
}

std::uint8_t AudGetVersion(const char16_t* name, PendrelBstr*) {
    script().log("AudGetVersion " + text(pendrel::WideText(name)));
    return 0;
}
std::uint8_t AudGetLEC(const char16_t* name, std::uint8_t* value) {
    return audioGet("AudGetLEC", name, value);
}
std::uint8_t AudSetLEC(const char16_t* name, std::uint8_t* value) {
    return audioSet("AudSetLEC", name, value);
}
std::uint8_t AudGetMIX(const char16_t* name, std::uint8_t* value) {
    return audioGet("AudGetMIX", name, value);
}
std::uint8_t AudSetMIX(const char16_t* name, std::uint8_t* value) {
    return audioSet("AudSetMIX", name, value);
}
std::uint8_t AudGetType(const char16_t* name, std::uint8_t* value) {
    return audioGet("AudGetType", name, value);
}
std::uint8_t AudGetDspType(const char16_t* name, std::uint8_t* value) {
    return audioGet("AudGetDspType", name, value);
}
std::uint8_t AudSetDspType(const char16_t* name, std::uint8_t* value) {
    return audioSet("AudSetDspType", name, value);
}
// The channel becomes part of the name: channel 1 reads the scripted value "AudGetVolume1" and is
// logged under it.
std::uint8_t AudGetVolume(const char16_t* name, std::uint32_t channel, std::uint8_t* value) {
    return audioGet(("AudGetVolume" + std::to_string(channel)).c_str(), name, value);
}
std::uint8_t AudSetVolume(const char16_t* name, std::uint32_t channel, std::uint8_t* value) {
    return audioSet(("AudSetVolume" + std::to_string(channel)).c_str(), name, value);
}

}  // extern "C"
