/*
 * Maps library error codes to fixed English texts by searching a constant table. Codes missing
 * from it get a text built from their number, so every code yields something to show.
 */
#include "server/core/threads/VTErrorTexts.h"

#include <string>

namespace {

struct ErrorText {
    int code;
    const char16_t* text;
};

// The search compares each code in turn, so the order is free and gaps are allowed: 1005 has no
// entry and shows as "Unknown Error: 1005".
constexpr ErrorText kErrorTexts[] = {
    {0, u"Operation completed successfully"},
    {1000, u"Unknown Type"},
    {1001, u"Write Too Far"},
    {1002, u"Read Too Far"},
    {1003, u"Invalid Source"},
    {1004, u"Invalid Destination"},
    {1007, u"Cannot Open File"},
    {1008, u"Seek Too Far"},
    {1014, u"Memory Leak Detected"},
    {1018, u"Unable to connect to unit"},
    {1019, u"Invalid Params"},
    {1020, u"Socket Invalid"},
    {1021, u"Socket Failed to Bind"},
    {1022, u"Socket Failed Listen"},
    {1023, u"Thread Failed"},
    {1024, u"Buffer Overflow"},
    {1025, u"File Read Failed"},
    {1026, u"File Write Failed"},
    {1027, u"File Checksum Failed"},
    {1028, u"File Already Opened"},
    {1029, u"No Filesystem"},
    {1030, u"File Exists"},
    {1031, u"File Does not Exist"},
    {1032, u"File is Locked"},
    {1033, u"Bad File Mode"},
    {1034, u"File Not Open"},
    {1035, u"No Media Present"},
    {1036, u"Can't Overwrite"},
    {1037, u"Access Denied"},
    {1038, u"Data Truncated"},
    {1039, u"Dangling Handles"},
    {1040, u"Compress Fail"},
    {1041, u"Decompress Fail"},
    {1042, u"Configuration Defaulted"},
    {1043, u"Corrupt Configuration"},
    {1044, u"Data Transfer Failure"},
    {1045, u"Data Transfer Timeout"},
    {1046, u"Data Transfer failed to Save"},
    {1047, u"Data Transfer out of Sequence"},
    {1048, u"Archive Not Valid"},
    {1049, u"MultiThread Queue Error"},
    {1052, u"HTTP Argument Error"},
    {1053, u"Not enough space for Critical Save"},
};

}  // namespace

platform::UString VTErrorText(int code) {
    // Only the low 16 bits count: 66536 is read as 1000 and finds "Unknown Type", while 40000
    // becomes -25536 and shows that number.
    const int shortCode = static_cast<std::int16_t>(static_cast<std::uint16_t>(code));
    for (const auto& entry : kErrorTexts) {
        if (entry.code == shortCode) return entry.text;
    }
    platform::UString text = u"Unknown Error: ";
    // The digits and minus sign are plain ASCII, so widening each char gives the same character in
    // UTF-16.
    for (char c : std::to_string(shortCode)) text.push_back(static_cast<char16_t>(c));
    return text;
}
