/*
 * Shared helpers for tests that work on a hardware.xml: they build Model elements and records, and
 * give each test a folder of its own to write the file in and read it back from. The printer at
 * the end stands in the global namespace beside the record type, because GoogleTest finds it by
 * argument-dependent lookup.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "platform/tests/TempFolder.h"
#include "platform/text/Utf.h"
#include "updater/core/AHardwareRecord.h"

namespace updater::testing {

// A Model element as the updater writes it: Name, then the fifteen values in their
// order, each "0" or "false" unless given.
inline std::string ModelXml(const std::string& name,
                            const std::map<std::string, std::string>& values = {}) {
    // The names whose default is "0"; the other eight in kOrder default to "false". A new integer
    // value has to be entered in both lists.
    static const char* const kIntegers[] = {"DeviceType",   "ConnectionType",  "InputGain",
                                            "OutputGain",   "MicrophoneLevel", "SpeakerLevel",
                                            "VantorelModes"};
    // Sets the order of the output. The map's own order plays no part, and a key in it that is not
    // listed here is silently dropped.
    static const char* const kOrder[] = {"DeviceType",      "ConnectionType", "LineEcho",
                                         "InputGain",       "OutputGain",     "VideoMode",
                                         "USBMix",          "MyDevices",      "CoreItem",
                                         "MicrophoneLevel", "SpeakerLevel",   "UseExternalSpeaker",
                                         "MicrophoneMute",  "SpeakerMute",    "VantorelModes"};
    // Name and values go in unescaped, so callers pass text that is already valid inside an XML
    // attribute.
    std::string text = "<Model Name=\"" + name + "\"";
    for (const char* attribute : kOrder) {
        std::string value = "false";
        for (const char* integer : kIntegers) {
            // Wrapping one side in std::string compares the characters; two bare pointers would
            // compare addresses.
            if (std::string(integer) == attribute) value = "0";
        }
        // A given value replaces the default as it stands, even one of the wrong kind, so
        // {"InputGain", "5"} writes InputGain="5".
        if (auto given = values.find(attribute); given != values.end()) value = given->second;
        text += std::string(" ") + attribute + "=\"" + value + "\"";
    }
    return text + "/>";
}

inline AHardwareRecord Record(std::u16string type, std::u16string manufacturer,
                              std::u16string model) {
    // Only the three names are set; the other fields keep what a new record starts with.
    AHardwareRecord record;
    record.type = std::move(type);
    record.manufacturer = std::move(manufacturer);
    record.model = std::move(model);
    return record;
}

// A hardware.xml in a fresh folder.
class HardwareFileTest : public ::testing::Test {
  protected:
    // Only names the path; the file does not exist until a test calls Write.
    std::filesystem::path File() const { return folder_.path() / "hardware.xml"; }
    void Write(const std::string& text) const { platform::testing::writeFile(File(), text); }
    std::string Read() const { return platform::testing::readFile(File()); }

    // GoogleTest builds a new fixture object for every test, so no file carries over between
    // tests.
    platform::testing::TempFolder folder_;
};

}  // namespace updater::testing

// GoogleTest shows a record by its names and values, not as raw memory.
inline void PrintTo(const AHardwareRecord& record, std::ostream* out) {
    *out << '"' << platform::utf16ToUtf8(record.type) << '/'
         << platform::utf16ToUtf8(record.manufacturer) << '/' << platform::utf16ToUtf8(record.model)
         << "\" DeviceType=" << record.DeviceType << " ConnectionType=" << record.ConnectionType
         << " LineEcho=" << record.LineEcho << " InputGain=" << record.InputGain
         << " OutputGain=" << record.OutputGain << " VideoMode=" << record.VideoMode
         << " USBMix=" << record.USBMix << " MyDevices=" << record.MyDevices
         << " CoreItem=" << record.CoreItem << " MicrophoneLevel=" << record.MicrophoneLevel
         << " SpeakerLevel=" << record.SpeakerLevel
         << " UseExternalSpeaker=" << record.UseExternalSpeaker
         << " MicrophoneMute=" << record.MicrophoneMute << " SpeakerMute=" << record.SpeakerMute
         << " VantorelModes=" << record.VantorelModes;
}
