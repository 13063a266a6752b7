#pragma once

#include <QString>
#include <array>
#include <functional>

#include "idl/TANDUServeLibProxy.h"

namespace shell {

class MessageBoxPresenter;

// The main window's "Configuration Preset" menu (shown only while a Q45 is open): which
// items are enabled when it opens, Run Preset 1 to 4 and "Save Current Configuration As
// Preset...". Calls to the unit throw client::ServerError when the server refuses
// them, so the window runs them through runServerCommand.
class PresetCommands {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static constexpr int kPresetCount = 4;

    // What the menu shows enabled.
    struct MenuStates {
        bool saveCurrentEnabled = false;
        std::array<bool, kPresetCount> runEnabled{};  // Run Preset 1 to 4
    };

    // `showSavePreset` shows the save dialog for the unit (ShowSavePreset); empty: it
    // is shown without a parent through `presenter`.
    explicit PresetCommands(MessageBoxPresenter& presenter,
                            std::function<void(const Unit&)> showSavePreset = {});

    // Opening the menu: saving is offered, and each Run Preset exactly while that
    // preset holds a configuration.
    MenuStates MenuOpening(const Unit& unit) const;

    // Run Preset `number` (1 to 4): asks first; on Yes the unit recalls the preset and
    // every view of the unit refreshes (FireDataChanged PRP_ALL). True when recalled.
    bool RunPreset(const Unit& unit, int number) const;

    // "Save Current Configuration As Preset...".
    void SaveCurrentAsPreset(const Unit& unit) const;

    static QString runQuestion() {
        return QStringLiteral(
            "Running a preset will overwrite the existing configuration.\r\nContinue?");
    }
    static QString saveQuestion() {
        return QStringLiteral("Saving will overwrite existing preset.\r\nContinue saving?");
    }
    // Flags of both questions: warning with Yes and No.
    static constexpr int kQuestionFlags = 52;

    // Preset `number`'s object, name and whether it holds a configuration.
    static TANDUServeLib::ITANDUPresetProxy Preset(const Unit& unit, int number);
    static QString PresetName(const Unit& unit, int number);
    static bool HasPreset(const Unit& unit, int number);
    // Stores the unit's current configuration as preset `number` and names it.
    static void SavePreset(const Unit& unit, int number, const QString& name);
    // Asks `question` (title "Warning", modal); true on Yes. A box already up shows
    // this one without waiting, and that counts as No.
    static bool Confirm(MessageBoxPresenter& presenter, const QString& question);

  private:
    MessageBoxPresenter& presenter_;
    std::function<void(const Unit&)> showSavePreset_;
};

}  // namespace shell
