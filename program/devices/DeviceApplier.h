#pragma once

#include <QString>
#include <functional>
#include <string>

#include "idl/TANDUServeLibProxy.h"
#include "program/devices/DeviceDropRules.h"
#include "program/devices/DeviceRow.h"

namespace shell {
class IMovie;
class MessageBoxPresenter;
}  // namespace shell

namespace devices {

// What a device dragged from the tool box does to the unit: the drag over the system
// view and its drop, the settings each model's channel receives, "Clear Device", and
// the view's device labels and icons, which follow what the unit holds. The unit, its
// type, the movie and the boxes come in from the main window; the drop assignment
// dialog is asked through a function. Used on the user-interface thread only.
//
// A write the server refuses ends the drop or the clear where it is: the error box
// shows the server's text, the channel keeps what was written before, and the labels
// are read again from the unit, so the view never shows a device the unit lacks.
class DeviceApplier {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;

    // The channels chosen in the drop assignment dialog; 0 for none.
    struct Assignment {
        int inputRight = 0;
        int outputRight = 0;
        int inputLeft = 0;
        int outputLeft = 0;
    };

    struct Dependencies {
        std::function<Unit()> unit;
        std::function<int()> unitType;
        std::function<shell::IMovie*()> movie;
        shell::MessageBoxPresenter* presenter = nullptr;
        // The drop assignment dialog (unit, group dropped on, channel, stereo device);
        // without it a line-level device on a Q45 goes nowhere.
        std::function<Assignment(const Unit&, int group, int channel, bool stereo)> askAssignment;
        // Every channel label of a group again (group 9: all); may be empty.
        std::function<void(const Unit&, int group)> sendChannelLabels;
    };

    explicit DeviceApplier(Dependencies dependencies);

    // A drag of a tool box device starts: its type's tag and its row. The movie learns
    // the tag as DragType.
    void BeginDrag(std::string tag, DeviceRow row);
    void EndDrag();
    bool dragging() const { return !tag_.empty(); }
    const std::string& dragTag() const { return tag_; }
    const DeviceRow& dragRow() const { return row_; }
    // What the movie last named under the pointer during the drag.
    const QString& dropTarget() const { return dropTarget_; }

    // Asks the movie what lies at the fractions (x, y) of its size, naming `reply` as
    // the answer expected; the fractions go with a decimal point whatever the locale.
    QString FindTarget(double x, double y, const QString& reply);
    // The drag is over the view at those fractions: whether a drop there is taken.
    bool DragOver(double x, double y);
    // The drag ends over the view: the movie answers "OnDragDrop" with the target,
    // which reaches DropDevice through the view's command handler.
    void Drop(double x, double y);

    bool CanDropDevice(const std::string& tag, const QString& target) const;
    // "OnDragDrop": the dragged device goes onto the target. Refusals are shown.
    void DropDevice(const QString& target);

    // The steps of a drop and a clear; a refusal of the server leaves them as a
    // client::ServerError.
    void DropOnChannel(const QString& code);
    void ApplyDeviceToChannel(int group, int channel);
    void ApplyDeviceToTarget(const QString& target);
    void ClearChannelDevice(const QString& code);
    void ClearTargetDevice(const QString& target);

    bool ChannelHasDevice(int group, int channel) const;
    // "Clear Device" for the target under the pointer when the popup opens.
    ClearDeviceState ClearDeviceMenuState(const QString& target) const;
    // "Clear Device" on the menu target. Refusals are shown.
    void ClearDevice(const QString& target);

    // Every device label and icon of the view again, from the unit (the one given, or
    // the current one).
    void UpdateDeviceLabels();
    void UpdateDeviceLabels(const Unit& unit);

  private:
    bool m4xPresent(const Unit& unit) const;
    void send(const QString& command, const QString& arg1, const QString& arg2);
    void setVariable(const QString& name, const QString& value);
    QString movieVariable(const QString& name) const;
    // Runs an apply or a clear; after a refusal the labels come from the unit again.
    void runChanging(const std::function<void()>& change);

    Dependencies deps_;
    std::string tag_;
    DeviceRow row_;
    QString dropTarget_;
};

}  // namespace devices
