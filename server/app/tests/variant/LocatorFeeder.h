#pragma once

#include "platform/com/Guid.h"
#include "platform/com/ObjectRoot.h"
#include "platform/com/Variant.h"
#include "platform/text/Utf.h"
#include "server/core/locator/TANDULocator.h"

// A second class of the test variant: lets a client process put network connections
// into the server's locator and take them out, as a hunter would, so the locator's
// clients can be tested without units on the network. Method 1 (address) lists
// "address:23"; method 2 (address) removes it.
inline constexpr platform::com::Guid CLSID_ServerTestLocatorFeeder =
    platform::com::makeGuid("{3C9E2A71-5B04-4F6D-8E1A-7D2B6C0F9A43}");

class ServerTestLocatorFeeder : public platform::com::ObjectRoot, public platform::com::IDispatch {
  public:
    using Interfaces = platform::com::InterfaceList<platform::com::IDispatch>;
    static constexpr platform::com::DispId kAdd = 1;
    static constexpr platform::com::DispId kRemove = 2;

    platform::com::HRESULT Invoke(platform::com::DispId dispId, platform::com::InvokeKind,
                                  std::span<platform::com::Variant> args,
                                  platform::com::Variant*) override {
        CTANDULocator* locator = CTANDULocator::Current();
        const auto* text = args.size() == 1 ? args[0].getIf<platform::UString>() : nullptr;
        if (locator == nullptr || text == nullptr) return platform::com::E_INVALIDARG;
        const std::string address = platform::utf16ToUtf8(*text);
        if (dispId == kAdd) {
            locator->AddConnection(address + ":23", kConnTcp, 0x0100007F, 19, "Feeder", "00C0FFEE",
                                   address, 0);
        } else if (dispId == kRemove) {
            locator->RemoveConnectionByAddress(address + ":23");
        } else {
            return platform::com::DISP_E_MEMBERNOTFOUND;
        }
        return platform::com::S_OK;
    }
};
