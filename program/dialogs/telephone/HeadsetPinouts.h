#pragma once

#include <QStringList>

class QComboBox;

namespace dialogs {

// The RJ-11 pin-outs of the headset port, in the order of their EHeadsetPinout values.
class HeadsetPinouts {
  public:
    static const QStringList& Names();
    // Fills a drop-down list with the pin-outs, nothing selected.
    static void Fill(QComboBox& list);
};

}  // namespace dialogs
