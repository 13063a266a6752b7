#pragma once

#include <QDialog>
#include <array>

#include "idl/TANDUServeLibProxy.h"
#include "program/main/PresetCommands.h"

class QPushButton;

namespace shell {

class MessageBoxPresenter;
class PictureButton;
class PresetNameEdit;

// "Presets" (the system view's presets button): the unit's four presets, each with
// its name, SAVE (store the current configuration under the name typed) and RUN
// (recall it, offered only while the preset holds one).
class TfrmPresets final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static constexpr int kHelpContext = 30;

    explicit TfrmPresets(MessageBoxPresenter& presenter, QWidget* parent = nullptr);
    // Keeps where it was for the rest of the run.
    ~TfrmPresets() override;

    // Fills every row from the unit's presets.
    void Bind(const Unit& unit);

    int helpContext() const { return kHelpContext; }
    // Rows 1 to 4.
    PresetNameEdit* nameEdit(int number) const { return row(number).name; }
    QPushButton* saveButton(int number) const;
    QPushButton* runButton(int number) const;
    QPushButton* closeButton() const;

  private:
    struct Row {
        PresetNameEdit* name = nullptr;
        PictureButton* save = nullptr;
        PictureButton* run = nullptr;
    };
    const Row& row(int number) const { return rows_.at(static_cast<std::size_t>(number - 1)); }
    void RefreshRows();
    void RunClicked(int number);
    void SaveClicked(int number);

    MessageBoxPresenter& presenter_;
    Unit unit_;
    std::array<Row, PresetCommands::kPresetCount> rows_;
    PictureButton* btnClose_;
};

// Shows "Presets" for `unit` modally at its place of this run, unless it is up already.
void ShowPresets(const TANDUServeLib::ITANDUUnitObjProxy& unit, MessageBoxPresenter& presenter,
                 QWidget* parent = nullptr);

}  // namespace shell
