#pragma once

#include <QApplication>
#include <cstdlib>
#include <filesystem>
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
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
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

}  // namespace shell::testing
