#pragma once

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/tests/TempFolder.h"
#include "program/shell/ProgramFolders.h"
#include "program/shell/TDLLRes.h"

namespace shell::testing {

// Every test of the shell runs with its own runtime, data, documents and settings
// store folders, so it never meets the user's files or a running Orvanta.
inline const std::filesystem::path& testHome() {
    static platform::testing::TempFolder home;
    static const bool ready = [] {
        for (const char* folder : {"run", "data", "documents", "store"}) {
            std::filesystem::create_directories(home.path() / folder);
        }
        std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (home.path() / "run").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        ::setenv("VANTOREL_HOME", (home.path() / "store").c_str(), 1);
        // The windows are shown on what a laptop's 1366 by 768 screen leaves a window
        // beside a desktop panel and under its title strip: 1344 by 702, around which
        // this platform draws a frame of 2 pixels. A scaled run sets QT_SCALE_FACTOR
        // or QT_FONT_DPI beside it.
        const std::filesystem::path screens = home.path() / "laptop-screen.json";
        std::ofstream(screens) << R"({"screens": [{"name": "laptop", "x": 0, "y": 0,)"
                               << R"( "width": 1344, "height": 702, "logicalDpi": 96,)"
                               << R"( "logicalBaseDpi": 96, "dpr": 1}]})";
        // On a desktop of their own (scripts/lib/on-desktop) they take its screen.
        if (std::getenv("VANTOREL_DESKTOP") == nullptr)
            ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.string()).c_str(), 1);
        return true;
    }();
    (void)ready;
    return home.path();
}

// The test binary's one application, offscreen: made by the test program's main
// (TestMain.cpp), so it ends before the libraries' own statics do.
inline QApplication& application() {
    testHome();
    return *qApp;
}

// The folders of a run installed on `exeFolder` with the test's data folders.
inline void installFolders(const std::filesystem::path& exeFolder) {
    const std::filesystem::path& home = testHome();
    ProgramFolders::install(ProgramFolders(QString::fromStdString(exeFolder.string()),
                                           QString::fromStdString((home / "data").string()),
                                           QString::fromStdString((home / "documents").string())));
}

// The build's resource library, installed as the program's.
inline TDLLRes& installBuiltResources() {
    if (!TDLLRes::installed() ||
        TDLLRes::instance().path() != QString::fromLatin1(QUORIL_LIBRARY)) {
        TDLLRes::Failure failure;
        TDLLRes::install(TDLLRes::Create(QString::fromLatin1(QUORIL_LIBRARY), failure));
    }
    return TDLLRes::instance();
}

// A run installed on `exeFolder` with the built resource library, an empty settings
// store and no settings files of an earlier test.
inline void installFreshRun(const std::filesystem::path& exeFolder) {
    application();
    installFolders(exeFolder);
    installBuiltResources();
    const std::filesystem::path store = testHome() / "store";
    std::filesystem::remove_all(store);
    std::filesystem::create_directories(store);
    std::filesystem::remove_all(SettingsFolder().toStdString());
    std::filesystem::create_directories(SettingsFolder().toStdString());
}

}  // namespace shell::testing
