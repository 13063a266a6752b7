#pragma once

#include <QStringList>

class QComboBox;

namespace dialogs {

// The telephone sets the box's headset port can imitate, in the order of their
// EHeadsetIndex values (the TELSET the unit keeps). Only "Custom" leaves the pin-out
// and the headset gains to the user; every other set brings its own.
class TelephoneSets {
  public:
    static constexpr int kCustom = 0;

    static const QStringList& Names();
    // Fills a drop-down list with the sets, nothing selected.
    static void Fill(QComboBox& list);
    static bool IsCustom(int index) { return index == kCustom; }
};

}  // namespace dialogs
