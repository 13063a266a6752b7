#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/com/Guid.h"
#include "platform/com/IDispatch.h"

namespace platform::com {

// The description of a type library as data, emitted by the type library generator
// beside the C++ interfaces: what clients, the cross-process layer and tests read
// to know the members of an interface.

enum class MemberKind : std::uint8_t { PropertyGet, PropertyPut, Method };
enum class ParamDirection : std::uint8_t { In, Out, InOut };

struct ParamInfo {
    std::string_view name;
    std::string_view type;  // as written in the description: "short", "BSTR", "EQuality", ...
    ParamDirection direction = ParamDirection::In;
    bool optional = false;
    std::string_view defaultValue;  // as written in the description; empty without one
};

struct MemberInfo {
    std::string_view name;
    DispId dispId = 0;
    MemberKind kind = MemberKind::Method;
    std::span<const ParamInfo> params;  // for a put, the new value is the last one
    std::string_view resultType;        // empty: no return value
};

struct InterfaceInfo {
    std::string_view name;
    Guid iid;
    const InterfaceInfo* base = nullptr;  // null: derives from IDispatch
    bool events = false;                  // a dispinterface of events
    std::span<const MemberInfo> members;  // own members, in interface order
};

struct EnumeratorInfo {
    std::string_view name;
    std::int32_t value = 0;
};

struct EnumInfo {
    std::string_view name;
    std::span<const EnumeratorInfo> values;
};

struct FieldInfo {
    std::string_view name;
    std::string_view type;
    std::uint32_t rows = 1;  // fixed array dimensions; 1 x 1 is a single value
    std::uint32_t columns = 1;
};

struct RecordInfo {
    std::string_view name;
    std::span<const FieldInfo> fields;
};

struct CoClassInfo {
    std::string_view name;
    Guid clsid;
    const InterfaceInfo* defaultInterface = nullptr;
    const InterfaceInfo* source = nullptr;  // null: raises no events
    bool registered = false;                // served and written to the registry
    bool singleInstance = false;            // every client gets the one object
    std::string_view progId;                // without the version suffix; empty if not registered
};

struct LibraryInfo {
    std::string_view name;
    Guid libid;
    std::uint16_t majorVersion = 1;
    std::uint16_t minorVersion = 0;
    std::span<const EnumInfo> enums;
    std::span<const RecordInfo> records;
    std::span<const InterfaceInfo* const> eventInterfaces;
    std::span<const InterfaceInfo* const> interfaces;
    std::span<const CoClassInfo> coclasses;
    // The registered classes in the order the server registers them.
    std::span<const CoClassInfo* const> registrationOrder;
};

// The member answering (dispId, kind) on the interface or any of its bases.
const MemberInfo* findMember(const InterfaceInfo& iface, DispId dispId, MemberKind kind);
// Every member along the interface chain, base members first.
std::size_t countFunctions(const InterfaceInfo& iface);

}  // namespace platform::com
