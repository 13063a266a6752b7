#pragma once

#include <cstdint>

namespace platform::com {

// Result of every automation call. Success codes are kept apart (S_FALSE is not
// S_OK), so callers compare with the constant they mean.
using HRESULT = std::int32_t;

constexpr HRESULT makeHResult(std::uint32_t bits) {
    return static_cast<HRESULT>(bits);
}
constexpr bool succeeded(HRESULT hr) {
    return hr >= 0;
}
constexpr bool failed(HRESULT hr) {
    return hr < 0;
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;

inline constexpr HRESULT E_NOTIMPL = makeHResult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = makeHResult(0x80004002u);
inline constexpr HRESULT E_POINTER = makeHResult(0x80004003u);
inline constexpr HRESULT E_FAIL = makeHResult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = makeHResult(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = makeHResult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = makeHResult(0x80070057u);

inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = makeHResult(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = makeHResult(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = makeHResult(0x80020005u);
inline constexpr HRESULT DISP_E_OVERFLOW = makeHResult(0x8002000Au);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = makeHResult(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = makeHResult(0x8002000Fu);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = makeHResult(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = makeHResult(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = makeHResult(0x80040154u);
inline constexpr HRESULT CO_E_OBJISREG = makeHResult(0x800401FBu);

inline constexpr HRESULT CONNECT_E_NOCONNECTION = makeHResult(0x80040200u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = makeHResult(0x80040202u);

// Refusals of the server's own interfaces: severity error, facility ITF, plus a
// small code (1 failed, 2 argument refused, ...).
constexpr HRESULT makeErrorResult(std::uint16_t code) {
    return makeHResult(0x80040000u + code);
}

}  // namespace platform::com
