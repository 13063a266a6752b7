// Renders the suite's screens (the main windows join as they get their contents) offscreen into PNG
// files for the README: screenshots <folder>. Run through scripts/screenshots, which sets the
// offscreen platform.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "program/shell/ProgramFolders.h"
#include "program/shell/TDLLRes.h"
#include "program/shell/TfrmSplash.h"
#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/AHardwareDatabase.h"
#include "updater/core/HeadlessMessagePresenter.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/GuiThreadCaller.h"
#include "updater/pages/AAdvancedDialog.h"
#include "updater/pages/ADevicesDialog.h"
#include "updater/pages/AUpdateFirmwareDialog.h"
#include "updater/pages/OpenFileChooser.h"
#include "updater/windows/AMainDialog.h"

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

// Flashmere's Update Firmware page after the newer sample package (the build's firmware/)
// was put on the simulated speakerphone and the speakerphone was found again. The update
// runs in a temporary folder, which takes what the generic mode leaves behind.
bool saveUpdaterUpdate(updater::windows::AMainDialog& window, const QDir& folder) {
    QTemporaryDir work;
    const QString package = work.filePath(QStringLiteral("talvo-60-v107.dfp"));
    if (!work.isValid() || !QFile::copy(QString::fromUtf8(SAMPLE_PACKAGE), package)) {
        std::fprintf(stderr, "screenshots: the sample firmware is missing\n");
        return false;
    }
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    window.ShowPage(updater::windows::AMainDialog::kUpdateFirmware);
    updater::pages::AUpdateFirmwareDialog* page = window.UpdateFirmwarePage();
    updater::pages::OpenFileChooser::SetFunction(
        [&](const updater::pages::OpenFileChooser::Request&) { return package; });
    page->SelectFileButton()->click();
    page->UpdateButton()->click();
    updater::pages::OpenFileChooser::SetFunction(nullptr);
    // The speakerphone comes back with its new firmware a moment later.
    QElapsedTimer waited;
    waited.start();
    while (page->Label(updater::pages::AUpdateFirmwareDialog::kDeviceVersion)->text() !=
               QStringLiteral("107") &&
           waited.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    QDir::setCurrent(previous);
    return save(window, folder, "flashmere-update.png");
}

// Flashmere's Devices page with a model picked in its three lists.
bool saveUpdaterDevices(updater::windows::AMainDialog& window, const QDir& folder) {
    using updater::windows::AMainDialog;
    auto* devices =
        qobject_cast<updater::pages::ADevicesDialog*>(window.PageOf(AMainDialog::kDevices));
    if (devices == nullptr) return false;
    window.ShowPage(AMainDialog::kDevices);
    devices->TypeList()->setCurrentRow(0);
    devices->ManufacturerList()->setCurrentRow(0);
    devices->ModelList()->setCurrentRow(devices->ModelList()->count() > 1 ? 1 : 0);
    return save(window, folder, "flashmere-devices.png");
}

// Flashmere's window on the simulated speakerphone world that scripts/run updater starts.
bool saveUpdater(const QDir& folder) {
    ::setenv("VANTOREL_USB_WORLD", UPDATER_WORLD, 1);
    updater::GuiThreadCaller caller;
    updater::MessagePresenter::Install(
        std::make_shared<updater::HeadlessMessagePresenter>(nullptr));
    ADeviceManager::Load(PENDREL_LIBRARY);
    AHardwareDatabase database(UPDATER_DATABASE);
    bool ok = true;
    {
        updater::windows::AMainDialog window(&database);
        ok = save(window, folder, "flashmere-main.png") && ok;
        ok = saveUpdaterDevices(window, folder) && ok;
        window.ShowPage(updater::windows::AMainDialog::kAdvanced);
        window.AdvancedPage()->ShowTab(updater::pages::AAdvancedDialog::kLog);
        ok = save(window, folder, "flashmere-log.png") && ok;
        ok = saveUpdaterUpdate(window, folder) && ok;
    }
    ADeviceManager::Unload();
    updater::MessagePresenter::Install(nullptr);
    return ok;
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
    ok = saveUpdater(folder) && ok;
    return ok ? 0 : 1;
}
