/*
 * Provides a page on which the user narrows a hardware tree down to one model in three lists:
 * type, manufacturer, model. Refresh fills the first list from Tree(), and a selection in one list
 * fills the next and empties what lies beyond it. The two buttons are enabled only by a model
 * selection and disabled again by a change further left. Selected rows are used as indices into
 * the tree, so lists and tree must keep the same order. OnApply looks the record up by those rows
 * and writes its settings to the device, with a status box telling the result.
 */
#include "updater/pages/ADeviceStepsDialog.h"

#include <QListWidget>
#include <QSignalBlocker>
#include <exception>

#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/AHardwareDatabase.h"
#include "updater/core/MessageBoxStyle.h"
#include "updater/core/UpdaterHelpers.h"
#include "updater/core/UpdaterStrings.h"
#include "updater/device/ADeviceManager.h"
#include "updater/pages/AStatusMessageDialog.h"
#include "updater/pages/LevelSlider.h"
#include "updater/pages/PageControls.h"

namespace updater::pages {

namespace {

constexpr CaptionPictures kButtonPictures{.normal = 303, .pressed = 0, .focus = 301, .mask = 302};

// The selected row of a list, -1 for none.
int SelectedRow(const QListWidget* list) {
    // Asks for the selection and not for the current row, since Qt can keep a current item that is
    // not selected.
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

// Sorting stays off, because row numbers are used as positions in the tree.
QListWidget* MakeList(QWidget* parent, int id, const QRect& geometry) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::number(id));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSortingEnabled(false);
    list->setGeometry(geometry);
    return list;
}

}  // namespace

// `layout` supplies the texts and control ids; the positions are fixed here. The lists stay empty
// until Refresh is called.
ADeviceStepsDialog::ADeviceStepsDialog(QWidget* parent, AHardwareDatabase* database,
                                       const Layout& layout)
    : ABackgroundDialog(parent),
      database_(database),
      caption_(MakePageTitle(this, ResText(layout.caption))),
      types_(MakeList(this, layout.typeListId, QRect(10, 70, 140, 270))),
      manufacturers_(MakeList(this, layout.manufacturerListId, QRect(160, 70, 140, 270))),
      models_(MakeList(this, layout.modelListId, QRect(310, 70, 140, 270))),
      action_(MakeCaptionButton(this, ResText(layout.action), kButtonPictures,
                                QRect(60, 350, 150, 28))),
      apply_(MakeCaptionButton(this, ResText(layout.apply), kButtonPictures,
                               QRect(300, 350, 150, 28))) {
    caption_->setObjectName(QString::number(layout.captionId));
    const struct {
        unsigned text;
        QColor colour;
        QRect geometry;
    } steps[] = {{kStrStep1, kOrange, {10, 30, 150, 20}},
                 {kStrSelectDeviceType, kWhite, {10, 50, 150, 20}},
                 {kStrStep2, kOrange, {160, 30, 150, 20}},
                 {kStrSelectManufacturer, kWhite, {160, 50, 150, 20}},
                 {kStrStep3, kOrange, {310, 30, 140, 20}},
                 {kStrSelectModel, kWhite, {310, 50, 140, 20}}};
    // The six labels get consecutive ids in table order: a first id of 2000 would give 2000 to
    // 2005. Reordering the table therefore moves the ids.
    int id = layout.firstLabelId;
    for (const auto& step : steps) {
        MakeLabel(this, ResText(step.text), step.colour, 1, false, step.geometry)
            ->setObjectName(QString::number(id++));
    }
    // The two labels of the last row stand between its buttons, no wider than that.
    MakeLabel(this, ResText(kStrStep4), kOrange, 1, false, QRect(4, 355, 54, 20))
        ->setObjectName(QString::number(layout.step4Id));
    MakeLabel(this, ResText(kStrAndOr), kOrange, 1, false, QRect(240, 355, 58, 20))
        ->setObjectName(QString::number(layout.andOrId));
    action_->setObjectName(QString::number(layout.actionId));
    apply_->setObjectName(QString::number(layout.applyId));

    // Only the user's own selections reach the handlers: the page blocks the lists'
    // signals while it fills them.
    connect(types_, &QListWidget::itemSelectionChanged, this, [this] { OnTypeSelected(); });
    connect(manufacturers_, &QListWidget::itemSelectionChanged, this,
            [this] { OnManufacturerSelected(); });
    connect(models_, &QListWidget::itemSelectionChanged, this, [this] {
        // A cleared selection is ignored here, as OnModelSelected enables the buttons without
        // looking at the rows. The other two handlers test for an empty selection themselves.
        if (SelectedRow(models_) >= 0) OnModelSelected();
    });
    connect(action_, &QAbstractButton::clicked, this, [this] { OnAction(); });
    connect(apply_, &QAbstractButton::clicked, this, [this] { OnApply(); });
    SetButtonsEnabled(false);
}

void ADeviceStepsDialog::SetButtonsEnabled(bool enabled) {
    action_->setEnabled(enabled);
    apply_->setEnabled(enabled);
}

void ADeviceStepsDialog::Refresh() {
    SetButtonsEnabled(false);
    // The blockers last until the method returns. Without them, clearing a list could run the
    // handlers while the lists are only partly rebuilt.
    const QSignalBlocker blockTypes(types_);
    const QSignalBlocker blockManufacturers(manufacturers_);
    const QSignalBlocker blockModels(models_);
    types_->clear();
    manufacturers_->clear();
    models_->clear();
    // Only the types are filled; the other two lists wait for a selection.
    for (const AHardwareTypeNode& type : Tree()) types_->addItem(ToQString(type.name));
}

void ADeviceStepsDialog::OnTypeSelected() {
    // Disabled first, so that the early return below also leaves no button enabled without a
    // model.
    SetButtonsEnabled(false);
    const QSignalBlocker blockManufacturers(manufacturers_);
    const QSignalBlocker blockModels(models_);
    manufacturers_->clear();
    models_->clear();
    const int type = SelectedRow(types_);
    const auto& tree = Tree();
    // The tree may have changed since the list was filled, so the row is checked against its
    // present size: with three types, rows 0 to 2 pass.
    if (type < 0 || type >= static_cast<int>(tree.size())) return;
    for (const AManufacturerNode& manufacturer : tree[static_cast<std::size_t>(type)].manufacturers)
        manufacturers_->addItem(ToQString(manufacturer.name));
}

void ADeviceStepsDialog::OnManufacturerSelected() {
    SetButtonsEnabled(false);
    const QSignalBlocker blockModels(models_);
    models_->clear();
    const int type = SelectedRow(types_);
    const int manufacturer = SelectedRow(manufacturers_);
    const auto& tree = Tree();
    // The type has to be valid before its manufacturers can be reached, so the upper bound of the
    // manufacturer row is tested separately, two lines down.
    if (type < 0 || type >= static_cast<int>(tree.size()) || manufacturer < 0) return;
    const auto& manufacturers = tree[static_cast<std::size_t>(type)].manufacturers;
    if (manufacturer >= static_cast<int>(manufacturers.size())) return;
    for (const AHardwareRecord& model :
         manufacturers[static_cast<std::size_t>(manufacturer)].models)
        models_->addItem(ToQString(model.model));
}

void ADeviceStepsDialog::OnModelSelected() {
    // A model row exists only below a selected type and manufacturer, since a change in either of
    // those lists empties this one. No further test is needed to enable the buttons.
    SetButtonsEnabled(true);
}

// Reads the three rows anew on each call and follows them down the tree, testing each level before
// going deeper. Rows 1, 0, 2 mean the third model of the first manufacturer of the second type.
// The result is a copy, so it stays usable if the tree is rebuilt; a missing or outdated row gives
// no record.
std::optional<AHardwareRecord> ADeviceStepsDialog::SelectedRecord() const {
    const int type = SelectedRow(types_);
    const int manufacturer = SelectedRow(manufacturers_);
    const int model = SelectedRow(models_);
    const auto& tree = Tree();
    if (type < 0 || manufacturer < 0 || model < 0 || type >= static_cast<int>(tree.size()))
        return std::nullopt;
    const auto& manufacturers = tree[static_cast<std::size_t>(type)].manufacturers;
    if (manufacturer >= static_cast<int>(manufacturers.size())) return std::nullopt;
    const auto& models = manufacturers[static_cast<std::size_t>(manufacturer)].models;
    if (model >= static_cast<int>(models.size())) return std::nullopt;
    return models[static_cast<std::size_t>(model)];
}

AStatusMessageDialog* ADeviceStepsDialog::StatusBox() const {
    // A box that is closed but not yet destroyed counts as none, hence the test for visibility as
    // well as for null.
    return status_ != nullptr && status_->isVisible() ? status_.data() : nullptr;
}

AStatusMessageDialog* ADeviceStepsDialog::ShowStatus(const QString& text) {
    // At most one status box stays open: the old one is closed before status_ takes the new one.
    if (status_ != nullptr) status_->close();
    status_ = new AStatusMessageDialog(this);
    status_->SetText(text);
    status_->ShowFor();
    return status_;
}

void ADeviceStepsDialog::OnApply() {
    const std::optional<AHardwareRecord> record = SelectedRecord();
    if (!record) return;
    // Without library or device nothing can be written: the box says so instead of
    // claiming the settings were applied.
    const bool device = ADeviceManager::IsLoaded() && ADeviceManager::CurrentDevice() != nullptr;
    AStatusMessageDialog* box =
        ShowStatus(ResText(device ? kStrSettingsApplied : kStrNoDevicesFound));
    if (!device) return;
    try {
        // A level is written where the details dialog shows it, also when the file
        // holds one beyond the slider's range.
        ADeviceManager::SetVolume(static_cast<std::uint8_t>(LevelPosition(record->InputGain)));
        // Both gains go to the same setter, so the order decides what remains: with positions 3
        // and 7 the device ends at 7, the output level.
        ADeviceManager::SetVolume(static_cast<std::uint8_t>(LevelPosition(record->OutputGain)));
        ADeviceManager::SetSpeakerMute(record->SpeakerMute ? 1 : 0);
        ADeviceManager::SetLEC(record->LineEcho ? 1 : 0);
        ADeviceManager::SetMix(record->USBMix ? 1 : 0);
        // Comes last, so it is sent only when the writes above went through without an exception.
        // Settings written before a failure are not rolled back.
        ADeviceManager::SendMessage({WM_DEVICE_CHANGED, 0, 0, {}});
    } catch (const std::exception&) {
        // The box shown above already says the settings were applied, so it is closed before the
        // error appears. `box` is a plain pointer; it is used only if status_ still refers to the
        // same box, as that one may be gone or replaced by now.
        if (status_ == box) box->close();
        ShowMessage(LoadResString(kStrError), LoadResString(kStrDeviceReadWriteError),
                    kBoxIconError | kBoxOk);
    }
}

}  // namespace updater::pages
