#pragma once

#include "platform/com/Guid.h"
#include "platform/com/ObjectRoot.h"
#include "platform/com/Variant.h"

// The class the test variant of the server serves besides its own: an object that
// answers every call, so clients can hold and release objects of the server.
inline constexpr platform::com::Guid CLSID_ServerTestItem =
    platform::com::makeGuid("{6A0F3C52-1B7D-4E29-9C84-3D5E7A1F0B26}");

class ServerTestItem : public platform::com::ObjectRoot, public platform::com::IDispatch {
  public:
    using Interfaces = platform::com::InterfaceList<platform::com::IDispatch>;

    platform::com::HRESULT Invoke(platform::com::DispId, platform::com::InvokeKind,
                                  std::span<platform::com::Variant>,
                                  platform::com::Variant*) override {
        return platform::com::S_OK;
    }
};
