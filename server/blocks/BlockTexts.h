#pragma once

#include "server/rows/RowTexts.h"

// The messages with which the blocks refuse a call or report a unit's record, in the
// system's own words (spelling included); the rows' own are in RowTexts.h.
namespace blocks {

using rows::kInvalidCharacters;
using rows::kOffToToggle;
using rows::kTooManyCharacters;

inline constexpr const char* kValueBetweenDoubles = "Value must be between %2.2lf and %2.2lf.";
inline constexpr const char* kValueBetweenIntegers = "Value must be between %d and %d.";
inline constexpr const char* kUnknownError = "Unknown Error";
inline constexpr const char* kInvalidObject = "Invalid Object";
// A put for something the block does not have (code 1).
inline constexpr const char* kObjectNotFound = "Object not Found!";

// Microphone.
// The meter type texts are arrays, not pointers to literals: a blocks::ChannelRoad that
// names one can then be a template argument.
inline constexpr char kInvalidMeterType[] = "Invalid Meter Type.";
inline constexpr char kOutvalidMeterType[] = "Outvalid Meter Type.";
inline constexpr const char* kCoarseGainRange = "Value must be between 1 and 8.";
inline constexpr const char* kGatingModeRange = "Value must be between AUTO(0) and OVERRIDE(3).";
inline constexpr const char* kDecayRateRange = "Value must be between SLOW(1) and FAST(3).";
inline constexpr const char* kNodeRange = "Node must be 1-n.";
inline constexpr const char* kInvalidMicObject = "Invalid MIC object";

// Filter. The record takes 0 or 20 Hz and more, and gains of -15 to 15 dB only.
inline constexpr const char* kFrequencyTaken = "Frequency must be 0.0 or 20.0 to 20000.0";
inline constexpr const char* kGainSlopeTaken = "GainSlope must be -15.0 to 15.0";

// Processing block.
inline constexpr const char* kProcNodeRange = "Node must be 1-15.";
inline constexpr const char* kVariableOutOfRange = "Variable out of range";
inline constexpr const char* kFailedToSendPacket = "Failed to send packet";
inline constexpr const char* kInvalidProcBlockObject = "Invalid ProcBlock object passed";

// Virtual reference.
inline constexpr const char* kInvalidReferenceObject = "Invalid Reference Channel object";

// USB input and output.
inline constexpr const char* kIndexBetween = "Index must be between %d and %d.";
inline constexpr const char* kDialLength = "Dial Value must be 1-44 characters.";
inline constexpr const char* kDtmfValues = "DTMF Values must be 0-9, #, *, or comma.";
inline constexpr const char* kInvalidUsbInObject = "Invalid USB in object";
inline constexpr const char* kInvalidUsbOutObject = "Invalid USB out object";

// Headset input and output.
inline constexpr const char* kInvalidHeadsetInObject = "Invalid Headset in object";
inline constexpr const char* kInvalidHeadsetOutObject = "Invalid Headset out object";

// Unit presets.
inline constexpr const char* kPresetNameLength = "Value must be 1-16 characters.";
inline constexpr const char* kPresetDescriptionLength = "Value must be 1-31 characters.";
inline constexpr const char* kPresetReadError = "Error reading preset putget";

// Camera and camera presets.
inline constexpr const char* kCameraMoveFailed = "Could not send camera move command.";
inline constexpr const char* kCameraPingFailed = "Could not ping camera move.";
inline constexpr const char* kPresetFailed = "Could not execute preset.";
inline constexpr const char* kCaptureFailed = "Could not capture preset.";
inline constexpr const char* kCameraChannelRange = "Camera Channel out of range.";
inline constexpr const char* kCtrlModeRange = "Value must be between CM_SONY(0) and CM_CANON(1).";

// Phone book.
inline constexpr const char* kNameTooLong = "Name too long.";
inline constexpr const char* kNumberTooLong = "Number too long.";
inline constexpr const char* kAddEntryFailed = "Unable to add phone book entry.";
inline constexpr const char* kMustSpecifyName = "Must specify name.";
inline constexpr const char* kMustSpecifyNumber = "Must specify number.";

// Matrix.
inline constexpr const char* kChannelsOneToN = "Channels must be 1-n.";
inline constexpr const char* kChannelOneToN = "Channel must be 1-n.";
inline constexpr const char* kNoParentUnit = "Matrix does not have a parent unit.";
inline constexpr const char* kSrcChannelRange = "SrcChannel is out of range.";
inline constexpr const char* kSrcGroupInvalid = "SrcGroup is not Valid.";
inline constexpr const char* kDestChannelRange = "DestChannel is out of range.";
inline constexpr const char* kDestGroupInvalid = "DestGroup is not Valid.";
inline constexpr const char* kStatusRange = "Status must be between Disabled and PreAEC inclusive.";
inline constexpr const char* kProhibitedCrosspoint = "Prohibited crosspoints may not be set.";
inline constexpr const char* kRowOutOfRange = "Row is out of range.";
inline constexpr const char* kMatrixArrayInvalid = "Matrix Array Pointer is invalid.";
inline constexpr const char* kRowOutOfBounds = "Row out of bounds.";
inline constexpr const char* kColumnOutOfBounds = "Column is out of bounds.";
inline constexpr const char* kColOutOfBounds = "Col out of bounds.";
inline constexpr const char* kLevel1DRange = "Level must be -65.0 to 20.0";
inline constexpr const char* kLevelRange = "Level must be 12 to -60.0";
inline constexpr const char* kContextLevelRange = "Level must be 12.0 to -60.0.";
inline constexpr const char* kMatrixTruncated = "Matrix Truncated!";
inline constexpr const char* kInvalidMatrixObject = "Invalid Matrix Object";

}  // namespace blocks
