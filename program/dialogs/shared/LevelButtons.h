#pragma once

#include <QString>

class QWidget;

namespace controls {
class ImageToggleButton;
}

namespace dialogs {

// The picture buttons of the level dialogs: toggles that stay down, and small push
// buttons that step a volume.
class LevelButtons {
  public:
    static constexpr unsigned kToggleUp = 160;
    static constexpr unsigned kToggleDown = 159;
    static constexpr unsigned kButtonUp = 170;
    static constexpr unsigned kButtonDown = 165;
    // The mute toggle of the mixer's strips: up, and down (muted).
    static constexpr unsigned kMuteUp = 147;
    static constexpr unsigned kMuteDown = 154;
    static constexpr unsigned kVolumeDownUp = 238;
    static constexpr unsigned kVolumeDownDown = 237;
    static constexpr unsigned kVolumeUpUp = 236;
    static constexpr unsigned kVolumeUpDown = 239;
    static constexpr float kVolumeStep = 2.0F;

    static controls::ImageToggleButton* Toggle(const QString& caption, const QString& name,
                                               QWidget* parent, unsigned up = kToggleUp,
                                               unsigned down = kToggleDown);
    // An on/off switch of a settings page: the toggle pictures at 40 x 24.
    static controls::ImageToggleButton* Switch(const QString& name, QWidget* parent);
    static controls::ImageToggleButton* Push(unsigned up, unsigned down, const QString& name,
                                             QWidget* parent);
};

}  // namespace dialogs
