/*
 * Runs the server with two more classes, ServerTestItem and ServerTestLocatorFeeder, added to the
 * list the server itself registers.
 */
#include <utility>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "server/app/HeadlessPresenter.h"
#include "server/app/RpcClassObjects.h"
#include "server/app/ServerClasses.h"
#include "server/app/ServerMain.h"
#include "server/app/SignalWatcher.h"
#include "server/app/tests/variant/LocatorFeeder.h"
#include "server/app/tests/variant/TestItem.h"

// The server as the product builds it, plus two test classes registered the same way.
int main(int argc, char** argv) {
    SignalWatcher::BlockEndSignals();
    HeadlessPresenter presenter;
    std::vector<RpcClassObjects::Entry> classes = ServerClassEntries();
    classes.push_back({CLSID_ServerTestItem, &platform::com::ClassFactory<ServerTestItem>::create});
    classes.push_back({CLSID_ServerTestLocatorFeeder,
                       &platform::com::ClassFactory<ServerTestLocatorFeeder>::create});
    // The list must be complete here: it is moved into classObjects, so an entry pushed later
    // would not be among those handed over.
    RpcClassObjects classObjects(std::move(classes));
    // presenter and classObjects are locals of main, so both outlive this call.
    return runServerProcess(argc, argv, presenter, classObjects);
}
