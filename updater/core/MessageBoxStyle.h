#pragma once

// The box styles and answers the updater's callers pass around as plain integers,
// with the values its boxes have always used.
namespace updater {

// Button sets (low four bits of a style).
inline constexpr int kBoxOk = 0x00;
inline constexpr int kBoxOkCancel = 0x01;
inline constexpr int kBoxAbortRetryIgnore = 0x02;
inline constexpr int kBoxYesNoCancel = 0x03;
inline constexpr int kBoxYesNo = 0x04;
inline constexpr int kBoxRetryCancel = 0x05;
inline constexpr int kBoxButtonMask = 0x0F;

// Icons.
inline constexpr int kBoxIconError = 0x10;
inline constexpr int kBoxIconQuestion = 0x20;
inline constexpr int kBoxIconWarning = 0x30;
inline constexpr int kBoxIconInformation = 0x40;
inline constexpr int kBoxIconMask = 0xF0;

// Which button is the default: the first, second or third of the set.
inline constexpr int kBoxDefaultButton2 = 0x100;
inline constexpr int kBoxDefaultButton3 = 0x200;
inline constexpr int kBoxDefaultMask = 0xF00;

// The button the user pressed.
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerAbort = 3;
inline constexpr int kAnswerRetry = 4;
inline constexpr int kAnswerIgnore = 5;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

}  // namespace updater
