// Renders the suite's screens (the main windows join as they get their contents) offscreen into PNG
// files for the README: screenshots <folder>. Run through scripts/screenshots, which sets the
// offscreen platform.
#include <QApplication>
#include <QDir>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "program/shell/ProgramFolders.h"
#include "program/shell/TDLLRes.h"
#include "program/shell/TfrmSplash.h"

namespace {

bool save(QWidget& window, const QDir& folder, const char* name) {
    window.show();
    QApplication::processEvents();
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!window.grab().save(path, "PNG")) {
        std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshots <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "screenshots: cannot make %s\n", argv[1]);
        return 1;
    }

    shell::TDLLRes::Failure failure;
    auto resources = shell::TDLLRes::Create(shell::ExeFolder() + "libQuoril.so", failure);
    if (!resources) {
        std::fprintf(stderr, "screenshots: the resource library did not load\n");
        return 1;
    }
    shell::TDLLRes::install(std::move(resources));

    bool ok = true;
    {
        shell::TfrmSplash splash;
        ok = save(splash, folder, "orvanta-splash.png") && ok;
    }
    return ok ? 0 : 1;
}
