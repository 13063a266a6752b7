#pragma once

#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

#include "updater/controls/ABackgroundDialog.h"
#include "updater/core/AHardwareRecord.h"
#include "updater/core/AHardwareTypeNode.h"

class AHardwareDatabase;
class QListWidget;

namespace updater::controls {
class ACaptionButton;
class AStaticColor;
}  // namespace updater::controls

namespace updater::pages {

class AStatusMessageDialog;

// What the Devices and My Devices pages share: a model picked in three steps (device
// type, manufacturer, model) from a tree of the hardware database, and two buttons
// that act on it, the second of which applies the model's settings to the attached
// speakerphone. The lists hold positions in the tree, so the pages reload them from
// the database whenever it has changed.
class ADeviceStepsDialog : public controls::ABackgroundDialog {
    Q_OBJECT

  public:
    // The control ids and texts of one page.
    struct Layout {
        int captionId;
        unsigned caption;
        int firstLabelId;  // the six step labels, in the order of the page
        int typeListId;
        int manufacturerListId;
        int modelListId;
        int step4Id;
        int andOrId;
        int actionId;
        unsigned action;
        int applyId;
        unsigned apply;
    };

    // Empties the three lists, disables both buttons and lists the tree's types.
    void Refresh();
    void OnTypeSelected();
    void OnManufacturerSelected();
    void OnModelSelected();
    // Applies the selected model's settings to the current device: input level,
    // output level, speaker mute, echo cancelling, mix; without a device nothing is
    // written and the status box says so.
    void OnApply();

    // The record at the three selected positions; none without a complete selection.
    std::optional<AHardwareRecord> SelectedRecord() const;

    QListWidget* TypeList() const { return types_; }
    QListWidget* ManufacturerList() const { return manufacturers_; }
    QListWidget* ModelList() const { return models_; }
    controls::ACaptionButton* ActionButton() const { return action_; }
    controls::ACaptionButton* ApplyButton() const { return apply_; }
    controls::AStaticColor* Caption() const { return caption_; }
    // The status box while it shows; null otherwise.
    AStatusMessageDialog* StatusBox() const;

  protected:
    ADeviceStepsDialog(QWidget* parent, AHardwareDatabase* database, const Layout& layout);

    // The tree the page offers.
    virtual const std::vector<AHardwareTypeNode>& Tree() const = 0;
    // The page's own button (Add to My Devices, Remove from My Devices).
    virtual void OnAction() = 0;

    // Shows the status box with `text`; it closes itself after its time.
    AStatusMessageDialog* ShowStatus(const QString& text);
    void SetButtonsEnabled(bool enabled);

    AHardwareDatabase* database_;

  private:
    controls::AStaticColor* caption_;
    QListWidget* types_;
    QListWidget* manufacturers_;
    QListWidget* models_;
    controls::ACaptionButton* action_;
    controls::ACaptionButton* apply_;
    QPointer<AStatusMessageDialog> status_;
};

}  // namespace updater::pages
