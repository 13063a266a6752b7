#pragma once

#include <cstdint>
#include <span>

#include "platform/com/IUnknown.h"

namespace platform::com {

class Variant;

using DispId = std::int32_t;

// What a call asks of a member. A property get may also be asked for as a method
// (scripting clients do), so the kinds combine as bits.
enum class InvokeKind : std::uint16_t {
    Method = 1,
    PropertyGet = 2,
    PropertyPut = 4,
};
constexpr InvokeKind operator|(InvokeKind a, InvokeKind b) {
    return static_cast<InvokeKind>(static_cast<std::uint16_t>(a) | static_cast<std::uint16_t>(b));
}
constexpr bool hasKind(InvokeKind kinds, InvokeKind kind) {
    return (static_cast<std::uint16_t>(kinds) & static_cast<std::uint16_t>(kind)) != 0;
}

// Late-bound access to an object's members by DISPID, the road every client call
// and every event takes (in process and, marshalled, across processes).
//
// Arguments are in declaration order. For a property put the new value is the last
// argument. Arguments marked by-reference are out (or in/out) parameters: the
// callee writes its value into them; the callee reads the others and leaves them
// as they are, so one argument array can be handed to several event sinks. A
// missing optional argument is Variant::missing() or simply absent at the end.
// The member's return value goes to *result when result is not null. Return and out
// values travel with S_OK only: a member answering S_FALSE gives no value, and the
// caller's variables stay as they were.
class IDispatch : public IUnknown {
  public:
    static constexpr Guid kIid = makeGuid("{00020400-0000-0000-C000-000000000046}");

    virtual HRESULT Invoke(DispId dispId, InvokeKind kind, std::span<Variant> args,
                           Variant* result) = 0;

  protected:
    ~IDispatch() = default;
};

}  // namespace platform::com
