/*
 * Stands in for the main window's parts and draws nothing. Calls that would change the window are
 * appended as text to one list, in the order they arrive, so a test can compare both what was
 * called and in which sequence. The last caption, action states and view mode are also kept as
 * values, and the two queries answer from stored members without leaving a line in the list.
 */
#pragma once

#include <QString>
#include <QStringList>

#include "program/main/MainWindowParts.h"

namespace shell::test {

// The main window's parts as a list of calls, one line each ("setCommLed Green",
// "sendChannelLabels 9"), with what the caption and the actions were set to last.
class RecordingParts final : public MainWindowParts {
  public:
    void setCommLed(LedColour colour) override {
        // Indexed by the enum's value, so the names must follow the order of LedColour, and a
        // colour added there needs a name here.
        static const char* const names[] = {"Red", "Yellow", "Green"};
        add(QStringLiteral("setCommLed ") + names[static_cast<int>(colour)]);
    }
    void updateConnectionLabel(const Unit& unit) override {
        // The unit itself is not recorded, only whether there was one: an empty unit gives
        // "updateConnectionLabel (none)".
        add(QStringLiteral("updateConnectionLabel") + nullMark(unit));
    }
    void setCallState(const Unit&, int kind) override {
        add(QStringLiteral("setCallState %1").arg(kind));
    }
    void layoutMuteGatingPanel(int unitType) override {
        add(QStringLiteral("layoutMuteGatingPanel %1").arg(unitType));
    }
    void updateMuteGatingLeds(const Unit&, int unitType) override {
        add(QStringLiteral("updateMuteGatingLeds %1").arg(unitType));
    }
    void resetMicLeds() override { add(QStringLiteral("resetMicLeds")); }
    void updateLastPresetLabel(const Unit&, int unitType) override {
        add(QStringLiteral("updateLastPresetLabel %1").arg(unitType));
    }
    void setLastPresetVisible(bool visible) override {
        // The flag is written as a number, so hiding the label reads "setLastPresetVisible 0".
        add(QStringLiteral("setLastPresetVisible %1").arg(visible));
    }
    void refreshConnectionList() override { add(QStringLiteral("refreshConnectionList")); }
    void updateConnectionImages() override { add(QStringLiteral("updateConnectionImages")); }
    void loadSystemView(int unitType) override {
        add(QStringLiteral("loadSystemView %1").arg(unitType));
    }
    void setViewMode(const Unit& unit, int unitType, int mode) override {
        // Remembered so that viewMode() gives back what was set last, as code that reads the mode
        // after setting it expects.
        mode_ = mode;
        add(QStringLiteral("setViewMode %1 %2").arg(unitType).arg(mode) + nullMark(unit));
    }
    int viewMode() const override { return mode_; }
    void showUnitStatus(const Unit& unit) override {
        add(QStringLiteral("showUnitStatus") + nullMark(unit));
    }
    // Not a call of its own: a question the window answers.
    IMovie* dockedDialerMovie() const override { return dialer; }
    void sendChannelLabels(const Unit&, int group) override {
        add(QStringLiteral("sendChannelLabels %1").arg(group));
    }
    void updatePodIcons(const Unit&, int unitType) override {
        add(QStringLiteral("updatePodIcons %1").arg(unitType));
    }
    void refreshDeviceLabels(const Unit&) override { add(QStringLiteral("refreshDeviceLabels")); }
    void setCaption(const QString& text) override {
        // The text goes into the field and only the bare name into the list, so call sequences can
        // be compared without knowing the caption.
        caption = text;
        add(QStringLiteral("setCaption"));
    }
    void applyActions(const MainActionStates& states) override {
        // Copied whole, so the states of the latest call replace those before.
        actions = states;
        add(QStringLiteral("applyActions"));
    }
    void setPresetMenuVisible(bool visible) override {
        add(QStringLiteral("setPresetMenuVisible %1").arg(visible));
    }
    void setDeviceToolBoxChecked(bool checked) override {
        add(QStringLiteral("setDeviceToolBoxChecked %1").arg(checked));
    }
    void selectDeviceToolboxPage() override { add(QStringLiteral("selectDeviceToolboxPage")); }
    void closeOtherWindows() override { add(QStringLiteral("closeOtherWindows")); }

    // The calls from `mark` on, without the caption and action updates.
    QStringList since(qsizetype mark) const {
        QStringList result;
        // A test takes calls.size() as the mark before it acts; if nothing is called after that,
        // the result is empty. The two names are compared in full, which works because they are
        // recorded without arguments. With "resetMicLeds", "setCaption", "closeOtherWindows"
        // recorded, a mark of 0 gives the first and the last.
        for (qsizetype i = mark; i < calls.size(); ++i)
            if (calls[i] != QLatin1String("setCaption") &&
                calls[i] != QLatin1String("applyActions"))
                result << calls[i];
        return result;
    }

    // Grows for the life of the object unless a test clears it; marks taken earlier then no longer
    // fit.
    QStringList calls;
    QString caption;
    // Not owned: the test that sets it keeps the movie alive while it may be asked for.
    IMovie* dialer = nullptr;
    MainActionStates actions;

  private:
    static QString nullMark(const Unit& unit) {
        return unit ? QString() : QStringLiteral(" (none)");
    }
    void add(const QString& call) { calls << call; }
    // Reported by viewMode() until the first setViewMode.
    int mode_ = 0;
};

}  // namespace shell::test
