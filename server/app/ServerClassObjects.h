/*
 * Keeps the list of class ids and factory makers apart from the table of registered factories, so
 * that revoking leaves the list intact for another registration.
 */
#pragma once

#include <functional>
#include <vector>

#include "platform/com/ClassTable.h"
#include "server/app/ClassObjectHost.h"

// The class objects of this server, kept in its class table while registered.
class ServerClassObjects final : public ClassObjectHost {
  public:
    struct Entry {
        platform::com::Guid clsid;
        // Must not be empty: registration calls it without a check, and an empty std::function
        // throws.
        std::function<platform::com::HRESULT(platform::com::ComPtr<platform::com::IClassFactory>*)>
            makeFactory;
    };

    explicit ServerClassObjects(std::vector<Entry> entries);

    platform::com::HRESULT RegisterClassObjects() override;
    void RevokeClassObjects() override;

    const platform::com::ClassTable& Table() const { return table_; }

  private:
    std::vector<Entry> entries_;
    platform::com::ClassTable table_;
};
