#pragma once

#include <QDialog>
#include <QString>
#include <array>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUUnit.h"

class QVBoxLayout;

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
class TfmeMicAECMeter;
class TfmeMicGating;
class TfmeMicGlobalGating;
class TfmeMicGlobalProcessing;
class TfmeMicLevel;
class TfmeMicProcessing;

// "Mic Settings": eight microphones of a unit from a first channel (1, or 9 for the
// M4X's), a row of each on the pages "Level", "Processing", "Gating" and "AEC Meter",
// with the unit's own settings atop processing and gating.
class TfrmMicSettings final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static inline const QString kClassName = QStringLiteral("TfrmMicSettings");
    static constexpr int kHelpContext = 27;
    static constexpr int kRows = 8;

    TfrmMicSettings(shell::MessageBoxPresenter& presenter, const DialogLauncher& launcher,
                    QWidget* parent = nullptr);
    ~TfrmMicSettings() override;

    // Before SetUnit: the first microphone shown (1 or 9).
    void SetFirstMic(int first) { firstMic_ = first; }
    int FirstMic() const { return firstMic_; }
    // Binds the unit and builds the rows. Throws std::invalid_argument "Unit interface is
    // nil" for none, ServerError when the server refuses.
    void SetUnit(const Unit& unit);

    controls::PageButtonGroup* PageButtons() const { return gbtnSettings_; }
    TfmeMicLevel* Level(int row) const { return level_.at(static_cast<std::size_t>(row)); }
    TfmeMicProcessing* Processing(int row) const {
        return processing_.at(static_cast<std::size_t>(row));
    }
    TfmeMicGating* Gating(int row) const { return gating_.at(static_cast<std::size_t>(row)); }
    TfmeMicAECMeter* AECMeter(int row) const { return aec_.at(static_cast<std::size_t>(row)); }
    TfmeMicGlobalProcessing* GlobalProcessing() const { return globalProcessing_; }
    TfmeMicGlobalGating* GlobalGating() const { return globalGating_; }

    // Switches the meters off at the unit before the form goes, however it is closed,
    // unless the microphones it shows have gone.
    void done(int result) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void UnitDataChanged(TANDUServeLib::EPropertyOrd ordinal);
    void RefreshLeds();
    void ApplyToAll(client::TTANDUMic& source);
    void SwitchMetersOff();

    shell::MessageBoxPresenter& presenter_;
    const DialogLauncher& launcher_;
    client::TTANDUUnit unit_;
    int firstMic_ = 1;
    bool closingForExpansion_ = false;
    bool closed_ = false;

    controls::PageButtonGroup* gbtnSettings_ = nullptr;
    QVBoxLayout* levelPage_ = nullptr;
    QVBoxLayout* processingPage_ = nullptr;
    QVBoxLayout* gatingPage_ = nullptr;
    QVBoxLayout* aecPage_ = nullptr;
    TfmeMicGlobalProcessing* globalProcessing_ = nullptr;
    TfmeMicGlobalGating* globalGating_ = nullptr;
    std::array<TfmeMicLevel*, kRows> level_{};
    std::array<TfmeMicProcessing*, kRows> processing_{};
    std::array<TfmeMicGating*, kRows> gating_{};
    std::array<TfmeMicAECMeter*, kRows> aec_{};
};

// Shows "Mic Settings" for `unit` from microphone `firstMic` modally, once: at its place
// of this run, on the page last chosen. A nil unit or a refusal is shown through
// `presenter` and opens nothing. "Filter" buttons go through `launcher`.
void ShowMicSettings(const TANDUServeLib::ITANDUUnitObjProxy& unit, int firstMic,
                     shell::MessageBoxPresenter& presenter, const DialogLauncher& launcher,
                     QWidget* parent = nullptr);

}  // namespace dialogs
