#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "platform/com/CachedObject.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/IConnectionPointContainer.h"
#include "platform/com/ObjectRoot.h"
#include "platform/text/Utf.h"
#include "server/core/locator/TANDULocator.h"

namespace service_tests {

namespace com = platform::com;

// Records the events a sink receives, with a wait for the ones that come through the
// event pool.
class EventRecorder : public com::ObjectRoot, public com::IDispatch {
  public:
    using Interfaces = com::InterfaceList<com::IDispatch>;

    struct Call {
        com::DispId dispId;
        std::vector<com::Variant> args;
    };

    com::HRESULT Invoke(com::DispId dispId, com::InvokeKind, std::span<com::Variant> args,
                        com::Variant*) override {
        {
            std::lock_guard guard(mutex_);
            calls_.push_back({dispId, std::vector<com::Variant>(args.begin(), args.end())});
        }
        arrived_.notify_all();
        return com::S_OK;
    }

    std::vector<Call> Calls() {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    // Waits (bounded, for a worker of the pool) until `count` calls have arrived.
    bool AwaitCalls(std::size_t count) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return calls_.size() >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Call> calls_;
};

// Connects a new recorder to the object's event source `iid`.
template <class T>
com::ComPtr<com::ComObject<EventRecorder>> Advise(T* object, const com::Guid& iid) {
    com::ComPtr<com::ComObject<EventRecorder>> recorder;
    EXPECT_EQ(com::ComObject<EventRecorder>::create(&recorder), com::S_OK);
    com::ComPtr<com::IConnectionPoint> point;
    EXPECT_EQ(object->FindConnectionPoint(iid, &point), com::S_OK);
    std::uint32_t cookie = 0;
    EXPECT_EQ(point->Advise(static_cast<com::IDispatch*>(recorder.get()), &cookie), com::S_OK);
    return recorder;
}

// The refusal a call left: its result and the text of its error information.
inline std::string ErrorText() {
    const auto info = com::takeErrorInfo();
    return info ? platform::utf16ToUtf8(info->description) : std::string("<none>");
}

// A private settings store and a started locator installed as the server's.
class LocatorFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vantorel-services-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        ::setenv("VANTOREL_HOME", folder_.c_str(), 1);
        // The records come from the tests, never from hunting the host's ports.
        ::setenv("VANTOREL_HUNTERS", "off", 1);
        locator_ = std::make_unique<CTANDULocator>();
        CTANDULocator::Install(locator_.get());
        locator_->Start();
    }
    void TearDown() override {
        CTANDULocator::Install(nullptr);
        locator_.reset();
        ::unsetenv("VANTOREL_HOME");
        ::unsetenv("VANTOREL_HUNTERS");
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path folder_;
    std::unique_ptr<CTANDULocator> locator_;
};

}  // namespace service_tests
