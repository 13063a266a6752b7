#include <memory>

#include "server/app/HeadlessPresenter.h"
#include "server/app/RpcClassObjects.h"
#include "server/app/ServerClasses.h"
#include "server/app/ServerMain.h"
#include "server/app/SignalWatcher.h"
#include "server/app/tray/TrayPresenter.h"

int main(int argc, char** argv) {
    SignalWatcher::BlockEndSignals();
    // The tray where a display has one; headless otherwise.
    std::unique_ptr<ServerPresenter> presenter = TrayPresenter::createIfAvailable(argc, argv);
    if (!presenter) presenter = std::make_unique<HeadlessPresenter>();
    // The unit and block classes join the list as they come.
    RpcClassObjects classObjects(ServerClassEntries());
    return runServerProcess(argc, argv, *presenter, classObjects);
}
