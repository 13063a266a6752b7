#pragma once

#include "updater/controls/ABackgroundDialog.h"

class AHardwareDatabase;
class QTreeWidget;

namespace updater::controls {
class ACaptionButton;
}

namespace updater::pages {

// The Database sub-page of the Advanced page: every model of the hardware database
// with marks for core items and My Devices; a selected record is the template of a
// new one, is viewed or edited in the details dialog, or is deleted.
class ADatabaseDialog : public controls::ABackgroundDialog {
    Q_OBJECT

  public:
    enum Column { kTypeColumn = 0, kManufacturerColumn, kModelColumn, kCoreColumn, kMyColumn };

    explicit ADatabaseDialog(QWidget* parent = nullptr, AHardwareDatabase* database = nullptr);

    // Lists the records anew; no row is selected and the buttons are disabled.
    void Refresh();
    void OnListItemChanged();
    void OnListDblClk();
    void OnNew();
    void OnView();
    // Asks, then deletes the selected record; a failure shows "Database Error.".
    void OnDelete();

    // The position of the selected record in the database's records; -1 for none.
    int SelectedIndex() const { return selected_; }

    QTreeWidget* List() const { return list_; }
    controls::ACaptionButton* NewButton() const { return new_; }
    controls::ACaptionButton* ViewButton() const { return view_; }
    controls::ACaptionButton* DeleteButton() const { return delete_; }

  private:
    void OpenDetails(int mode);

    AHardwareDatabase* database_;
    QTreeWidget* list_;
    controls::ACaptionButton* new_;
    controls::ACaptionButton* view_;
    controls::ACaptionButton* delete_;
    int selected_ = -1;
};

}  // namespace updater::pages
