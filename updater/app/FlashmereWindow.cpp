/*
 * Puts up an empty window that makes itself the device manager's message target for its lifetime
 * and reacts only to a device change, by retitling itself.
 */
#include "updater/app/FlashmereWindow.h"

#include "updater/device/ADeviceManager.h"

FlashmereWindow::FlashmereWindow() {
    setWindowTitle(QStringLiteral("Flashmere"));
    resize(640, 480);
    ADeviceManager::SetMainWindow(this);
    ADeviceManager::Register();
}

FlashmereWindow::~FlashmereWindow() {
    ADeviceManager::SetMainWindow(nullptr);
}

void FlashmereWindow::OnDatabaseChanged(std::uint64_t) {}

void FlashmereWindow::OnDeviceChanged() {
    // With no current record the title falls back to the bare program name.
    const ADeviceRecord* record = ADeviceManager::CurrentDevice();
    setWindowTitle(record ? QStringLiteral("Flashmere - ") +
                                QString::fromStdU16String(record->productName)
                          : QStringLiteral("Flashmere"));
}

void FlashmereWindow::OnDeviceFound(std::uint64_t) {}

void FlashmereWindow::OnUpdateStatus(const platform::UString&) {}

void FlashmereWindow::OnUpdateResult(std::int64_t) {}
