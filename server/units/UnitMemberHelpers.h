#pragma once

#include <cstdio>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/Variant.h"

// Small helpers the unit models' members share: out values, on/off arguments and the
// texts of their refusals.
namespace units {

inline platform::com::HRESULT OnOffOut(platform::com::VariantBool* value, bool flag) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = flag ? platform::com::VARIANT_TRUE : platform::com::VARIANT_FALSE;
    return platform::com::S_OK;
}

template <class T, class V>
platform::com::HRESULT Out(T* value, V number) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = static_cast<T>(number);
    return platform::com::S_OK;
}

inline std::uint8_t OnOff(platform::com::VariantBool value) {
    return value.isTrue() ? 1 : 0;
}

inline std::string FormatDouble(const char* format, double a, double b) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

inline std::string FormatInts(const char* format, int a, int b) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

inline std::string ChannelRangeText(int first, int last) {
    return "Channel must be " + std::to_string(first) + " to " + std::to_string(last) + ".";
}

// A child handed to a client as the interface asked for; none leaves the out value empty.
template <class I, class B>
platform::com::HRESULT Hand(const platform::com::ComPtr<platform::com::ComObject<B>>& child,
                            platform::com::ComPtr<I>* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    value->reset();
    if (child) *value = platform::com::ComPtr<I>(static_cast<I*>(child.get()));
    return platform::com::S_OK;
}

}  // namespace units
