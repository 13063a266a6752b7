// Flashmere: the speakerphone firmware updater.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "updater/app/CTalvoApp.h"
#include "updater/core/AHardwareDatabase.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/GuiThreadCaller.h"

int main(int argc, char** argv) {
    // The library first: without it the program ends before any window.
    try {
        ADeviceManager::Load();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Flashmere: %s\n%s\n", error.what(),
                     ADeviceManager::LoadErrorText().c_str());
        return 1;
    }
    {
        CTalvoApp app(argc, argv);
        AHardwareDatabase database("hardware.xml");
        app.InitInstance(&database);
    }
    // A library call still running (stuck in the library) can neither be joined nor
    // have its library unloaded or its statics destroyed under it: the process ends
    // here, its instance lock going with it.
    if (updater::GuiThreadCaller::CallsGivenUp() > 0) {
        // A download cut short is no clean end: whoever started the program learns it.
        const bool updateCut = ADeviceManager::UpdateGivenUp();
        if (updateCut)
            std::fprintf(stderr,
                         "Flashmere: ended during a firmware update at the second request; "
                         "the speakerphone may need the update again.\n");
        std::fflush(nullptr);
        std::_Exit(updateCut ? 1 : 0);
    }
    ADeviceManager::Unload();
    return 0;
}
