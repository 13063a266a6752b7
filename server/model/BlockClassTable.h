#pragma once

#include <span>
#include <string_view>

#include "idl/TANDUServeLib.h"

// The block classes of the server: their automation identity and the type name and
// object type each reports. The block classes take their kTypeName and kTypeId from
// here; units have their own (Q47 "TANDUUnit" 2, Q45 "TANDUQ45" 13, Nimbra
// "TANDUNimbraUnit" 21).
struct BlockClassInfo {
    std::string_view className;
    std::string_view coclass;
    const platform::com::Guid& clsid;
    const platform::com::Guid& iid;
    std::string_view baseInterface;  // what the class interface derives from
    const char* typeName;
    TANDUServeLib::eObjectType typeId;
};

std::span<const BlockClassInfo> BlockClasses();
// The entry of a type id or a class id; null when none.
const BlockClassInfo* FindBlockClass(TANDUServeLib::eObjectType typeId);
const BlockClassInfo* FindBlockClass(const platform::com::Guid& clsid);
