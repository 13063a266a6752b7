#pragma once

#include <QDialog>
#include <QString>
#include <array>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUUnit.h"

class QLabel;

namespace shell {
class MessageBoxPresenter;
}

namespace controls {
class PageButtonGroup;
}

namespace client {
class TTANDUMic;
}

namespace dialogs {

class DialogLauncher;
class TfmeMicGating;
class TfmeMicLevel;
class TfmeMicProcessing;

// "Mic Settings" of one microphone pod of a Q47: its three microphones on the pages
// "Level", "Processing" and "Gating", laid out for the pod's kind: a pod (narrow rows
// beside its picture) or a box (full rows).
class TfrmTANDUMicSettings final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static inline const QString kClassName = QStringLiteral("TfrmTANDUMicSettings");
    static constexpr int kHelpContext = 21;
    static constexpr int kRows = 3;
    static constexpr int kPodFrameLeft = 116;

    TfrmTANDUMicSettings(shell::MessageBoxPresenter& presenter, const DialogLauncher& launcher,
                         QWidget* parent = nullptr);
    ~TfrmTANDUMicSettings() override;

    // Before SetUnit: the pod, 1 to 3.
    void SetPod(int pod) { pod_ = pod; }
    int Pod() const { return pod_; }
    // Binds the unit and builds the rows. Throws std::invalid_argument "Unit interface is
    // nil" for none, ServerError when the server refuses.
    void SetUnit(const Unit& unit);

    controls::PageButtonGroup* PageButtons() const { return gbtnSettings_; }
    TfmeMicLevel* Level(int row) const { return level_.at(static_cast<std::size_t>(row)); }
    TfmeMicProcessing* Processing(int row) const {
        return processing_.at(static_cast<std::size_t>(row));
    }
    TfmeMicGating* Gating(int row) const { return gating_.at(static_cast<std::size_t>(row)); }

    // Switches the pod's meters off at the unit before the form goes.
    void done(int result) override;

  private:
    void UnitDataChanged(TANDUServeLib::EPropertyOrd ordinal);
    void RefreshLeds();
    void ApplyToAll(client::TTANDUMic& source);

    shell::MessageBoxPresenter& presenter_;
    const DialogLauncher& launcher_;
    client::TTANDUUnit unit_;
    int pod_ = 1;
    bool closed_ = false;

    controls::PageButtonGroup* gbtnSettings_ = nullptr;
    std::array<QWidget*, 3> pages_{};
    std::array<QLabel*, 3> podPictures_{};
    std::array<TfmeMicLevel*, kRows> level_{};
    std::array<TfmeMicProcessing*, kRows> processing_{};
    std::array<TfmeMicGating*, kRows> gating_{};
};

// Shows "Mic Settings" of pod `pod` of `unit` modally, once: at its place of this run, on
// the page last chosen. A nil unit or a refusal is shown through `presenter`.
void ShowTANDUMicSettings(const TANDUServeLib::ITANDUUnitObjProxy& unit, int pod,
                          shell::MessageBoxPresenter& presenter, const DialogLauncher& launcher,
                          QWidget* parent = nullptr);

// The same form for a box pod, as the main window opens it: a new form each time, modal,
// on its first page.
void ShowTANDUMicSettingsModal(const TANDUServeLib::ITANDUUnitObjProxy& unit, int pod,
                               shell::MessageBoxPresenter& presenter,
                               const DialogLauncher& launcher, QWidget* parent = nullptr);

}  // namespace dialogs
