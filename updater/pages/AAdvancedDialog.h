#pragma once

#include <array>

#include "updater/controls/ABackgroundDialog.h"

class AHardwareDatabase;

namespace updater::controls {
class ACaptionButton;
class AStaticColor;
}  // namespace updater::controls

namespace updater::pages {

class AAudioSettingsDialog;
class ADatabaseDialog;
class ALogDialog;

// The Advanced page: a caption, three tab buttons and the three sub-pages they switch
// between (Audio Settings, Database and Log), each at (10, 60), 425 x 325.
class AAdvancedDialog : public controls::ABackgroundDialog {
    Q_OBJECT

  public:
    enum Tab { kAudioSettings = 0, kDatabase = 1, kLog = 2 };

    // The Database sub-page lists `database` (none: an empty list).
    explicit AAdvancedDialog(QWidget* parent = nullptr, AHardwareDatabase* database = nullptr);

    // Shows the sub-page of `tab` and hides the other two through their own show
    // operation, which records their shown flags; the tab buttons stay as they are.
    void ShowTab(Tab tab);

    void OnAudioSettingsTab() { ShowTab(kAudioSettings); }
    void OnDatabaseTab() { ShowTab(kDatabase); }
    void OnLogTab() { ShowTab(kLog); }

    controls::ABackgroundDialog* AudioSettingsPage() const { return pages_[kAudioSettings]; }
    controls::ABackgroundDialog* DatabasePage() const { return pages_[kDatabase]; }
    ALogDialog* LogPage() const { return log_; }
    AAudioSettingsDialog* AudioSettings() const { return audio_; }
    ADatabaseDialog* Database() const { return database_; }
    controls::ABackgroundDialog* Page(Tab tab) const { return pages_[tab]; }
    controls::ACaptionButton* TabButton(Tab tab) const { return tabs_[tab]; }
    controls::AStaticColor* Caption() const { return caption_; }

  private:
    controls::AStaticColor* caption_;
    AAudioSettingsDialog* audio_;
    ADatabaseDialog* database_;
    ALogDialog* log_;
    std::array<controls::ABackgroundDialog*, 3> pages_{};
    std::array<controls::ACaptionButton*, 3> tabs_{};
};

}  // namespace updater::pages
