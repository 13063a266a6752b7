#pragma once

#include <QWidget>

#include "updater/device/IMainWindowTarget.h"

// The main window until its pages land: an empty window that registers the device
// manager's callbacks when it starts, as the main window does, and takes its messages.
class FlashmereWindow : public QWidget, public updater::IMainWindowTarget {
    Q_OBJECT

  public:
    FlashmereWindow();
    ~FlashmereWindow() override;

    void OnDatabaseChanged(std::uint64_t wParam) override;
    void OnDeviceChanged() override;
    void OnDeviceFound(std::uint64_t wParam) override;
    void OnUpdateStatus(const platform::UString& text) override;
    void OnUpdateResult(std::int64_t result) override;
};
