#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/com/ClassFactory.h"
#include "platform/com/Module.h"
#include "server/app/RpcClassObjects.h"
#include "server/app/tests/ServerFixture.h"
#include "server/app/tests/variant/TestItem.h"

namespace {

// Handing the factories to the automation server is no client coming and going: the
// lock count stays and the idle monitor's hook is not fired, so a server nobody uses
// does not start counting down to its end.
TEST(RpcClassObjectsTest, RegisteringLeavesTheLockCountAndTheIdleMonitorAlone) {
    serverapp_testing::ServerWorld world;
    ::setenv("XDG_RUNTIME_DIR", world.runtime().c_str(), 1);
    platform::com::Module& module = platform::com::Module::instance();
    const std::int32_t before = module.lockCount();
    int fired = 0;
    module.setZeroHook([&] { ++fired; });
    {
        RpcClassObjects classObjects(
            {{CLSID_ServerTestItem, &platform::com::ClassFactory<ServerTestItem>::create}});
        EXPECT_EQ(classObjects.RegisterClassObjects(), platform::com::S_OK);
        EXPECT_EQ(module.lockCount(), before);
        EXPECT_EQ(fired, 0);
        classObjects.RevokeClassObjects();
        classObjects.Disconnect();
    }
    module.setZeroHook({});
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
