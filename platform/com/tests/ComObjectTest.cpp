/*
 * Tests the life of COM objects: creation, interface queries, final release, and how objects,
 * class factories and the class table affect the module's lock count. The tests share the
 * process-wide Module and the static hooks and counters of TestObject. The fixture therefore
 * resets the hooks around each test and measures locks against the count found at the start.
 * Objects made by create hold a module lock, while factories and the singleton's cached reference
 * do not, and much of the file checks that difference.
 */
#include <gtest/gtest.h>

#include "platform/com/ClassFactory.h"
#include "platform/com/ClassTable.h"
#include "platform/com/SingletonClassFactory.h"
#include "platform/com/tests/TestObject.h"

namespace platform::com::test {
namespace {

// Brackets each test with a leak check: when it ends, the lock count must be back at its starting
// value and no TestObject may be alive. Tests must release whatever they hold by then; local
// ComPtrs do so on leaving the test body, before TearDown runs.
class ComObjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        baseLocks_ = Module::instance().lockCount();
        TestObject::onFinalRelease = nullptr;
        TestObject::constructResult = S_OK;
    }
    void TearDown() override {
        // The hooks installed by tests capture their locals by reference, so they must be gone
        // before anything can call them again.
        Module::instance().setZeroHook(nullptr);
        TestObject::onFinalRelease = nullptr;
        EXPECT_EQ(Module::instance().lockCount(), baseLocks_);
        EXPECT_EQ(TestObject::alive.load(), 0);
    }
    // Locks taken since SetUp, so that locks held from elsewhere do not disturb the expected
    // numbers.
    std::int32_t locks() const { return Module::instance().lockCount() - baseLocks_; }

    std::int32_t baseLocks_ = 0;
};

TEST_F(ComObjectTest, QueryInterfaceAnswersExactlyTheDeclaredInterfaces) {
    ComPtr<ComObject<TestObject>> object;
    ASSERT_EQ(ComObject<TestObject>::create(&object), S_OK);

    ComPtr<ITest> own;
    ComPtr<IDispatch> dispatch;
    ComPtr<IUnknown> identityFromOwn;
    ComPtr<IUnknown> identityFromContainer;
    ComPtr<IConnectionPointContainer> container;
    ComPtr<ISupportErrorInfo> errorInfo;
    ASSERT_EQ(object.as(&own), S_OK);
    ASSERT_EQ(own.as(&dispatch), S_OK);
    ASSERT_EQ(own.as(&identityFromOwn), S_OK);
    ASSERT_EQ(own.as(&container), S_OK);
    ASSERT_EQ(container.as(&identityFromContainer), S_OK);
    ASSERT_EQ(container.as(&errorInfo), S_OK);
    // The dual interface and IDispatch are one pointer; every road gives one identity.
    EXPECT_EQ(static_cast<void*>(dispatch.get()), static_cast<void*>(own.get()));
    EXPECT_EQ(identityFromOwn.get(), identityFromContainer.get());

    // Base interfaces and the unknown are refused, with the out pointer cleared.
    for (const Guid& iid : {ITestBase::kIid, IClassFactory::kIid, kTestEventsIid}) {
        // Starts as a non-null pointer, so the check below proves that the refused query cleared
        // it.
        void* out = &out;
        EXPECT_EQ(own->QueryInterface(iid, &out), E_NOINTERFACE) << iid.toString();
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(own->QueryInterface(ITest::kIid, nullptr), E_POINTER);
}

TEST_F(ComObjectTest, FinalReleaseRunsShutdownThenUnlocksTheModule) {
    // -1 means that shutdown has not run; a real count relative to the base cannot be mistaken for
    // it here.
    std::int32_t locksSeenByShutdown = -1;
    TestObject::onFinalRelease = [&](std::int32_t count) {
        locksSeenByShutdown = count - baseLocks_;
    };
    int zeroHookCalls = 0;
    Module::instance().setZeroHook([&] { ++zeroHookCalls; });

    ComPtr<ComObject<TestObject>> object;
    ASSERT_EQ(ComObject<TestObject>::create(&object), S_OK);
    EXPECT_EQ(locks(), 1);
    // A second reference through another interface: the object must outlive the reset of the
    // first, and still counts as one lock.
    ComPtr<IDispatch> second = object;
    object.reset();
    EXPECT_EQ(locksSeenByShutdown, -1) << "a reference is still held";
    EXPECT_EQ(TestObject::alive.load(), 1);
    second.reset();
    EXPECT_EQ(locksSeenByShutdown, 1) << "shutdown runs while the module is still locked";
    EXPECT_EQ(locks(), 0);
    EXPECT_EQ(TestObject::alive.load(), 0);
    // The hook fires only when the total count reaches zero, which this release achieves only if
    // nothing else held a lock at the start.
    EXPECT_EQ(zeroHookCalls, baseLocks_ == 0 ? 1 : 0);
}

TEST_F(ComObjectTest, ZeroHookFiresOncePerFallToZero) {
    // The hook depends on the absolute count, so the expected calls hold only when the test starts
    // from zero.
    ASSERT_EQ(baseLocks_, 0);
    int calls = 0;
    Module::instance().setZeroHook([&] { ++calls; });
    Module& module = Module::instance();
    // The count goes 1, 2, 1, 0, and only the last step may call the hook.
    module.lock();
    module.lock();
    module.unlock();
    EXPECT_EQ(calls, 0);
    module.unlock();
    EXPECT_EQ(calls, 1);
    module.lock();
    module.unlock();
    EXPECT_EQ(calls, 2);

    // Making a class factory (a cached object) is no fall to zero.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(ClassFactory<TestObject>::create(&factory), S_OK);
    factory.reset();
    EXPECT_EQ(calls, 2);
    Module::instance().setZeroHook({});
}

// No object is handed out on failure; TearDown then checks that the half-made one was destroyed
// and its module lock returned.
TEST_F(ComObjectTest, FailedConstructionDestroysTheObjectAndReleasesTheModule) {
    TestObject::constructResult = E_OUTOFMEMORY;
    ComPtr<ComObject<TestObject>> object;
    EXPECT_EQ(ComObject<TestObject>::create(&object), E_OUTOFMEMORY);
    EXPECT_FALSE(object);
}

TEST_F(ComObjectTest, ClassTableCreatesRegisteredClassesOnly) {
    ClassTable table;
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(ClassFactory<TestObject>::create(&factory), S_OK);
    EXPECT_EQ(locks(), 0) << "a factory kept by the table does not lock the module";
    ASSERT_EQ(table.registerClassObject(kTestClsid, factory), S_OK);
    EXPECT_EQ(table.registerClassObject(kTestClsid, factory), CO_E_OBJISREG);
    // From here the table's own reference alone keeps the factory usable.
    factory.reset();

    ComPtr<ITest> first;
    ComPtr<ITest> second;
    ASSERT_EQ(table.createInstance(kTestClsid, &first), S_OK);
    ASSERT_EQ(table.createInstance(kTestClsid, &second), S_OK);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(locks(), 2);

    ComPtr<ITest> none;
    // An interface id serves as a class id that was never registered.
    EXPECT_EQ(table.createInstance(kTestEventsIid, &none), REGDB_E_CLASSNOTREG);
    ComPtr<IClassFactory> missing;
    EXPECT_EQ(table.getClassObject(kTestEventsIid, &missing), REGDB_E_CLASSNOTREG);

    ComPtr<IClassFactory> registered;
    ASSERT_EQ(table.getClassObject(kTestClsid, &registered), S_OK);
    ComPtr<IUnknown> aggregated;
    EXPECT_EQ(registered->CreateInstance(first.get(), IUnknown::kIid, aggregated.put()),
              CLASS_E_NOAGGREGATION);
    ComPtr<IUnknown> wrongInterface;
    // Here the refusal comes from the interface query on a newly made object, which must then be
    // destroyed; the live count stays at the two made above.
    EXPECT_EQ(registered->CreateInstance(nullptr, ITestBase::kIid, wrongInterface.put()),
              E_NOINTERFACE);
    EXPECT_EQ(TestObject::alive.load(), 2) << "the refused creation left nothing behind";
    registered.reset();

    EXPECT_EQ(table.revokeClassObject(kTestClsid), S_OK);
    EXPECT_EQ(table.createInstance(kTestClsid, &none), REGDB_E_CLASSNOTREG);
}

// Follows one cached object through clients coming and going. Two clients share it and take one
// lock between them; when both have left, the lock goes but the object stays.
TEST_F(ComObjectTest, SingleInstanceCacheDoesNotKeepTheModuleLocked) {
    ClassTable table;
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(SingletonClassFactory<TestObject>::create(&factory), S_OK);
    // The factory is moved in, since a reference kept here would hold the cached object beyond
    // revokeAll.
    ASSERT_EQ(table.registerClassObject(kTestClsid, std::move(factory)), S_OK);

    ComPtr<ITest> first;
    ComPtr<ITest> second;
    ASSERT_EQ(table.createInstance(kTestClsid, &first), S_OK);
    ASSERT_EQ(table.createInstance(kTestClsid, &second), S_OK);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(locks(), 1);
    first.reset();
    EXPECT_EQ(locks(), 1);
    second.reset();
    EXPECT_EQ(locks(), 0) << "only the cache holds the object now";
    EXPECT_EQ(TestObject::alive.load(), 1);

    // The cached object locks the module again when a client returns after the count had dropped
    // to zero.
    ASSERT_EQ(table.createInstance(kTestClsid, &first), S_OK);
    EXPECT_EQ(locks(), 1);
    first.reset();
    // Dropping the factory runs its finalRelease, which gives up the cached reference and so
    // destroys the object.
    table.revokeAll();
    EXPECT_EQ(TestObject::alive.load(), 0);
}

}  // namespace
}  // namespace platform::com::test
