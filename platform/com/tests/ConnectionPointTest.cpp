/*
 * Tests how event sinks connect to an object and receive its events. The fixture makes a
 * TestObject and finds its connection point; tests advise sinks there and fire events through the
 * object's events(). Each sink records its calls and can run a callback while being called. The
 * later tests use this to change the connections, or drop the object, in the middle of a firing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/tests/TestObject.h"

namespace platform::com::test {
namespace {

// Both members keep the object alive, so a test that wants it destroyed must reset the two of
// them.
class ConnectionPointTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ComObject<TestObject>::create(&object_), S_OK);
        ComPtr<IConnectionPointContainer> container;
        ASSERT_EQ(object_.as(&container), S_OK);
        ASSERT_EQ(container->FindConnectionPoint(kTestEventsIid, &point_), S_OK);
    }

    ComPtr<ComObject<TestSink>> makeSink() {
        ComPtr<ComObject<TestSink>> sink;
        EXPECT_EQ(ComObject<TestSink>::create(&sink), S_OK);
        return sink;
    }
    std::uint32_t advise(const ComPtr<ComObject<TestSink>>& sink) {
        std::uint32_t cookie = 0;
        EXPECT_EQ(point_->Advise(static_cast<IDispatch*>(sink.get()), &cookie), S_OK);
        return cookie;
    }
    // Fires dispatch id 12 with one 32-bit argument, which the sinks record as lastDispId and
    // lastArg.
    void fire(std::int32_t value) {
        std::array<Variant, 1> args{Variant(value)};
        object_->events().fire(12, args);
    }

    ComPtr<ComObject<TestObject>> object_;
    ComPtr<IConnectionPoint> point_;
};

TEST_F(ConnectionPointTest, FindsOnlyItsOwnEventInterface) {
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(object_.as(&container), S_OK);
    ComPtr<IConnectionPoint> other;
    EXPECT_EQ(container->FindConnectionPoint(ITest::kIid, &other), CONNECT_E_NOCONNECTION);
    // Released so that it cannot be what keeps the object alive in the check below.
    container.reset();
    Guid iid;
    ASSERT_EQ(point_->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, kTestEventsIid);
    // The connection point keeps its object alive.
    ComPtr<IConnectionPoint> point = point_;
    point_.reset();
    object_.reset();
    EXPECT_EQ(TestObject::alive.load(), 1);
    point.reset();
    EXPECT_EQ(TestObject::alive.load(), 0);
}

TEST_F(ConnectionPointTest, FailingSinkDoesNotStopTheOthers) {
    auto first = makeSink();
    auto failing = makeSink();
    auto last = makeSink();
    // The failing sink sits between two good ones, so a firing that stopped at the error would
    // leave the last with no call.
    failing->result = E_FAIL;
    advise(first);
    advise(failing);
    advise(last);
    fire(7);
    for (auto* sink : {first.get(), failing.get(), last.get()}) {
        EXPECT_EQ(sink->calls, 1);
        EXPECT_EQ(sink->lastDispId, 12);
        EXPECT_EQ(sink->lastArg, 7);
    }
}

TEST_F(ConnectionPointTest, CookiesNameSlotsAndFreedSlotsAreReused) {
    auto a = makeSink();
    auto b = makeSink();
    auto c = makeSink();
    const std::uint32_t cookieA = advise(a);
    const std::uint32_t cookieB = advise(b);
    EXPECT_NE(cookieA, cookieB);
    EXPECT_EQ(point_->Unadvise(cookieA), S_OK);
    // The freed slot is given out again under the same number, so an old cookie may come to name
    // another sink.
    EXPECT_EQ(advise(c), cookieA);
    EXPECT_EQ(point_->Unadvise(cookieA), S_OK);
    // Three refused cookies: zero, one whose slot was already freed, and one that was never given
    // out.
    for (std::uint32_t bad : {0u, cookieA, 99u}) {
        EXPECT_EQ(point_->Unadvise(bad), CONNECT_E_NOCONNECTION) << bad;
    }
    fire(1);
    EXPECT_EQ(a->calls, 0);
    EXPECT_EQ(b->calls, 1);
    EXPECT_EQ(c->calls, 0);

    // Starts nonzero to show that a failed Advise clears it.
    std::uint32_t cookie = 99;
    EXPECT_EQ(point_->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(cookie, 0u);
    // A sink without a dispatch interface cannot connect.
    ComPtr<IConnectionPoint> notASink = point_;
    EXPECT_EQ(point_->Advise(notASink.get(), &cookie), CONNECT_E_CANNOTCONNECT);
}

TEST_F(ConnectionPointTest, SinksMayAdviseAndUnadviseFromInsideAFiring) {
    auto selfRemoving = makeSink();
    auto adder = makeSink();
    auto late = makeSink();
    auto last = makeSink();
    const std::uint32_t selfCookie = advise(selfRemoving);
    std::uint32_t lateCookie = 0;
    selfRemoving->during = [&] { EXPECT_EQ(point_->Unadvise(selfCookie), S_OK); };
    adder->during = [&] {
        // The adder is called in both firings but must connect the late sink only once.
        if (lateCookie == 0) lateCookie = advise(late);
    };
    advise(adder);
    advise(last);

    fire(1);
    EXPECT_EQ(selfRemoving->calls, 1);
    EXPECT_EQ(adder->calls, 1);
    EXPECT_EQ(last->calls, 1);
    // The new sink took the slot freed during this firing and so was called.
    EXPECT_EQ(lateCookie, selfCookie);
    // A sink advised during a firing is first called by the next one, even in a reused slot: 0
    // calls after fire(1), 1 after fire(2).
    EXPECT_EQ(late->calls, 0);

    fire(2);
    EXPECT_EQ(selfRemoving->calls, 1);
    EXPECT_EQ(adder->calls, 2);
    EXPECT_EQ(late->calls, 1);
    EXPECT_EQ(last->calls, 2);
    // The adder, the last sink and the late one remain.
    EXPECT_EQ(object_->events().sinkCount(), 3u);
}

TEST_F(ConnectionPointTest, SinkMayReleaseTheObjectsLastReferenceWhileCalled) {
    // Two sinks, and the first drops the last reference to the object: the firing
    // keeps the object until it has called the second.
    auto first = makeSink();
    auto second = makeSink();
    advise(first);
    advise(second);
    // A plain pointer, because another ComPtr would keep the object alive and the callback would
    // no longer drop the last reference.
    ComObject<TestObject>* raw = object_.get();
    first->during = [&] {
        point_.reset();
        object_.reset();
    };
    std::array<Variant, 1> args{Variant(std::int32_t{1})};
    // The object is gone when this returns, so raw must not be used afterwards; the checks read
    // only the sinks and a static counter.
    raw->events().fire(12, args);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);
    EXPECT_EQ(TestObject::alive.load(), 0);
}

}  // namespace
}  // namespace platform::com::test
