#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace data {
class TableCursor;
}

namespace shell {
class MessageBoxPresenter;
}

namespace controls {
class ImageToggleButton;
}

class QComboBox;
class QLabel;
class QLineEdit;

namespace dialogs {

class CoarseGainSwitch;

// "Device Edit": one row of the unit type 2 external-device table. The row is put into
// edit (or a new one appended) when the editor is bound; OK posts it, Cancel cancels it.
// The widgets hold copies of the row's values: they are loaded when the row enters edit
// and written back before the post.
class TfrmDatabaseEdit final : public QDialog {
  public:
    static constexpr int kInputTop = 76;
    static constexpr int kOutputTop = 124;
    static constexpr std::array<int, 4> kLefts = {16, 137, 258, 379};

    explicit TfrmDatabaseEdit(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);
    ~TfrmDatabaseEdit() override;

    // Puts `table`'s current row into edit (`add`: appends a new one), fills the type
    // list from `types` (opened when closed) and loads the row. `toolBox` (may be null)
    // is refreshed with `table` after a post. `unitType` chooses the help context.
    // Throws DatabaseError when a table cannot be read.
    void Bind(data::TableCursor& table, data::TableCursor& types, bool add, int unitType,
              data::TableCursor* toolBox);

    // Where the coarse gain, phantom power and filter includes live.
    CoarseGainSwitch& GainSwitch() const { return *swCoarseGain_; }

  protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class FieldKind { Integer, Float, Bandwidth };
    struct Field {
        QLabel* label = nullptr;
        QLineEdit* edit = nullptr;
        std::string column;
        double minimum = 0;
        double maximum = 0;
        int decimals = 0;
        FieldKind kind = FieldKind::Integer;
        QString loaded;    // as the row held it
        QString accepted;  // the last value that passed the check
    };

    Field& AddField(const QString& caption, const QString& name, std::string column, double minimum,
                    double maximum, int decimals, FieldKind kind);
    void TypeChosen(int position);
    void ApplyType(int type);
    void ApplyIncludes();
    void LoadRow();
    void SaveRow();
    bool CheckField(Field& field);
    Field* FieldOf(const QObject* edit);
    void OkClicked();
    void CancelRow();
    void ErrorBox(const QString& text, QWidget* focus);

    shell::MessageBoxPresenter& presenter_;
    data::TableCursor* table_ = nullptr;
    data::TableCursor* toolBox_ = nullptr;
    std::deque<Field> fields_;  // stable addresses
    std::array<Field*, 4> inputs_{};
    std::array<Field*, 4> outputs_{};
    Field* fineGain_ = nullptr;
    std::array<std::array<Field*, 3>, 3> filterFields_{};
    QComboBox* cmbType_;
    QLineEdit* edtMake_;
    QLineEdit* edtModel_;
    CoarseGainSwitch* swCoarseGain_;
    controls::ImageToggleButton* btnPhantom_;
    std::array<controls::ImageToggleButton*, 3> btnIncludes_{};
    std::array<QLabel*, 3> lblFilters_{};
    // Each microphone control with the label whose visibility it follows.
    std::vector<std::pair<QWidget*, QLabel*>> micControls_;
    std::vector<QLabel*> micLabels_;
    bool loading_ = false;
    bool closing_ = false;
};

// Opens "Device Edit" on `table`'s current row (`add`: a new row) modally.
void ShowDeviceEditor(data::TableCursor& table, data::TableCursor& types, bool add, int unitType,
                      data::TableCursor* toolBox, shell::MessageBoxPresenter& presenter,
                      QWidget* parent = nullptr);

}  // namespace dialogs
