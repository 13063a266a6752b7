#include "platform/com/ClassFactory.h"
#include "server/app/HeadlessPresenter.h"
#include "server/app/RpcClassObjects.h"
#include "server/app/ServerMain.h"
#include "server/app/SignalWatcher.h"
#include "server/app/tests/variant/TestItem.h"

// The server as the product builds it, plus one test class registered the same way.
int main(int argc, char** argv) {
    SignalWatcher::BlockEndSignals();
    HeadlessPresenter presenter;
    RpcClassObjects classObjects(
        {{CLSID_ServerTestItem, &platform::com::ClassFactory<ServerTestItem>::create}});
    return runServerProcess(argc, argv, presenter, classObjects);
}
