#pragma once

// The messages with which the members every object shares refuse a call.
inline constexpr const char* kNoNameToSaveText = "No document name was specified to save.";
inline constexpr const char* kCopyToStreamFailedText = "Failed to copy data to file stream";
inline constexpr const char* kOpenForWritingFailedText = "Failed to open file for writing";
inline constexpr const char* kNoNameToLoadText = "No document name was specified to load.";
inline constexpr const char* kOpenForReadingFailedText = "Failed to open file for reading.";
inline constexpr const char* kCorruptFileText = "Incompatible or corrupt file.";
inline constexpr const char* kCopyFromStreamFailedText = "Failed to copy data from file stream";
inline constexpr const char* kOtherObjectNullText = "Other object is NULL.";
inline constexpr const char* kBadPointerText = "Bad Pointer.";
// A text that holds a character the unit's code page cannot hold, or a zero.
inline constexpr const char* kInvalidCharactersText = "Invalid character(s).";
// A text longer than the unit's field holds.
inline constexpr const char* kTooManyCharactersText = "Too many characters.";
// Settings that failed their record check were left as they were; the list follows.
inline constexpr const char* kRecordsRefusedText = "Invalid settings were not loaded: ";
// How that list names a unit's own record.
inline constexpr const char* kUnitOwnSettingsText = "the unit's own settings";

// Codes of the refusals (HRESULT 0x80040000 + code).
inline constexpr unsigned kFailedCode = 1;
inline constexpr unsigned kRefusedCode = 2;
