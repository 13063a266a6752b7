// The test client process. Modes (argv[1]):
//   values      activate RpcItem by CLSID and carry every value type both ways
//   listen N    advise a sink on RpcShared, print "ready", print each of N events
//   unadvise    advise on RpcShared; the handler unadvises itself at the first event;
//               prints "unadvised <hr>" and stays until standard input closes
//   reentrant   events fired back during the client's own call, run on the calling
//               thread afterwards
//   hold        hold objects and sinks, print "ready", wait to be killed
//   bench       as listen, on $RPC_TEST_SOCKET, counting events until input closes
// Prints "ok" on success; failures go to standard error with exit code 1.
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "idl/RpcTestLibProxy.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/IConnectionPointContainer.h"
#include "platform/rpc/RpcClient.h"
#include "platform/text/Utf.h"

using namespace RpcTestLib;
using platform::com::ComObject;
using platform::com::IConnectionPoint;
using platform::com::IConnectionPointContainer;
using platform::com::InterfaceList;
using platform::com::ObjectRoot;

namespace {

int failures = 0;
#define CHECK(cond)                                                              \
    do {                                                                         \
        if (!(cond)) {                                                           \
            std::fprintf(stderr, "check failed line %d: %s\n", __LINE__, #cond); \
            ++failures;                                                          \
        }                                                                        \
    } while (0)

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Waits (bounded) until standard input closes.
void waitForInputEnd() {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    char buffer[64];
    for (int i = 0; i < 600; ++i) {
        if (::poll(&fd, 1, 100) > 0 && ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return;
    }
}

class Sink : public ObjectRoot, public IRpcItemEventsSink {
  public:
    using Interfaces = InterfaceList<IRpcItemEventsSink>;
    std::function<void(std::int32_t, const UString&)> onChanged;
    HRESULT Changed(std::int32_t what, const UString& text) override {
        if (onChanged) onChanged(what, text);
        return S_OK;
    }
};

ComPtr<ComObject<Sink>> makeSink() {
    ComPtr<ComObject<Sink>> sink;
    ComObject<Sink>::create(&sink);
    return sink;
}

HRESULT advise(const ComPtr<IDispatch>& object, IDispatch* sink, ComPtr<IConnectionPoint>& point,
               std::uint32_t& cookie) {
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = object.as(&container);
    if (platform::com::failed(hr)) return hr;
    hr = container->FindConnectionPoint(DIID_IRpcItemEvents, &point);
    if (platform::com::failed(hr)) return hr;
    return point->Advise(sink, &cookie);
}

ComPtr<IDispatch> activate(const Guid& clsid) {
    ComPtr<IDispatch> object;
    const HRESULT hr = platform::rpc::activateRunningOrNew(clsid, &object);
    if (platform::com::failed(hr)) {
        std::fprintf(stderr, "activation failed %08X\n", static_cast<unsigned>(hr));
        std::exit(1);
    }
    return object;
}

template <class T>
void roundTrip(const IRpcItemProxy& item, HRESULT (IRpcItemProxy::*put)(T) const,
               HRESULT (IRpcItemProxy::*get)(std::remove_cvref_t<T>*) const, const T& value) {
    CHECK((item.*put)(value) == S_OK);
    std::remove_cvref_t<T> back{};
    CHECK((item.*get)(&back) == S_OK);
    CHECK(back == value);
}

int values() {
    IRpcItemProxy item(activate(CLSID_RpcItem));
    for (std::int16_t v : {std::int16_t{0}, std::int16_t{-32768}, std::int16_t{32767}})
        roundTrip<std::int16_t>(item, &IRpcItemProxy::put_Short, &IRpcItemProxy::get_Short, v);
    for (std::int32_t v : {-2147483647 - 1, 0, 2147483647})
        roundTrip<std::int32_t>(item, &IRpcItemProxy::put_Long, &IRpcItemProxy::get_Long, v);
    for (float v : {0.0f, -1.5e-38f, 3.25f, 1e38f})
        roundTrip<float>(item, &IRpcItemProxy::put_Single, &IRpcItemProxy::get_Single, v);
    // The raw boolean is kept: 1 stays 1, not folded to -1.
    for (VariantBool v :
         {platform::com::VARIANT_TRUE, platform::com::VARIANT_FALSE, VariantBool{1}})
        roundTrip<VariantBool>(item, &IRpcItemProxy::put_Flag, &IRpcItemProxy::get_Flag, v);
    const UString texts[] = {UString(), UString(u"a\0b", 3), u"Gr\u00fc\u00dfe \u20ac \U0001F600",
                             UString(70000, u'x')};
    for (const auto& v : texts)
        roundTrip<const UString&>(item, &IRpcItemProxy::put_Text, &IRpcItemProxy::get_Text, v);
    roundTrip<const std::vector<std::int16_t>&>(item, &IRpcItemProxy::put_Shorts,
                                                &IRpcItemProxy::get_Shorts, {1, -2, 32767});
    roundTrip<const std::vector<float>&>(item, &IRpcItemProxy::put_Floats,
                                         &IRpcItemProxy::get_Floats, {});
    roundTrip<const std::vector<float>&>(item, &IRpcItemProxy::put_Floats,
                                         &IRpcItemProxy::get_Floats, {0.5f, -2.0f});

    // Records in and out (in/out parameter).
    SRpcCell cell{};
    cell.Levels[1][2] = 7.5f;
    cell.Names = {u"links", u"r\u00e9chts"};
    cell.Flag = platform::com::VARIANT_TRUE;
    cell.Count = 3;
    const SRpcCell sent = cell;
    CHECK(item.Swap(&cell) == S_OK);
    CHECK(cell == SRpcCell{});
    CHECK(item.Swap(&cell) == S_OK);
    CHECK(cell == sent);

    // Out parameters and an in/out one.
    float level = 0;
    UString name;
    std::int32_t count = 41;
    VariantBool measured{};
    CHECK(item.Measure(3, &level, &name, &count, &measured) == S_OK);
    CHECK(level == 1.5f && count == 42 && measured == platform::com::VARIANT_TRUE);
    CHECK(name == u"Kanal \u00e9\u20ac 3");

    // Objects out and in: the server's own object comes back as itself.
    IRpcItemProxy created;
    CHECK(item.Create(&created) == S_OK && created);
    VariantBool self{};
    CHECK(created.IsSelf(created.dispatch(), &self) == S_OK && self == platform::com::VARIANT_TRUE);
    CHECK(item.IsSelf(created.dispatch(), &self) == S_OK && self == platform::com::VARIANT_FALSE);
    IRpcItemProxy linked;
    CHECK(item.Link(created.dispatch(), &linked) == S_OK);
    CHECK(linked.dispatch() == created.dispatch());
    IRpcItemProxy none;
    CHECK(item.Link(nullptr, &none) == S_OK && !none);

    // Any value through a VARIANT, arrays and records among them.
    auto record = std::make_shared<platform::com::RecordValue>();
    record->type = "SRpcCell";
    record->fields = {Variant(std::vector<UString>{u"x", u""}), Variant(std::int16_t{5})};
    const Variant anys[] = {Variant(),
                            Variant(std::vector<std::int32_t>{1, -1}),
                            Variant(std::vector<VariantBool>{VariantBool{1}, VariantBool{0}}),
                            Variant(std::vector<UString>{u"\u00e4", UString(u"\0", 1)}),
                            Variant(std::shared_ptr<const platform::com::RecordValue>(record)),
                            Variant(platform::com::ErrorValue{platform::com::E_FAIL})};
    for (const auto& any : anys) {
        Variant back(std::int32_t{99});
        CHECK(item.Echo(any, &back) == S_OK);
        if (const auto* rec = any.getIf<std::shared_ptr<const platform::com::RecordValue>>()) {
            const auto* got = back.getIf<std::shared_ptr<const platform::com::RecordValue>>();
            CHECK(got && **got == **rec);  // records compare by content
        } else if (!any.isEmpty()) {
            CHECK(back == any);
        }
    }

    // A refusal carries its error information; S_FALSE stays S_FALSE and sets nothing.
    platform::com::clearErrorInfo();
    CHECK(item.Refuse(2) == platform::com::makeErrorResult(2));
    const auto error = platform::com::takeErrorInfo();
    CHECK(error.has_value());
    if (error) {
        CHECK(error->description == u"Value must be between 1 and 9 (\u00b0).");
        CHECK(error->source == u"RpcTestServe.RpcItem");
        CHECK(error->iid == IID_IRpcItem);
    }
    std::int32_t untouched = 77;
    CHECK(item.Maybe(&untouched) == platform::com::S_FALSE);
    CHECK(untouched == 77);
    CHECK(!platform::com::takeErrorInfo().has_value());
    // A member the object does not have.
    Variant result;
    CHECK(item.dispatch()->Invoke(999, platform::com::InvokeKind::Method, {}, &result) ==
          platform::com::DISP_E_MEMBERNOTFOUND);

    if (failures == 0) say("ok");
    return failures == 0 ? 0 : 1;
}

int listen(int expected, bool bench) {
    ComPtr<IDispatch> shared;
    std::shared_ptr<platform::rpc::RpcClient> client;
    if (bench) {
        if (platform::com::failed(
                platform::rpc::RpcClient::connect(std::getenv("RPC_TEST_SOCKET"), &client)) ||
            platform::com::failed(client->createInstance(CLSID_RpcShared, &shared))) {
            return 1;
        }
    } else {
        shared = activate(CLSID_RpcShared);
    }
    // Shared with the handler: events may still come after this function returns.
    struct Arrivals {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<std::string> got;
    };
    auto arrivals = std::make_shared<Arrivals>();
    auto sink = makeSink();
    sink->onChanged = [arrivals](std::int32_t what, const UString& text) {
        std::lock_guard guard(arrivals->mutex);
        arrivals->got.push_back("got " + std::to_string(what) + " " + platform::utf16ToUtf8(text));
        arrivals->arrived.notify_all();
    };
    ComPtr<IConnectionPoint> point;
    std::uint32_t cookie = 0;
    CHECK(advise(shared, sink.get(), point, cookie) == S_OK);
    say("ready");
    if (bench) {
        waitForInputEnd();
        return 0;
    }
    std::unique_lock lock(arrivals->mutex);
    for (int i = 0; i < expected; ++i) {
        if (!arrivals->arrived.wait_for(lock, std::chrono::seconds(10),
                                        [&] { return !arrivals->got.empty(); }))
            return 1;
        say(arrivals->got.front());
        arrivals->got.pop_front();
    }
    return 0;
}

int unadvise() {
    ComPtr<IDispatch> shared = activate(CLSID_RpcShared);
    std::mutex mutex;
    std::condition_variable done;
    HRESULT result = 1;
    int calls = 0;
    ComPtr<IConnectionPoint> point;
    std::uint32_t cookie = 0;
    auto sink = makeSink();
    sink->onChanged = [&](std::int32_t, const UString&) {
        // Inside the handler: takes itself off the server's list. The point and cookie
        // are taken under the lock: the event comes through other processes, which
        // orders it after the advise, but no lock of this process does.
        ComPtr<IConnectionPoint> advised;
        std::uint32_t advisedCookie = 0;
        {
            std::lock_guard guard(mutex);
            advised = point;
            advisedCookie = cookie;
        }
        const HRESULT hr = advised->Unadvise(advisedCookie);
        std::lock_guard guard(mutex);
        ++calls;
        result = hr;
        done.notify_all();
    };
    {
        ComPtr<IConnectionPoint> advisedPoint;
        std::uint32_t advisedCookie = 0;
        CHECK(advise(shared, sink.get(), advisedPoint, advisedCookie) == S_OK);
        std::lock_guard guard(mutex);
        point = advisedPoint;
        cookie = advisedCookie;
    }
    say("ready");
    {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(10), [&] { return calls > 0; })) return 1;
        char line[64];
        std::snprintf(line, sizeof line, "unadvised %08X", static_cast<unsigned>(result));
        say(line);
    }
    waitForInputEnd();
    std::lock_guard guard(mutex);
    say("calls " + std::to_string(calls));
    return 0;
}

int reentrant() {
    // Events run on this very thread, and only when it pumps its queue: the thread
    // is blocked in a call into the server while that call fires back at it.
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    platform::rpc::ActivationOptions options;
    options.executor = [&](std::function<void()> task) {
        std::lock_guard guard(mutex);
        queue.push_back(std::move(task));
    };
    ComPtr<IDispatch> object;
    CHECK(platform::rpc::activateRunningOrNew(CLSID_RpcItem, &object, options) == S_OK);
    IRpcItemProxy item(object);
    std::vector<std::int32_t> seen;
    auto sink = makeSink();
    sink->onChanged = [&](std::int32_t what, const UString&) { seen.push_back(what); };
    ComPtr<IConnectionPoint> point;
    std::uint32_t cookie = 0;
    CHECK(advise(object, sink.get(), point, cookie) == S_OK);

    std::int32_t delivered = 0;
    CHECK(item.Raise(7, u"during", &delivered) == S_OK);
    CHECK(delivered == 1);
    std::int32_t callBack = -1;
    // The server calls an object of this process during this process's call.
    CHECK(item.CallBack(sink.get(), 8, &callBack) == S_OK && callBack == S_OK);
    CHECK(seen.empty());
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard guard(mutex);
            if (queue.empty()) break;
            task = std::move(queue.front());
            queue.pop_front();
        }
        task();
    }
    CHECK((seen == std::vector<std::int32_t>{7, 8}));
    CHECK(point->Unadvise(cookie) == S_OK);
    if (failures == 0) say("ok");
    return failures == 0 ? 0 : 1;
}

int hold() {
    ComPtr<IDispatch> shared = activate(CLSID_RpcShared);
    ComPtr<IDispatch> first = activate(CLSID_RpcItem);
    IRpcItemProxy second;
    IRpcItemProxy(first).Create(&second);
    auto sink = makeSink();
    ComPtr<IConnectionPoint> points[2];
    std::uint32_t cookies[2] = {};
    CHECK(advise(shared, sink.get(), points[0], cookies[0]) == S_OK);
    CHECK(advise(first, sink.get(), points[1], cookies[1]) == S_OK);
    say("ready");
    waitForInputEnd();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    int code = 2;
    if (mode == "values") code = values();
    if (mode == "listen") code = listen(argc > 2 ? std::atoi(argv[2]) : 1, false);
    if (mode == "bench") code = listen(0, true);
    if (mode == "unadvise") code = unadvise();
    if (mode == "reentrant") code = reentrant();
    if (mode == "hold") code = hold();
    platform::rpc::closeAllConnections();
    return code;
}
