#pragma once

#include <QFrame>
#include <functional>

#include "idl/TANDUServeLib.h"

class QLabel;

namespace controls {
class ImageToggleButton;
}

namespace dialogs {

// One routing button of the mixer console: a toggle routing its strip's source to one
// destination, or, where that route does not exist, an empty cell. It may show
// "Speech Lift" in place of its button's "Select".
class TfmeMatrixCell final : public QFrame {
  public:
    enum TMode { mdAvailable = 1, mdNotAvailable = 2 };
    static constexpr int kWidth = 141;
    static constexpr int kHeight = 41;

    explicit TfmeMatrixCell(QWidget* parent = nullptr);

    void Setup(TMode mode, TANDUServeLib::EGroup group, int channel);
    // Pressed or not, without an event.
    void SetDown(bool down);
    // Button and label.
    void SetEnabled(bool enabled);
    void SetSpeechLift(bool on);

    TMode Mode() const { return mode_; }
    TANDUServeLib::EGroup Group() const { return group_; }
    int Channel() const { return channel_; }
    bool Down() const;
    bool SpeechLift() const { return speechLift_; }
    controls::ImageToggleButton* Button() const { return btnCellButton_; }
    QLabel* Label() const { return lblCellLabel_; }

    // A click of the user: the destination and whether the button went down.
    std::function<void(TfmeMatrixCell* cell, TANDUServeLib::EGroup group, bool down, int channel)>
        OnCrosspointChange;

  private:
    void Show();

    controls::ImageToggleButton* btnCellButton_ = nullptr;
    QLabel* lblCellLabel_ = nullptr;
    TMode mode_ = mdAvailable;
    TANDUServeLib::EGroup group_{};
    int channel_ = 0;
    bool routed_ = false;
    bool enabled_ = true;
    bool speechLift_ = false;
};

}  // namespace dialogs
