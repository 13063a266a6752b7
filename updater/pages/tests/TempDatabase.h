/*
 * Writes a small hardware.xml to disk and gives tests a database that has already read it. Model
 * builds the elements from which a test puts its XML together, and TempDatabase writes them out,
 * enumerates them and removes the folder at the end. Checks on stored data go through a second
 * database object or the raw bytes, so they see the file and not the first object's memory.
 */
#pragma once

// A hardware.xml in a folder of its own for one test, with the database on it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "updater/core/AHardwareDatabase.h"

namespace pages_testing {

// One Model element with the values the pages show; the rest as given.
inline std::string Model(
    const char* name, int input, int output, bool echo, bool mix, bool mine, bool core, bool mute,
    const char* rest =
        "MicrophoneLevel=\"0\" SpeakerLevel=\"0\" UseExternalSpeaker=\"false\" "
        "MicrophoneMute=\"false\"",
    const char* kinds = "DeviceType=\"0\" ConnectionType=\"0\"") {
    const auto b = [](bool v) { return v ? "true" : "false"; };
    // The strings are pasted in without escaping, so a name must not hold quotes or other XML
    // special characters.
    return std::string("<Model Name=\"") + name + "\" " + kinds + " LineEcho=\"" + b(echo) +
           "\" InputGain=\"" + std::to_string(input) + "\" OutputGain=\"" + std::to_string(output) +
           "\" VideoMode=\"false\" USBMix=\"" + b(mix) + "\" MyDevices=\"" + b(mine) +
           "\" CoreItem=\"" + b(core) + "\" " + rest + " SpeakerMute=\"" + b(mute) +
           "\" VantorelModes=\"0\"/>";
}

// Owns both the folder and the database. It must be created while a test is running, because the
// folder takes its name from the current test.
class TempDatabase {
  public:
    explicit TempDatabase(const std::string& xml) {
        // The process id keeps runs side by side apart, the test name keeps the tests of one run
        // apart.
        folder_ = std::filesystem::temp_directory_path() /
                  ("pages-db-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run under the same name may have left. The folder must then exist
        // before Write, as a file stream creates no directories.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        Write(xml);
        database_ = std::make_unique<AHardwareDatabase>(File());
        database_->Enumerate();
    }
    ~TempDatabase() {
        // Ends the database before its file goes; left to the member's own destruction, it would
        // outlive the folder.
        database_.reset();
        std::filesystem::remove_all(folder_);
    }

    AHardwareDatabase& database() { return *database_; }
    std::filesystem::path File() const { return folder_ / "hardware.xml"; }
    // The stream is a temporary, so the file is flushed and closed when the statement ends and can
    // be read at once.
    void Write(const std::string& bytes) const { std::ofstream(File(), std::ios::binary) << bytes; }
    std::string Read() const {
        std::ifstream in(File(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The model as a fresh read of the file has it; none: a failure and an empty record.
    AHardwareRecord InFile(std::u16string_view model) const {
        AHardwareDatabase fresh(File());
        fresh.Enumerate();
        for (const AHardwareRecord& record : fresh.records())
            if (record.model == model) return record;
        ADD_FAILURE() << "the model is not in the file";
        return {};
    }
    // Unlike InFile, a missing model is a plain answer here and not a failure, so tests can also
    // check that a name is absent.
    bool HasModel(std::u16string_view model) const {
        AHardwareDatabase fresh(File());
        fresh.Enumerate();
        for (const AHardwareRecord& record : fresh.records())
            if (record.model == model) return true;
        return false;
    }

  private:
    std::filesystem::path folder_;
    std::unique_ptr<AHardwareDatabase> database_;
};

}  // namespace pages_testing
