#pragma once

#include <cstddef>
#include <string_view>

// The server's values in the settings store. Texts are 8-bit Windows-1252 here and
// UTF-8 in the store. Every helper returns the store's result: 0 on success,
// otherwise a platform::RegResult number.

// Every value of the suite lies below this key of HKEY_CURRENT_USER.
inline constexpr char kProductKey[] = "Software\\Vantorel\\Orvanta\\";
// Longest string value the read helpers take.
inline constexpr std::size_t kMaxRegistryText = 255;

// Reads a string under the product key plus `subKey` (empty for the product key
// itself) into `dest` of `size` bytes. `dest` gets `defaultText` first (cut to fit);
// a string value of at most kMaxRegistryText characters that fits `dest` replaces it.
// An empty value name reads the key's default value.
long readRegistryString(std::string_view subKey, std::string_view valueName,
                        const char* defaultText, char* dest, std::size_t size);

// Writes a string under the product key plus `subKey`, creating the key.
long writeRegistryString(std::string_view subKey, std::string_view valueName,
                         std::string_view text);

// As readRegistryString, for a key of HKEY_CLASSES_ROOT given whole.
long readClassesRootString(std::string_view key, std::string_view valueName,
                           const char* defaultText, char* dest, std::size_t size);
