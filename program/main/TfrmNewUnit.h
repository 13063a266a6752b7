#pragma once

#include <QDialog>
#include <QString>
#include <vector>

class QComboBox;
class QPushButton;

namespace shell {

class PictureButton;

// "New File": the choice of the unit type of a new document, among the enabled unit
// types. The choice is remembered in "Settings.ini" for the next time.
class TfrmNewUnit final : public QDialog {
  public:
    struct UnitChoice {
        int unitType = 0;
        QString name;
    };

    // The enabled unit types of the resource library with their display names, in
    // list order; none when no library is installed.
    static std::vector<UnitChoice> EnabledUnitTypes();

    // Fills cmbUnits with `choices` and selects the one saved last: an index beyond the
    // list selects nothing.
    explicit TfrmNewUnit(std::vector<UnitChoice> choices = EnabledUnitTypes(),
                         QWidget* parent = nullptr);

    // After OK: the unit type chosen; 0 when there was nothing to choose.
    int chosenUnitType() const { return chosen_; }

    QComboBox* cmbUnits() const { return cmbUnits_; }
    QPushButton* okButton() const;
    QPushButton* cancelButton() const;

    static QString settingsSection() { return QStringLiteral("TfrmNewUnit"); }
    static QString settingsKey() { return QStringLiteral("DefaultUnitIndex"); }

  private:
    void OkClicked();

    std::vector<UnitChoice> choices_;
    int chosen_ = 0;
    QComboBox* cmbUnits_;
    PictureButton* btnOk_;
    PictureButton* btnCancel_;
};

// The main window's "New File...": the unit type to open (UnitLifeCycle::OpenUnitOfType,
// then view mode 2 and the "Device Toolbox" page when it opened), or 0 for none.
int ShowNewUnit(QWidget* parent = nullptr);

}  // namespace shell
