#pragma once

#include <QIcon>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "program/devices/DeviceRow.h"

class QAction;
class QMenu;

namespace data {
class ExternalDeviceTables;
}  // namespace data

namespace shell {

// The "Device Toolbox" page's tree `tvwToolBox`: the device types of the current unit's
// model by name, and under each its devices by make and name. A device node is dragged
// onto the system view with Qt's drag machinery; the drag carries its type's tag.
class DeviceToolBox final : public QTreeWidget {
  public:
    static constexpr char kMimeType[] = "application/x-vantorel-device";
    // The node's image index in the tool box's image list: its type number less 1.
    static constexpr int kImageIndexRole = Qt::UserRole + 1;
    // The image list, from the resource library: one picture per device type 1 to 6
    // (the push-to-talk microphone of the Q45's tables last).
    static constexpr unsigned kImageBitmaps[] = {142, 144, 145, 146, 180, 141};
    // The picture a type takes when the library lacks its own: a push-to-talk
    // microphone is drawn as a microphone rather than with none.
    static constexpr unsigned kMicrophoneBitmap = 180;

    explicit DeviceToolBox(QWidget* parent = nullptr);

    // A drag of a device starts (its type's tag and its row) and ends.
    void setOnDragStart(
        std::function<void(const std::string& tag, const devices::DeviceRow& row)> f) {
        onDragStart_ = std::move(f);
    }
    void setOnDragEnd(std::function<void()> f) { onDragEnd_ = std::move(f); }
    // What "Edit Device" (and a double-click on a device) and "Device Toolbox Editor" do.
    void setOnEditDevice(std::function<void(const devices::DeviceRow& row)> f) {
        onEditDevice_ = std::move(f);
    }
    void setOnToolboxEditor(std::function<void()> f) { onToolboxEditor_ = std::move(f); }

    // The tree again from the tables of a unit type (2 or 13); empty for another type
    // or tables that cannot be read.
    void Refresh(int unitType);
    int unitType() const { return unitType_; }

    // The tag and row of a device node; false for a type node or none.
    bool deviceOf(const QTreeWidgetItem* item, std::string& tag, devices::DeviceRow& row) const;
    // What a drag of the node carries, after the drag start was told; null for no device.
    QMimeData* beginDrag(const QTreeWidgetItem* item);

    QMenu* popup() const { return popup_; }
    QAction* editDeviceAction() const { return actEditDevice_; }
    QAction* toolboxEditorAction() const { return actToolboxEditor_; }

  protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    struct Device {
        std::string tag;
        devices::DeviceRow row;
    };
    void Fill(data::ExternalDeviceTables& tables, int unitType);
    void EditSelected();

    int unitType_ = 0;
    std::vector<QIcon> images_;
    std::vector<Device> devices_;
    QMenu* popup_ = nullptr;
    QAction* actEditDevice_ = nullptr;
    QAction* actToolboxEditor_ = nullptr;
    std::function<void(const std::string&, const devices::DeviceRow&)> onDragStart_;
    std::function<void()> onDragEnd_;
    std::function<void(const devices::DeviceRow&)> onEditDevice_;
    std::function<void()> onToolboxEditor_;
};

}  // namespace shell
