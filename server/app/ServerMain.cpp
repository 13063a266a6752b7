/*
 * Finds the program's own path, builds the module with it and runs the module to its exit code,
 * while signals are posted to its loop.
 */
#include "server/app/ServerMain.h"

#include <filesystem>
#include <system_error>

#include "server/app/ExeModule.h"
#include "server/app/ServerSwitch.h"
#include "server/app/SignalWatcher.h"

int runServerProcess(int argc, const char* const* argv, ServerPresenter& presenter,
                     ClassObjectHost& classObjects) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error && argc > 0) self = std::filesystem::absolute(argv[0], error);

    // Must stand before the watcher: the watcher is then destroyed first and joins its thread,
    // which uses this module's loop.
    CExeModule module({&presenter, &classObjects, self.string()});
    // Ending the session: the question, then the end, on the main thread.
    SignalWatcher watcher(
        [&module](int) { module.Loop().post([&module] { module.EndSession(); }); });
    return module.Run(joinCommandLine(argc, argv));
}
