#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/Variant.h"

namespace platform::com {

// Record fields as values for the generated record conversions: a single field is
// one value of its element kind, a fixed array (of any dimensions) one flat array
// of the element kind, row by row.

namespace detail {

template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

template <class T>
constexpr std::size_t flatSize() {
    if constexpr (IsStdArray<T>::value) {
        return std::tuple_size_v<T> * flatSize<typename T::value_type>();
    } else {
        return 1;
    }
}

template <class Elem, class T>
void appendFlat(std::vector<Elem>& out, const T& value) {
    if constexpr (IsStdArray<T>::value) {
        for (const auto& item : value) appendFlat(out, item);
    } else {
        out.push_back(static_cast<Elem>(value));
    }
}

template <class Elem, class T>
void readFlat(const Elem*& in, T& value) {
    if constexpr (IsStdArray<T>::value) {
        for (auto& item : value) readFlat(in, item);
    } else {
        value = static_cast<T>(*in++);
    }
}

}  // namespace detail

template <class Elem, class T>
Variant recordFieldToVariant(const T& field) {
    if constexpr (detail::IsStdArray<T>::value) {
        std::vector<Elem> flat;
        flat.reserve(detail::flatSize<T>());
        detail::appendFlat(flat, field);
        return Variant(std::move(flat));
    } else {
        return Variant(static_cast<Elem>(field));
    }
}

// A field of the wrong kind or size is a type mismatch; the field is then unchanged.
template <class Elem, class T>
HRESULT recordFieldFromVariant(const Variant& value, T& field) {
    if constexpr (detail::IsStdArray<T>::value) {
        const auto* flat = value.getIf<std::vector<Elem>>();
        if (!flat || flat->size() != detail::flatSize<T>()) return DISP_E_TYPEMISMATCH;
        const Elem* in = flat->data();
        detail::readFlat(in, field);
        return S_OK;
    } else {
        Elem element{};
        const HRESULT hr = fromVariant(value, element);
        if (succeeded(hr)) field = static_cast<T>(element);
        return hr;
    }
}

}  // namespace platform::com
