/*
 * Reads, recalls and stores a unit's numbered presets through the unit's proxy, and decides what
 * the preset menu offers. The static helpers fetch the preset object anew on each call, so no
 * preset state is kept here and the answers follow the unit passed in. A refused call leaves
 * through check as an exception, which skips the steps after it but does not undo those before it.
 */
#include "program/main/PresetCommands.h"

#include "platform/com/Variant.h"
#include "program/client/ServerError.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/MessageBoxStyle.h"
#include "program/main/TfrmSavePresetDialog.h"

namespace shell {

using client::check;

PresetCommands::PresetCommands(MessageBoxPresenter& presenter,
                               std::function<void(const Unit&)> showSavePreset)
    : presenter_(presenter), showSavePreset_(std::move(showSavePreset)) {}

TANDUServeLib::ITANDUPresetProxy PresetCommands::Preset(const Unit& unit, int number) {
    TANDUServeLib::ITANDUPresetProxy preset;
    // The number is narrowed to 16 bits and not range-checked here; callers keep it within 1 to
    // kPresetCount.
    check(unit.get_TANDUPreset(static_cast<std::int16_t>(number), &preset));
    return preset;
}

QString PresetCommands::PresetName(const Unit& unit, int number) {
    platform::UString name;
    check(Preset(unit, number).get_Name(&name));
    return QString::fromStdU16String(name);
}

bool PresetCommands::HasPreset(const Unit& unit, int number) {
    platform::com::VariantBool has{};
    check(Preset(unit, number).get_HasPreset(&has));
    return has.isTrue();
}

void PresetCommands::SavePreset(const Unit& unit, int number, const QString& name) {
    // The configuration is stored first; if put_Name is then refused, it stays stored and only the
    // new name is missing.
    check(unit.SavePreset(static_cast<std::int16_t>(number)));
    check(Preset(unit, number).put_Name(name.toStdU16String()));
}

bool PresetCommands::Confirm(MessageBoxPresenter& presenter, const QString& question) {
    // 52 is 48 (warning icon) plus 4 (Yes and No buttons).
    const MessageBoxRequest request{question, QStringLiteral("Warning"),
                                    BoxStyle::fromFlags(kQuestionFlags)};
    if (presenter.boxVisible()) {
        presenter.showModeless(request);
        return false;
    }
    return presenter.showModal(request) == kBoxResultYes;
}

PresetCommands::MenuStates PresetCommands::MenuOpening(const Unit& unit) const {
    MenuStates states;
    states.saveCurrentEnabled = true;
    // Presets count from 1 and the array from 0, so preset 4 fills runEnabled[3].
    for (int number = 1; number <= kPresetCount; ++number)
        states.runEnabled[static_cast<std::size_t>(number - 1)] = HasPreset(unit, number);
    return states;
}

bool PresetCommands::RunPreset(const Unit& unit, int number) const {
    if (!Confirm(presenter_, runQuestion())) return false;
    check(unit.RecallPreset(static_cast<std::int16_t>(number)));
    // Reached only after a successful recall, so the views never refresh for a refused one.
    check(unit.FireDataChanged(TANDUServeLib::PRP_ALL));
    return true;
}

void PresetCommands::SaveCurrentAsPreset(const Unit& unit) const {
    if (showSavePreset_)
        showSavePreset_(unit);
    else
        ShowSavePreset(unit, presenter_);
}

}  // namespace shell
