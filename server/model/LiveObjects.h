#pragma once

#include "platform/com/IDispatch.h"

class CTANDUBaseObj;

// Every unit and block object of this process while it lives, by its IDispatch
// identity. An object a client hands in is taken for a server object only when it is
// found here, so nothing ever reads memory behind a pointer of unknown origin.
class CLiveObjects {
  public:
    static void Add(platform::com::IDispatch* identity, CTANDUBaseObj* object);
    static void Remove(platform::com::IDispatch* identity);
    // The live server object behind `dispatch`, with a reference added for the
    // caller (ReleaseObject); null for anything else or an object being destroyed.
    static CTANDUBaseObj* Resolve(platform::com::IDispatch* dispatch);
};
