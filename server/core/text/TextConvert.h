#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/UString.h"

// Text between the object interfaces (UTF-16) and the 8-bit text that units,
// records and documents hold. The whole Windows-1252 table applies both ways on
// every system ("€" is 0x80); a character it cannot hold becomes '?'.

// Longest text the conversions take; longer texts are refused.
inline constexpr std::size_t kMaxComTextLength = 32767;

// True when the units' code page holds every character of the text and none is a zero,
// which would end it early: a unit then keeps exactly what it was given. Texts that
// fail are refused, never stored with question marks in place of what was typed.
bool isUnitText(platform::UStringView text);

// Converts at most `n` characters into `dest`, which holds n characters and a
// terminator. False, with `dest` untouched, for a text longer than kMaxComTextLength.
bool comTextToChars(platform::UStringView text, char* dest, std::size_t n);

// Puts at most n - 1 characters into the fixed field of n bytes, terminated and
// zero-filled to its end. True when the field's text changed.
bool comTextToField(platform::UStringView text, char* field, std::size_t n);

// `count` -1 takes the text up to its terminator; no text gives an empty text.
platform::UString charsToComText(const char* text, int count = -1);

// The text of a fixed 16-character field, which need not be terminated.
platform::UString field16ToComText(const char* field);

// The first `bytes` bytes of a text, as a fixed field of that many bytes holds it.
std::string cutToBytes(std::string_view text, std::size_t bytes);

// The first `maxChars` characters of a UTF-8 text, never splitting a character.
std::string cutToCharacters(std::string_view utf8, std::size_t maxChars);
