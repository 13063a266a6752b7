// The cost of late-bound calls and of raising events, in process: a property get
// through Invoke against the plain virtual call it ends in, and one event fired to
// ten sinks (with the heap allocations it makes counted).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "idl/TANDUServeLib.h"
#include "idl/TANDUServeLibNotImpl.h"
#include "idl/TANDUServeLibProxy.h"
#include "platform/com/ComObject.h"

// Counting every allocation of the process: the replacement pairs malloc with free,
// which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Relaxed order is enough, because only the count matters and no other data is published through
// it.
std::atomic<std::size_t> allocations{0};

}  // namespace

// Replaces the global operator, so the default array form, which forwards here, is counted too. A
// request for zero bytes asks malloc for one, because malloc(0) may return null and that would be
// thrown as bad_alloc.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
// Compilers may call this form when they know the size; it has to release with free just like the
// unsized one.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace TANDUServeLib {
namespace {

using namespace platform::com;

// Only the two getters that the benchmarks call are written here; the rest of the interface comes
// from the NotImpl base.
class CBenchChannel : public ObjectRoot, public ITANDUChannelNotImpl {
  public:
    using Interfaces = InterfaceList<ITANDUChannel>;
    HRESULT get_Channel(std::int16_t* value) override {
        *value = channel_;
        return S_OK;
    }
    HRESULT get_Name(UString* value) override {
        *value = name_;
        return S_OK;
    }

  private:
    std::int16_t channel_ = 3;
    UString name_ = u"Microphone 3 (table)";
};

// The handler only stores the ordinal, so the time measured is nearly all delivery.
class CBenchSink : public ObjectRoot, public ITANDUBaseObjEventsSink {
  public:
    using Interfaces = InterfaceList<ITANDUBaseObjEventsSink>;
    HRESULT DataChanged(EPropertyOrd ordinal) override {
        last_ = ordinal;
        return S_OK;
    }

  private:
    EPropertyOrd last_ = PRP_NONE;
};

ComPtr<ComObject<CBenchChannel>> makeChannel() {
    ComPtr<ComObject<CBenchChannel>> channel;
    ComObject<CBenchChannel>::create(&channel);
    return channel;
}

void virtualCall(benchmark::State& state) {
    auto object = makeChannel();
    ITANDUChannel* channel = object.get();
    // Hides the pointer's origin from the optimiser, which could otherwise see the concrete type
    // and call the getter directly or inline it.
    benchmark::DoNotOptimize(channel);
    std::int16_t value = 0;
    for (auto _ : state) {
        channel->get_Channel(&value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(virtualCall);

// The yardstick for Invoke: the same virtual call with its value put into a
// Variant and read back out, as any late-bound road has to.
void virtualCallWithVariantConversion(benchmark::State& state) {
    auto object = makeChannel();
    ITANDUChannel* channel = object.get();
    benchmark::DoNotOptimize(channel);
    std::int16_t value = 0;
    for (auto _ : state) {
        std::int16_t raw = 0;
        channel->get_Channel(&raw);
        Variant result(raw);
        benchmark::DoNotOptimize(result);
        fromVariant(result, value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(virtualCallWithVariantConversion);

void invokePropertyGet(benchmark::State& state) {
    auto object = makeChannel();
    IDispatch* dispatch = static_cast<ITANDUChannel*>(object.get());
    benchmark::DoNotOptimize(dispatch);
    std::int16_t value = 0;
    for (auto _ : state) {
        // A fresh Variant in each round puts its construction and destruction into the measured
        // time, as in the yardstick above.
        Variant result;
        dispatch->Invoke(ITANDUChannel::Dispid::Channel, InvokeKind::PropertyGet, {}, &result);
        fromVariant(result, value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(invokePropertyGet);

void invokeThroughProxy(benchmark::State& state) {
    auto object = makeChannel();
    // The proxy is built once, outside the loop, so only the call through it is timed.
    const ITANDUChannelProxy proxy(ComPtr<IDispatch>(static_cast<ITANDUChannel*>(object.get())));
    std::int16_t value = 0;
    for (auto _ : state) {
        proxy.get_Channel(&value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(invokeThroughProxy);

void invokeStringGetThroughProxy(benchmark::State& state) {
    auto object = makeChannel();
    const ITANDUChannelProxy proxy(ComPtr<IDispatch>(static_cast<ITANDUChannel*>(object.get())));
    // Declared outside the loop, so each round assigns over the string of the round before.
    UString value;
    for (auto _ : state) {
        proxy.get_Name(&value);
        benchmark::DoNotOptimize(value.data());
    }
}
BENCHMARK(invokeStringGetThroughProxy);

void fireEventToTenSinks(benchmark::State& state) {
    auto object = makeChannel();
    std::mutex lock;
    // Stands alone, without a container, and uses a local mutex. The object and the lock are
    // declared earlier and so outlive the point.
    ConnectionPoint point(*static_cast<ITANDUChannel*>(object.get()), lock,
                          DIID_ITANDUBaseObjEvents);
    std::vector<ComPtr<ComObject<CBenchSink>>> sinks(10);
    for (auto& sink : sinks) {
        ComObject<CBenchSink>::create(&sink);
        // The cookie is dropped, as no sink is unadvised singly; clear() at the end lets go of all
        // ten.
        std::uint32_t cookie = 0;
        point.Advise(static_cast<ITANDUBaseObjEventsSink*>(sink.get()), &cookie);
    }
    // Read after the set-up, so creating and advising the sinks is not counted. The total is
    // divided by the rounds and not by the sinks: one allocation per sink would show as 10.
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        ITANDUBaseObjEventsFire::DataChanged(point, PRP_GAIN);
    }
    const std::size_t made = allocations.load() - before;
    state.counters["allocs/fire"] =
        benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
    point.clear();
}
BENCHMARK(fireEventToTenSinks);

}  // namespace
}  // namespace TANDUServeLib

// Stands outside the namespaces because it defines main, which must be global to be the program's
// entry point.
BENCHMARK_MAIN();
