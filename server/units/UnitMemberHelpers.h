#pragma once

#include <cstdint>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/Variant.h"
#include "server/rows/RowTexts.h"

// Small pieces the unit models' members share: out values, texts of refusals, dotted
// addresses and the telephone sets' headset settings.
namespace unitmembers {

using platform::com::HRESULT;
using platform::com::VariantBool;

inline constexpr const char* kOffToToggleText = rows::kOffToToggle;
inline constexpr const char* kTooManyText = rows::kTooManyCharacters;
inline constexpr const char* kInvalidIpText = rows::kInvalidIpAddress;
inline constexpr const char* kHeadsetGainText = "Value must be -12, -9, -6, -3, 0, 3, 6, or 9 dB.";
inline constexpr const char* kObjectNotFoundText = "Object not Found!";
inline constexpr const char* kNoSuchObjectText = "Object not found.";

HRESULT OnOffOut(VariantBool* value, bool flag);

template <class T, class V>
HRESULT Out(T* value, V number) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = static_cast<T>(number);
    return platform::com::S_OK;
}

// 1 for a true value as clients pass it, else 0.
std::uint8_t OnOff(VariantBool value);

std::string FormatDouble(const char* format, double a, double b);
std::string FormatInts(const char* format, int a, int b);
// "Channel must be first to last."
std::string ChannelRangeText(int first, int last);

using rows::AddressText;
using rows::ParseAddress;
// "%d.%d.%d.%d" of four version bytes.
std::string VersionText(const std::uint8_t* bytes);
// "XX-XX-XX-XX-XX-XX" of six bytes.
std::string MacText(const std::uint8_t* bytes);

// The headset settings a telephone set (EHeadsetIndex 1-8) needs.
struct HeadsetPreset {
    std::uint16_t pinout;
    std::int8_t speaker;
    std::int8_t mic;
};
const HeadsetPreset& HeadsetPresetOf(int telephoneSet);

// A child handed to a client through its interface I (null for an empty slot).
template <class I, class B>
HRESULT Hand(const platform::com::ComPtr<platform::com::ComObject<B>>& child,
             platform::com::ComPtr<I>* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    value->reset();
    if (child) *value = platform::com::ComPtr<I>(static_cast<I*>(child.get()));
    return platform::com::S_OK;
}

}  // namespace unitmembers
