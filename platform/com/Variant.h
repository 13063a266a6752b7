#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/IDispatch.h"
#include "platform/text/UString.h"

namespace platform::com {

// A boolean as automation carries it: the raw 16-bit value, so a member that answers
// 1 for true is seen as 1, not folded to -1.
struct VariantBool {
    std::int16_t raw = 0;

    constexpr bool isTrue() const { return raw != 0; }
    friend constexpr bool operator==(VariantBool, VariantBool) = default;
};
inline constexpr VariantBool VARIANT_TRUE{-1};
inline constexpr VariantBool VARIANT_FALSE{0};

// The value kinds; numbers as in the automation type codes, arrays flagged.
enum class VarType : std::uint16_t {
    Empty = 0,
    I2 = 2,
    I4 = 3,
    R4 = 4,
    Bstr = 8,
    Dispatch = 9,
    Error = 10,
    Bool = 11,
    UI1 = 17,
    UI4 = 19,
    Record = 36,
    Array = 0x2000,
};
constexpr VarType operator|(VarType a, VarType b) {
    return static_cast<VarType>(static_cast<std::uint16_t>(a) | static_cast<std::uint16_t>(b));
}

struct RecordValue;

// An error code carried as a value; DISP_E_PARAMNOTFOUND marks a missing argument.
struct ErrorValue {
    HRESULT code = 0;
    friend bool operator==(ErrorValue, ErrorValue) = default;
};

// One automation value. Every kind is a plain value or a dispatch pointer, so a
// Variant can be copied, compared and written to a byte stream without knowing the
// member it belongs to: strings are UTF-16 with null equal to empty, arrays are
// one-dimensional and zero-based, records are named lists of field values.
class Variant {
  public:
    using Value = std::variant<std::monostate, std::int16_t, std::int32_t, float, VariantBool,
                               UString, ComPtr<IDispatch>, ErrorValue, std::vector<std::int16_t>,
                               std::vector<std::int32_t>, std::vector<float>,
                               std::vector<VariantBool>, std::vector<UString>,
                               std::shared_ptr<const RecordValue>, std::uint8_t, std::uint32_t>;

    Variant() = default;
    Variant(std::int16_t v) : value_(v) {}
    Variant(std::int32_t v) : value_(v) {}
    Variant(float v) : value_(v) {}
    // Unsigned kinds stay unsigned: an address with a high last octet is no negative
    // number to a client.
    Variant(std::uint8_t v) : value_(v) {}
    Variant(std::uint32_t v) : value_(v) {}
    // A C++ bool would silently become a 32-bit integer: automation booleans are
    // VariantBool values.
    Variant(bool) = delete;
    Variant(VariantBool v) : value_(v) {}
    Variant(UString v) : value_(std::move(v)) {}
    Variant(const char16_t* v) : value_(UString(v ? v : u"")) {}
    Variant(ComPtr<IDispatch> v) : value_(std::move(v)) {}
    Variant(IDispatch* v) : value_(ComPtr<IDispatch>(v)) {}
    Variant(ErrorValue v) : value_(v) {}
    Variant(std::vector<std::int16_t> v) : value_(std::move(v)) {}
    Variant(std::vector<std::int32_t> v) : value_(std::move(v)) {}
    Variant(std::vector<float> v) : value_(std::move(v)) {}
    Variant(std::vector<VariantBool> v) : value_(std::move(v)) {}
    Variant(std::vector<UString> v) : value_(std::move(v)) {}
    Variant(std::shared_ptr<const RecordValue> v) : value_(std::move(v)) {}
    // Enumerations travel as 32-bit integers.
    template <class E>
    requires std::is_enum_v<E> Variant(E v) : value_(static_cast<std::int32_t>(v)) {}

    // An optional argument left out.
    static Variant missing() { return Variant(ErrorValue{DISP_E_PARAMNOTFOUND}); }
    // An out parameter: the callee writes into it.
    static Variant out(Variant initial);
    static Variant out();

    VarType type() const;
    bool isEmpty() const { return std::holds_alternative<std::monostate>(value_); }
    bool isMissing() const;
    bool byRef() const { return byRef_; }
    void setByRef(bool byRef) { byRef_ = byRef; }

    const Value& value() const { return value_; }
    template <class T>
    const T* getIf() const {
        return std::get_if<T>(&value_);
    }

    // Replaces the value, keeping the by-reference mark (how a callee fills an out
    // parameter).
    void assign(Variant other) { value_ = std::move(other.value_); }

    friend bool operator==(const Variant& a, const Variant& b);

  private:
    Value value_;
    bool byRef_ = false;
};

inline Variant Variant::out(Variant initial) {
    initial.byRef_ = true;
    return initial;
}
inline Variant Variant::out() {
    return out(Variant());
}

// A record as a value: its type name and its fields in declaration order. Fixed
// arrays of a field are flattened row by row into one array value.
struct RecordValue {
    std::string type;
    std::vector<Variant> fields;

    friend bool operator==(const RecordValue&, const RecordValue&) = default;
};

// Reading arguments: the exact kind is taken as it is; numbers and booleans are
// converted into one another as automation does (out-of-range gives
// DISP_E_OVERFLOW, floats round half to even), Empty reads as zero, empty text or a
// null object; anything else is DISP_E_TYPEMISMATCH, a missing argument
// DISP_E_PARAMNOTFOUND.
HRESULT fromVariantSlow(const Variant& v, std::int16_t& out);
HRESULT fromVariantSlow(const Variant& v, std::int32_t& out);
HRESULT fromVariantSlow(const Variant& v, std::uint8_t& out);
HRESULT fromVariantSlow(const Variant& v, std::uint32_t& out);
HRESULT fromVariantSlow(const Variant& v, float& out);
HRESULT fromVariantSlow(const Variant& v, VariantBool& out);
HRESULT fromVariantSlow(const Variant& v, UString& out);
HRESULT fromVariantSlow(const Variant& v, ComPtr<IDispatch>& out);
HRESULT mismatchOrMissing(const Variant& v);

template <class T>
requires(std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::int32_t> ||
         std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint32_t> ||
         std::is_same_v<T, float> || std::is_same_v<T, VariantBool> || std::is_same_v<T, UString> ||
         std::is_same_v<T, ComPtr<IDispatch>>) inline HRESULT
    fromVariant(const Variant& v, T& out) {
    if (const T* p = v.getIf<T>()) {
        out = *p;
        return S_OK;
    }
    return fromVariantSlow(v, out);
}

template <class E>
requires std::is_enum_v<E>
inline HRESULT fromVariant(const Variant& v, E& out) {
    std::int32_t raw = 0;
    const HRESULT hr = fromVariant(v, raw);
    if (succeeded(hr)) out = static_cast<E>(raw);
    return hr;
}

// Arrays are taken only as arrays of their own element kind.
template <class T>
inline HRESULT fromVariant(const Variant& v, std::vector<T>& out) {
    if (const auto* p = v.getIf<std::vector<T>>()) {
        out = *p;
        return S_OK;
    }
    return mismatchOrMissing(v);
}

// A dispatch pointer read as a particular interface: null stays null, an object
// that does not have the interface is a type mismatch.
template <class I>
requires(!std::is_same_v<I, IDispatch>) inline HRESULT
    fromVariant(const Variant& v, ComPtr<I>& out) {
    ComPtr<IDispatch> dispatch;
    HRESULT hr = fromVariant(v, dispatch);
    if (failed(hr)) return hr;
    if (!dispatch) {
        out.reset();
        return S_OK;
    }
    hr = dispatch.as(&out);
    return failed(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

inline HRESULT fromVariant(const Variant& v, Variant& out) {
    out = v;
    out.setByRef(false);
    return S_OK;
}

}  // namespace platform::com
