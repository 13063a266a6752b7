/*
 * Implements the object that test clients drive through RPC, plus the function that registers its
 * classes. The property accessors go through two small helpers that copy a field in or out under
 * the item's mutex. The other methods exercise further call shapes: in-out and multiple results,
 * object references, error information, calls into the caller's own objects, and waits on server
 * counts. Methods that call foreign objects pass the outcome back as a value, so their own HRESULT
 * still describes the outer call.
 */
#include "RpcTestItem.h"

#include "platform/clock/Clock.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Module.h"
#include "platform/com/SingletonClassFactory.h"

namespace RpcTestLib {

using platform::com::S_FALSE;

namespace {
// Copies the value in while the lock is held, so a concurrent load of a text or vector sees the
// old or the new content whole.
template <class T>
HRESULT store(std::mutex& mutex, T& field, const T& value) {
    std::lock_guard guard(mutex);
    field = value;
    return S_OK;
}
// Checks the pointer before taking the lock; a null one leaves the field unread. The copy is
// finished before the guard releases.
template <class T>
HRESULT load(std::mutex& mutex, const T& field, T* value) {
    if (!value) return platform::com::E_POINTER;
    std::lock_guard guard(mutex);
    *value = field;
    return S_OK;
}
}  // namespace

HRESULT RpcTestItem::get_Short(std::int16_t* value) {
    return load(mutex_, short_, value);
}
HRESULT RpcTestItem::put_Short(std::int16_t value) {
    return store(mutex_, short_, value);
}
HRESULT RpcTestItem::get_Long(std::int32_t* value) {
    return load(mutex_, long_, value);
}
HRESULT RpcTestItem::put_Long(std::int32_t value) {
    return store(mutex_, long_, value);
}
HRESULT RpcTestItem::get_Single(float* value) {
    return load(mutex_, single_, value);
}
HRESULT RpcTestItem::put_Single(float value) {
    return store(mutex_, single_, value);
}
HRESULT RpcTestItem::get_Flag(VariantBool* value) {
    return load(mutex_, flag_, value);
}
HRESULT RpcTestItem::put_Flag(VariantBool value) {
    return store(mutex_, flag_, value);
}
HRESULT RpcTestItem::get_Text(UString* value) {
    return load(mutex_, text_, value);
}
HRESULT RpcTestItem::put_Text(const UString& value) {
    return store(mutex_, text_, value);
}
HRESULT RpcTestItem::get_Shorts(std::vector<std::int16_t>* value) {
    return load(mutex_, shorts_, value);
}
HRESULT RpcTestItem::put_Shorts(const std::vector<std::int16_t>& value) {
    return store(mutex_, shorts_, value);
}
HRESULT RpcTestItem::get_Floats(std::vector<float>* value) {
    return load(mutex_, floats_, value);
}
HRESULT RpcTestItem::put_Floats(const std::vector<float>& value) {
    return store(mutex_, floats_, value);
}

// Exchanges the caller's cell with the stored one. The stored cell starts value-initialised, so
// the first call hands that back and the second returns what the first brought.
HRESULT RpcTestItem::Swap(SRpcCell* Cell) {
    std::lock_guard guard(mutex_);
    std::swap(*Cell, cell_);
    return S_OK;
}

// Fills several results at once. Channel 13 gives Level 6.5 and a Name ending in 3, the last
// digit. Count is read as well as written: 4 comes back as 5.
HRESULT RpcTestItem::Measure(std::int16_t Channel, float* Level, UString* Name, std::int32_t* Count,
                             VariantBool* value) {
    *Level = Channel * 0.5f;
    *Name =
        u"Kanal \u00e9\u20ac " + platform::UString(1, static_cast<char16_t>(u'0' + Channel % 10));
    *Count += 1;
    *value = platform::com::VARIANT_TRUE;
    return S_OK;
}

HRESULT RpcTestItem::Create(ComPtr<IRpcItem>* value) {
    ComPtr<platform::com::ComObject<RpcTestItem>> item;
    const HRESULT hr = platform::com::ComObject<RpcTestItem>::create(&item);
    *value = item;
    return hr;
}

// Compares addresses, so it holds only if the caller's reference arrives as this very object. The
// cast picks the IRpcItem base, whose address may differ from that of other bases. A null Other
// gives VARIANT_FALSE.
HRESULT RpcTestItem::IsSelf(IRpcItem* Other, VariantBool* value) {
    *value = Other == static_cast<IRpcItem*>(this) ? platform::com::VARIANT_TRUE
                                                   : platform::com::VARIANT_FALSE;
    return S_OK;
}

HRESULT RpcTestItem::Link(IRpcItem* Other, ComPtr<IRpcItem>* value) {
    *value = ComPtr<IRpcItem>(Other);
    return S_OK;
}

// Fails for every Code, since nothing is compared with the range in the text. The cast wraps
// negative codes: -1 is reported as 65535.
HRESULT RpcTestItem::Refuse(std::int16_t Code) {
    return platform::com::reportError(u"Value must be between 1 and 9 (\u00b0).",
                                      static_cast<std::uint16_t>(Code), IID_IRpcItem,
                                      u"RpcTestServe.RpcItem");
}

// S_FALSE is a success code, so callers must compare it explicitly. The result is left unwritten.
HRESULT RpcTestItem::Maybe(std::int32_t*) {
    return S_FALSE;
}

HRESULT RpcTestItem::Raise(std::int32_t What, const UString& Text, std::int32_t* value) {
    std::array<Variant, 2> args{Variant(What), Variant(Text)};
    std::int32_t delivered = 0;
    // A sink that fails is simply not counted; Raise still returns S_OK, with 0 when nobody is
    // connected.
    events_.forEachSink([&](IDispatch* sink) {
        if (platform::com::succeeded(
                sink->Invoke(1, platform::com::InvokeKind::Method, args, nullptr)))
            ++delivered;
    });
    *value = delivered;
    return S_OK;
}

// The target's HRESULT travels in value. mutex_ is not held during Invoke, so the target may use
// this item's accessors meanwhile.
HRESULT RpcTestItem::CallBack(IDispatch* Target, std::int32_t What, std::int32_t* value) {
    if (!Target) return platform::com::E_POINTER;
    std::array<Variant, 2> args{Variant(What), Variant(u"back")};
    *value = Target->Invoke(1, platform::com::InvokeKind::Method, args, nullptr);
    return S_OK;
}

HRESULT RpcTestItem::Ask(IDispatch* Target, std::int32_t What, std::int32_t* value) {
    if (!Target) return platform::com::E_POINTER;
    // Passed only so that the call asks for a result; its content is dropped on return.
    Variant result;
    *value = Target->Invoke(What, platform::com::InvokeKind::Method, {}, &result);
    return S_OK;
}

HRESULT RpcTestItem::get_LockCount(std::int32_t* value) {
    *value = platform::com::Module::instance().lockCount();
    return S_OK;
}

HRESULT RpcTestItem::get_SinkCount(std::int32_t* value) {
    *value = static_cast<std::int32_t>(events_.sinkCount());
    return S_OK;
}

HRESULT RpcTestItem::WaitLockCount(std::int32_t Count, std::int32_t TimeoutMs, VariantBool* value) {
    // A client's rundown runs on the server's side of its connection: polled here,
    // in the server, so the test waits for it without sleeping itself.
    platform::Clock& clock = platform::Clock::current();
    const auto deadline = clock.deadlineAfter(std::chrono::milliseconds(TimeoutMs));
    bool reached = false;
    // The count is tested before the clock, so a timeout of 0 still gets one check. It must equal
    // Count exactly: a value passed through between two polls goes unnoticed.
    while (!(reached = platform::com::Module::instance().lockCount() == Count) &&
           clock.now() < deadline) {
        clock.sleepFor(std::chrono::milliseconds(5));
    }
    *value = reached ? platform::com::VARIANT_TRUE : platform::com::VARIANT_FALSE;
    return S_OK;
}

// Answers -1 while no counting function is set, which keeps that apart from 0 connections.
HRESULT RpcTestItem::get_ConnectionCount(std::int32_t* value) {
    *value = connectionCount ? connectionCount() : -1;
    return S_OK;
}

HRESULT RpcTestItem::Echo(const Variant& Any, Variant* value) {
    *value = Any;
    return S_OK;
}

HRESULT registerTestClasses(platform::rpc::RpcServer& server) {
    ComPtr<platform::com::IClassFactory> items;
    ComPtr<platform::com::IClassFactory> shared;
    platform::com::ClassFactory<RpcTestItem>::create(&items);
    platform::com::SingletonClassFactory<RpcTestItem>::create(&shared);
    HRESULT hr = server.registerClassObject(CLSID_RpcItem, items);
    // Runs only after the first registration succeeded, so hr carries the first failure. An
    // earlier registration is not undone here.
    if (platform::com::succeeded(hr)) hr = server.registerClassObject(CLSID_RpcShared, shared);
    return hr;
}

}  // namespace RpcTestLib
