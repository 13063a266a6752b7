#pragma once

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QTime>
#include <optional>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUUnit.h"
#include "program/dialogs/shared/LoadingFlag.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTimeEdit;

namespace shell {
class MessageBoxPresenter;
}

namespace controls {
class ImageToggleButton;
class PageButtonGroup;
}  // namespace controls

namespace dialogs {

// "Regional Settings": the unit's clock, set by hand or taken from a time server, its
// time zone and daylight saving.
class TfrmPreferences final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static constexpr int kHelpContext = 4;
    static constexpr int kZoneNameLength = 31;

    explicit TfrmPreferences(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);
    ~TfrmPreferences() override;

    // Binds the unit (a refusal of the server throws ServerError) and loads its values.
    void SetUnit(const Unit& unit);
    bool Changed() const { return changed_; }

    // The unit's clock text, "MM/DD/YYYY HH:MM:SS" whatever the PC's regional settings.
    static QString ClockText(const QDate& date, const QTime& time);
    // The unit's clock text read as a US English date and time.
    static std::optional<QDateTime> ParseClock(const QString& text);

    void accept() override;
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void Load();
    void ApplyLocalTime(bool on);
    void ShowUnitClock();
    bool Save();
    void SetChanged() {
        if (!loading_) changed_ = true;
    }
    void DateOrTimeEdited();
    bool TimeServerMissing();

    shell::MessageBoxPresenter& presenter_;
    client::TTANDUUnit unit_;
    LoadingFlag loading_;
    bool changed_ = false;
    bool comm_ = false;

    controls::PageButtonGroup* grpPages_;
    controls::ImageToggleButton* btnLocalTime_;
    QLabel* lblLocalTime_;
    QDateEdit* dtpDate_;
    QTimeEdit* dtpTime_;
    QLabel* lblTimeServer_;
    QLineEdit* edtTimeServer_;
    QComboBox* cmbTimeZone_;
    controls::ImageToggleButton* btnDaylight_;
};

// Shows "Regional Settings" for `unit` modally at its place of this run.
void ShowRegionalSettings(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                          shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

}  // namespace dialogs
