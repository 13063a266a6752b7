#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "usblib/exports/Pendrel.h"

namespace updater_testing {

// What the fake USB library does, set by a test before the calls, and what it was
// asked. The test reaches the library's one script through FakePendrelScriptOf.
struct FakePendrelScript {
    struct Arrival {
        std::u16string name;
        std::u16string description;
    };
    struct Version {
        std::uint8_t result = 1;
        std::uint16_t version = 0;
    };

    std::mutex mutex;
    std::vector<std::string> calls;  // one line per call, in order

    // Reported on the calling thread by every DfuRegister that rescans.
    std::vector<Arrival> arrivals;
    // Run by DfuRegister on its calling thread before it reports anything: a search
    // that takes long, or never ends.
    std::function<void()> duringRegister;
    // Run by DfuRegister after it reported its arrivals, before it returns: a register
    // read of a phone just announced that takes long, or never ends.
    std::function<void()> afterArrivals;
    // DfuGetVersion by the name passed; unknown names answer 0 and version 0.
    std::map<std::u16string, Version> versions;
    std::uint8_t validateResult = 1;
    // DbExtract: the list handed out (quoted paths, comma-separated); none when empty.
    std::u16string extractList;
    // Audio values by export, 0-15; a failing one answers 0.
    std::map<std::string, std::uint8_t> audio;
    bool audioFails = false;
    // Audio sets that succeed before every later one fails; -1 for no limit.
    int audioSetsBeforeFailure = -1;
    // Run by every audio get and set before it answers (on the calling thread).
    std::function<void()> duringAudio;

    // DfuUpdate: these texts, then the re-plug request when asked, then `during`
    // (on the update thread), then the progress range 0-100 with `progressSteps`
    // positions, then the result text.
    std::vector<std::u16string> updateTexts;
    bool replug = false;
    std::function<void()> during;
    int progressSteps = 0;
    std::u16string resultText = u"0x00000001";

    // The callbacks last registered.
    DfuStatusCallback status = nullptr;
    DfuArrivalCallback arrival = nullptr;
    DfuRemovalCallback removal = nullptr;
    DfuValueCallback value = nullptr;

    // Back to an empty script, as at load.
    void reset() {
        std::lock_guard guard(mutex);
        calls.clear();
        arrivals.clear();
        duringRegister = nullptr;
        afterArrivals = nullptr;
        duringAudio = nullptr;
        versions.clear();
        validateResult = 1;
        extractList.clear();
        audio.clear();
        audioFails = false;
        audioSetsBeforeFailure = -1;
        updateTexts.clear();
        replug = false;
        during = nullptr;
        progressSteps = 0;
        resultText = u"0x00000001";
    }

    void log(std::string line) {
        std::lock_guard guard(mutex);
        calls.push_back(std::move(line));
    }
    std::vector<std::string> log() {
        std::lock_guard guard(mutex);
        return calls;
    }
};

using FakePendrelScriptOfFunction = FakePendrelScript* (*)();

}  // namespace updater_testing
