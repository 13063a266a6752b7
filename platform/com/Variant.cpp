/*
 * Implements the type code, equality and slower argument conversions of Variant. The inline
 * fromVariant takes an exact kind itself and comes here only for other kinds. Numeric targets go
 * through asNumber, which widens the source to a double, and are then range checked and narrowed.
 * Text and object targets accept only Empty besides their own kind. Failures go through
 * mismatchOrMissing, and the output is left unwritten on each of them.
 */
#include "platform/com/Variant.h"

#include <cmath>
#include <limits>

namespace platform::com {

namespace {

// Kind index to type code, in the order of Variant::Value.
constexpr VarType kTypes[] = {
    VarType::Empty,
    VarType::I2,
    VarType::I4,
    VarType::R4,
    VarType::Bool,
    VarType::Bstr,
    VarType::Dispatch,
    VarType::Error,
    VarType::Array | VarType::I2,
    VarType::Array | VarType::I4,
    VarType::Array | VarType::R4,
    VarType::Array | VarType::Bool,
    VarType::Array | VarType::Bstr,
    VarType::Record,
    VarType::UI1,
    VarType::UI4,
};
// This checks the length only; a new alternative must also take the same position in both lists,
// because type() indexes the table by the variant's index.
static_assert(std::size(kTypes) == std::variant_size_v<Variant::Value>);

// A number of any numeric kind as a double; false when the value is not a number.
bool asNumber(const Variant& v, double& out) {
    if (v.isEmpty()) {
        out = 0;
        return true;
    }
    if (const auto* p = v.getIf<std::int16_t>()) {
        out = *p;
        return true;
    }
    if (const auto* p = v.getIf<std::int32_t>()) {
        out = *p;
        return true;
    }
    if (const auto* p = v.getIf<std::uint8_t>()) {
        out = *p;
        return true;
    }
    if (const auto* p = v.getIf<std::uint32_t>()) {
        out = *p;
        return true;
    }
    if (const auto* p = v.getIf<float>()) {
        out = *p;
        return true;
    }
    // The raw number is used, so VARIANT_TRUE reads as -1 and is out of range for an unsigned
    // target.
    if (const auto* p = v.getIf<VariantBool>()) {
        out = p->raw;
        return true;
    }
    return false;
}

// A double holds every value of the integer types used here exactly, so the limit comparisons lose
// nothing.
template <class Int>
HRESULT toInteger(const Variant& v, Int& out) {
    double number = 0;
    if (!asNumber(v, number)) return mismatchOrMissing(v);
    // NaN would pass both range comparisons below, and casting it to an integer is undefined.
    if (!std::isfinite(number)) return DISP_E_OVERFLOW;
    // Rounding comes before the range check: for a 16-bit target 2.5 gives 2 and 3.5 gives 4,
    // while 32767.5 becomes 32768 and overflows.
    const double rounded = std::nearbyint(number);  // half to even, the default mode
    if (rounded < static_cast<double>(std::numeric_limits<Int>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<Int>::max())) {
        return DISP_E_OVERFLOW;
    }
    out = static_cast<Int>(rounded);
    return S_OK;
}

}  // namespace

VarType Variant::type() const {
    return kTypes[value_.index()];
}

bool Variant::isMissing() const {
    const auto* error = getIf<ErrorValue>();
    return error && error->code == DISP_E_PARAMNOTFOUND;
}

// The by-reference mark takes no part. Other kinds use the variant's own comparison, which for
// records would compare only pointers; two null records are equal, a null and a non-null one are
// not.
bool operator==(const Variant& a, const Variant& b) {
    // Records are shared values: equal contents are equal records.
    using Record = std::shared_ptr<const RecordValue>;
    const Record* recordA = std::get_if<Record>(&a.value_);
    const Record* recordB = std::get_if<Record>(&b.value_);
    if (recordA && recordB) {
        if (*recordA == *recordB) return true;
        return *recordA && *recordB && **recordA == **recordB;
    }
    return a.value_ == b.value_;
}

// Only the error code for a missing argument is passed on as such; a Variant holding another error
// code is a type mismatch.
HRESULT mismatchOrMissing(const Variant& v) {
    return v.isMissing() ? DISP_E_PARAMNOTFOUND : DISP_E_TYPEMISMATCH;
}

HRESULT fromVariantSlow(const Variant& v, std::int16_t& out) {
    return toInteger(v, out);
}
HRESULT fromVariantSlow(const Variant& v, std::int32_t& out) {
    return toInteger(v, out);
}
HRESULT fromVariantSlow(const Variant& v, std::uint8_t& out) {
    return toInteger(v, out);
}
HRESULT fromVariantSlow(const Variant& v, std::uint32_t& out) {
    return toInteger(v, out);
}

// Large integers may lose low digits: 16777217 becomes 16777216.
HRESULT fromVariantSlow(const Variant& v, float& out) {
    double number = 0;
    if (!asNumber(v, number)) return mismatchOrMissing(v);
    if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max()) {
        return DISP_E_OVERFLOW;
    }
    out = static_cast<float>(number);
    return S_OK;
}

// Nonzero numbers all become VARIANT_TRUE, so 1 and 0.5 both end up as -1; a VariantBool source
// never gets here through fromVariant and keeps its raw value.
HRESULT fromVariantSlow(const Variant& v, VariantBool& out) {
    double number = 0;
    if (!asNumber(v, number)) return mismatchOrMissing(v);
    out = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Numbers are not formatted as text; they are a type mismatch.
HRESULT fromVariantSlow(const Variant& v, UString& out) {
    if (v.isEmpty()) {
        out.clear();
        return S_OK;
    }
    return mismatchOrMissing(v);
}

HRESULT fromVariantSlow(const Variant& v, ComPtr<IDispatch>& out) {
    if (v.isEmpty()) {
        out.reset();
        return S_OK;
    }
    return mismatchOrMissing(v);
}

}  // namespace platform::com
