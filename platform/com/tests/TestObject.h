/*
 * Gives tests a hand-driven automation object and an event sink. Late-bound calls enter through
 * Invoke, which turns dispatch id 1 into a property read and id 2 into a method that refuses with
 * error information; both end in the typed methods a direct caller would use. Static members
 * shared by the instances let a test count live objects, choose the outcome of construction and
 * watch the last release. The sink notes what reached it, then runs an optional callback before it
 * answers.
 */
#pragma once

#include <array>
#include <atomic>
#include <functional>

#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPointContainerImpl.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/ISupportErrorInfo.h"
#include "platform/com/Variant.h"

namespace platform::com::test {

// A small dual interface pair, written out by hand as the generator would.
class ITestBase : public IDispatch {
  public:
    static constexpr Guid kIid = makeGuid("{6C1D1E2A-0001-4C3B-9A55-0D4E3F2A1B01}");
    virtual HRESULT get_Value(std::int32_t* value) = 0;

  protected:
    ~ITestBase() = default;
};

class ITest : public ITestBase {
  public:
    static constexpr Guid kIid = makeGuid("{6C1D1E2A-0002-4C3B-9A55-0D4E3F2A1B01}");
    virtual HRESULT Refuse(std::uint16_t code) = 0;

  protected:
    ~ITest() = default;
};

inline constexpr Guid kTestEventsIid = makeGuid("{6C1D1E2A-0003-4C3B-9A55-0D4E3F2A1B01}");
inline constexpr Guid kTestClsid = makeGuid("{6C1D1E2A-0004-4C3B-9A55-0D4E3F2A1B01}");

class TestObject : public ObjectRoot,
                   public ITest,
                   public ConnectionPointContainerImpl<TestObject>,
                   public SupportErrorInfoImpl<ITest> {
  public:
    using Interfaces = InterfaceList<ITest, IConnectionPointContainer, ISupportErrorInfo>;

    static inline std::atomic<int> alive{0};
    // Called by finalRelease with the module's lock count at that moment.
    static inline std::function<void(std::int32_t)> onFinalRelease;
    // Stays as set for objects made later, until S_OK is put back.
    static inline HRESULT constructResult = S_OK;

    TestObject() { ++alive; }
    ~TestObject() override { --alive; }

    HRESULT finalConstruct() { return constructResult; }
    void finalRelease() {
        if (onFinalRelease) onFinalRelease(Module::instance().lockCount());
        // Cleared after the hook, which therefore still sees the connection point as the clients
        // left it.
        events_.clear();
    }

    auto connectionPoints() { return std::array{&events_}; }
    ConnectionPoint& events() { return events_; }

    HRESULT get_Value(std::int32_t* value) override {
        *value = value_;
        return S_OK;
    }
    HRESULT Refuse(std::uint16_t code) override {
        return reportError(u"Value must be between 1 and 4.", code, ITest::kIid,
                           u"TestServe.TestObject");
    }

    HRESULT Invoke(DispId dispId, InvokeKind kind, std::span<Variant> args,
                   Variant* result) override {
        // An error left on this thread by an earlier call must not be taken for one from this
        // call.
        clearErrorInfo();
        if (dispId == 1 && hasKind(kind, InvokeKind::PropertyGet)) {
            if (!args.empty()) return DISP_E_BADPARAMCOUNT;
            std::int32_t value = 0;
            const HRESULT hr = get_Value(&value);
            if (result) *result = value;
            return hr;
        }
        if (dispId == 2 && hasKind(kind, InvokeKind::Method)) {
            if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
            std::int16_t code = 0;
            // Converts as a signed 16-bit number and is then reinterpreted, so -1 reaches Refuse
            // as 65535, while 40000 fails here with DISP_E_OVERFLOW.
            if (HRESULT hr = fromVariant(args[0], code); failed(hr)) return hr;
            return Refuse(static_cast<std::uint16_t>(code));
        }
        return DISP_E_MEMBERNOTFOUND;
    }

  private:
    std::int32_t value_ = 42;
    // Initialised after the base classes, so the ITest part it refers to already exists.
    ConnectionPoint events_{*static_cast<ITest*>(this), objectLock(), kTestEventsIid};
};

// An event sink that records what it was called with and may act from inside the
// call.
class TestSink : public ObjectRoot, public IDispatch {
  public:
    using Interfaces = InterfaceList<IDispatch>;

    HRESULT result = S_OK;
    int calls = 0;
    DispId lastDispId = 0;
    std::int32_t lastArg = 0;
    std::function<void()> during;

    HRESULT Invoke(DispId dispId, InvokeKind, std::span<Variant> args, Variant*) override {
        ++calls;
        lastDispId = dispId;
        // A call without arguments leaves lastArg from the call before.
        if (!args.empty()) fromVariant(args[0], lastArg);
        // The call is already recorded when the callback runs, and `result` is read after it, so
        // the callback can still change what this call returns.
        if (during) during();
        return result;
    }
};

}  // namespace platform::com::test
