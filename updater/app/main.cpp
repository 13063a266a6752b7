// Flashmere: the speakerphone firmware updater.
#include <cstdio>
#include <exception>
#include <string>

#include "updater/app/CTalvoApp.h"
#include "updater/core/AHardwareDatabase.h"
#include "updater/device/ADeviceManager.h"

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
    ADeviceManager::Unload();
    return 0;
}
