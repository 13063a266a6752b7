/*
 * Builds the device form, copies one table row into its widgets and writes the widgets back when
 * OK is pressed. Bind must come first: it puts the row into edit, loads it and picks the layout
 * for its device type. From then on the widgets hold the pending values, apart from the type,
 * which goes to the row as soon as it is chosen. OK runs CheckField on the focused field, then
 * SaveRow, then DeviceRowPost::Post, and closes only if all succeed. Any other way out cancels the
 * row through done or the destructor.
 */
#include "program/dialogs/external/TfrmDatabaseEdit.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <cmath>

#include "program/data/DatabaseError.h"
#include "program/data/TableCursor.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/external/CoarseGainSwitch.h"
#include "program/dialogs/external/DeviceRowPost.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/PictureButton.h"

namespace dialogs {

namespace {

constexpr unsigned kTogglePicture = 160;
constexpr unsigned kTogglePressed = 159;
constexpr int kFieldWidth = 110;
constexpr int kFieldHeight = 21;
constexpr int kLabelHeight = 13;
// The same height as kInputTop: the microphone controls share their space with the input and
// output rows, and ApplyType shows one group or the other.
constexpr int kMicTop = 76;
constexpr int kFilterTop = 210;
constexpr int kFilterRow = 40;

const QString kTypeColumn = QStringLiteral("Type");

// The default number format leaves out needless decimals, so 15000.0 reads 15000 and -14.0 reads
// -14.
QString Bound(double value) {
    return QString::number(value);
}

}  // namespace

TfrmDatabaseEdit::TfrmDatabaseEdit(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter) {
    setObjectName(QStringLiteral("frmDatabaseEdit"));
    setWindowTitle(QStringLiteral("Device Edit"));
    setFixedSize(510, 370);

    // Here top is the top of the control below, not of the label: a control at 28 gets its label
    // at 28 - 13 - 1 = 14.
    auto label = [this](const QString& text, int left, int top) {
        auto* l = new QLabel(text, this);
        l->setGeometry(left, top - kLabelHeight - 1, kFieldWidth + 10, kLabelHeight);
        return l;
    };
    label(QStringLiteral("Device Type"), kLefts[0], 28)->setObjectName("lblType");
    cmbType_ = new QComboBox(this);
    cmbType_->setObjectName(QStringLiteral("cmbType"));
    cmbType_->setGeometry(kLefts[0], 28, kFieldWidth, kFieldHeight);
    label(QStringLiteral("Manufacturer"), kLefts[1], 28)->setObjectName("lblMake");
    edtMake_ = new QLineEdit(this);
    edtMake_->setObjectName(QStringLiteral("edtMake"));
    edtMake_->setGeometry(kLefts[1], 28, kFieldWidth, kFieldHeight);
    edtMake_->setMaxLength(32);
    label(QStringLiteral("Model"), kLefts[2], 28)->setObjectName("lblModel");
    edtModel_ = new QLineEdit(this);
    edtModel_->setObjectName(QStringLiteral("edtModel"));
    edtModel_->setGeometry(kLefts[2], 28, 2 * kFieldWidth + 11, kFieldHeight);
    edtModel_->setMaxLength(32);

    const std::array<const char*, 4> eq = {"Gain", "EQ Low", "EQ Med", "EQ High"};
    const std::array<const char*, 4> columns = {"Gain", "PEQ Low", "PEQ Med", "PEQ Hi"};
    // The first of the four is the gain, from -14 to 18; the three equalizer bands run from -12 to
    // 12.
    for (std::size_t i = 0; i < 4; ++i) {
        const double bound = i == 0 ? 18 : 12;
        const double lower = i == 0 ? -14 : -12;
        for (const bool input : {true, false}) {
            const QString side = input ? QStringLiteral("Input") : QStringLiteral("Output");
            // For i = 1 on the input side this gives the caption "Input EQ Low", the object name
            // edtInput1 and the column "Input PEQ Low". The captions say EQ where the columns say
            // PEQ, hence the two lists. No position is set here, since ApplyType places both rows.
            Field& field = AddField(side + " " + eq[i], QStringLiteral("edt%1%2").arg(side).arg(i),
                                    (side + " " + columns[i]).toStdString(), lower, bound, 0,
                                    FieldKind::Integer);
            (input ? inputs_ : outputs_)[i] = &field;
        }
    }

    // The microphone's fields.
    auto* coarse = label(QStringLiteral("Coarse Gain"), kLefts[0], kMicTop);
    coarse->setObjectName(QStringLiteral("lblCoarseGain"));
    swCoarseGain_ = new CoarseGainSwitch(this);
    swCoarseGain_->setObjectName(QStringLiteral("swCoarseGain"));
    swCoarseGain_->setGeometry(kLefts[0], kMicTop, 150, 120);
    // Each microphone control is entered twice: its label in micLabels_, which ApplyType shows or
    // hides, and the pair in micControls_, through which the control follows its label. A control
    // missing from either list would not follow the device type.
    micLabels_.push_back(coarse);
    micControls_.push_back({swCoarseGain_, coarse});
    fineGain_ = &AddField(QStringLiteral("Fine Gain"), QStringLiteral("edtFineGain"), "Fine Gain",
                          -14.0, 18.0, 1, FieldKind::Float);
    // AddField sets sizes but no position. The microphone fields are placed once, here and below,
    // because their layout does not depend on the type.
    fineGain_->label->move(kLefts[2], kMicTop - kLabelHeight - 1);
    fineGain_->edit->move(kLefts[2], kMicTop);
    micLabels_.push_back(fineGain_->label);
    micControls_.push_back({fineGain_->edit, fineGain_->label});
    auto* phantom = label(QStringLiteral("Phantom Power"), kLefts[3], kMicTop);
    phantom->setObjectName(QStringLiteral("lblPhantom"));
    btnPhantom_ = new controls::ImageToggleButton(QString(), this);
    btnPhantom_->setObjectName(QStringLiteral("btnPhantom"));
    btnPhantom_->SetToggle(true);
    btnPhantom_->SetPictures(kTogglePicture, kTogglePressed);
    btnPhantom_->setGeometry(kLefts[3], kMicTop, 40, 24);
    micLabels_.push_back(phantom);
    micControls_.push_back({btnPhantom_, phantom});
    for (int filter = 0; filter < 3; ++filter) {
        const int top = kFilterTop + filter * kFilterRow;
        const QString prefix = QStringLiteral("F%1 ").arg(filter + 1);
        auto* caption = new QLabel(QStringLiteral("PEQ Filter %1").arg(filter + 1), this);
        caption->setObjectName(QStringLiteral("lblFilter%1").arg(filter + 1));
        caption->setGeometry(kLefts[0], top, 80, kFieldHeight);
        lblFilters_[static_cast<std::size_t>(filter)] = caption;
        micLabels_.push_back(caption);
        auto* include = new controls::ImageToggleButton(QString(), this);
        include->setObjectName(QStringLiteral("btnInclude%1").arg(filter + 1));
        include->SetToggle(true);
        include->SetPictures(kTogglePicture, kTogglePressed);
        include->setGeometry(kLefts[0] + 82, top, 30, 22);
        include->setToolTip(QStringLiteral("Include"));
        // Only the enabled state changes on a click; the row gets the toggle's value in SaveRow.
        include->OnClick = [this] { ApplyIncludes(); };
        btnIncludes_[static_cast<std::size_t>(filter)] = include;
        micControls_.push_back({include, caption});
        const std::array<std::pair<const char*, FieldKind>, 3> parts = {
            std::pair{"Frequency", FieldKind::Integer}, std::pair{"Gain", FieldKind::Integer},
            std::pair{"Bandwidth", FieldKind::Bandwidth}};
        for (std::size_t part = 0; part < parts.size(); ++part) {
            // Frequency runs from 20 to 15000 and gain from -15 to 15, both whole numbers;
            // bandwidth runs from 0.05 to 5.0 with two decimals.
            const double minimum = part == 0 ? 20 : part == 1 ? -15 : 0.05;
            const double maximum = part == 0 ? 15000 : part == 1 ? 15 : 5.0;
            Field& field =
                AddField(QString::fromLatin1(parts[part].first),
                         QStringLiteral("edt%1%2").arg(parts[part].first).arg(filter + 1),
                         (prefix + parts[part].first).toStdString(), minimum, maximum,
                         part == 2 ? 2 : 0, parts[part].second);
            // The first column holds the caption and the toggle, so the parts start at the second:
            // 137, 258 and 379. For the second filter the labels sit at 210 + 40 = 250 and the
            // edits at 250 + 13 + 1 = 264.
            field.label->move(kLefts[static_cast<std::size_t>(part) + 1], top);
            field.edit->move(kLefts[static_cast<std::size_t>(part) + 1], top + kLabelHeight + 1);
            micLabels_.push_back(field.label);
            micControls_.push_back({field.edit, field.label});
            filterFields_[static_cast<std::size_t>(filter)][part] = &field;
        }
    }
    // Brings the filter fields in line with their toggles before a row has been loaded.
    ApplyIncludes();

    auto* ok = new shell::PictureButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    shell::LoadStandardButtonPictures(*ok);
    auto* cancel = new shell::PictureButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->sharePictures(*ok);
    // The buttons take no focus, so a field's check runs on OK and never on Cancel.
    for (QPushButton* button : {static_cast<QPushButton*>(ok), static_cast<QPushButton*>(cancel)}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
    }
    ok->setGeometry(300, 335, 90, 25);
    cancel->setGeometry(400, 335, 90, 25);
    connect(ok, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Filling the list changes its current index too. Without the loading_ test, the first item
    // added would set the type to 1 before Bind has put the row into edit.
    connect(cmbType_, &QComboBox::currentIndexChanged, this, [this](int position) {
        if (!loading_) TypeChosen(position);
    });
}

TfrmDatabaseEdit::~TfrmDatabaseEdit() {
    // An editor that goes without OK leaves the row as it was.
    CancelRow();
}

// Before Bind table_ is null, which Cancel accepts, so a form that was never bound can be
// destroyed as well.
void TfrmDatabaseEdit::CancelRow() {
    DeviceRowPost::Cancel(table_);
}

// Creates a label and an edit for one column and returns the stored entry. Callers keep its
// address in inputs_, outputs_ and filterFields_, so fields_ must stay a container that does not
// move its elements when it grows.
TfrmDatabaseEdit::Field& TfrmDatabaseEdit::AddField(const QString& caption, const QString& name,
                                                    std::string column, double minimum,
                                                    double maximum, int decimals, FieldKind kind) {
    Field& field = fields_.emplace_back();
    field.label = new QLabel(caption, this);
    // Swaps the "edt" prefix for "lbl", so edtFineGain gets lblFineGain; names passed in need a
    // three-letter prefix.
    field.label->setObjectName(QStringLiteral("lbl") + name.mid(3));
    field.label->resize(kFieldWidth + 10, kLabelHeight);
    field.edit = new QLineEdit(this);
    field.edit->setObjectName(name);
    field.edit->resize(kFieldWidth, kFieldHeight);
    // The pattern limits only the form of the text: an optional minus, up to six digits and, with
    // decimals, a point and that many digits. A lone "-" or 999999 can still be typed, so
    // CheckField tests the range.
    const QString pattern = decimals == 0
                                ? QStringLiteral("-?\\d{0,6}")
                                : QStringLiteral("-?\\d{0,6}(\\.\\d{0,%1})?").arg(decimals);
    field.edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(pattern), field.edit));
    // Lets eventFilter see the edit lose the focus, which is when its value is checked.
    field.edit->installEventFilter(this);
    field.column = std::move(column);
    field.minimum = minimum;
    field.maximum = maximum;
    field.decimals = decimals;
    field.kind = kind;
    return field;
}

// Gives null for widgets outside fields_, such as the manufacturer and model edits, and for a null
// pointer, so callers can pass whatever has the focus.
TfrmDatabaseEdit::Field* TfrmDatabaseEdit::FieldOf(const QObject* edit) {
    for (Field& field : fields_)
        if (field.edit == edit) return &field;
    return nullptr;
}

void TfrmDatabaseEdit::Bind(data::TableCursor& table, data::TableCursor& types, bool add,
                            int unitType, data::TableCursor* toolBox) {
    table_ = &table;
    toolBox_ = toolBox;
    setProperty("helpContext", unitType == 13 ? 26 : 13);
    setWindowTitle(add ? QStringLiteral("Add Device") : QStringLiteral("Edit Device"));
    if (!types.active()) types.open();
    if (!table.active()) table.open();
    loading_ = true;
    cmbType_->clear();
    // The second column of the types table supplies the names in the list.
    const std::string nameColumn = types.schema().columns()[1].name;
    for (types.first(); !types.eof(); types.next())
        cmbType_->addItem(QString::fromStdString(types.field(nameColumn).asText()));
    // The row must be in edit or insert before TypeChosen writes the type to it below.
    add ? table.append() : table.edit();
    const data::FieldValue type = table.field(kTypeColumn.toStdString());
    // Types count from 1 and list positions from 0, so type 3 selects position 2. A null type, as
    // a new row may have, selects position 0.
    const int position = type.isNull() ? 0 : static_cast<int>(type.asInteger()) - 1;
    // A type past the end of the list selects nothing; TypeChosen then returns at once and the row
    // keeps its type.
    cmbType_->setCurrentIndex(position < cmbType_->count() ? position : -1);
    loading_ = false;
    LoadRow();
    // The signal was ignored while loading_ was set, so the layout is applied by hand. For a row
    // with a null type this also writes type 1.
    TypeChosen(cmbType_->currentIndex());
}

// The type stored is the list position plus one, so the types table has to deliver its rows in
// type order, from 1 and without gaps.
void TfrmDatabaseEdit::TypeChosen(int position) {
    if (table_ == nullptr || position < 0) return;
    table_->setField(kTypeColumn.toStdString(), data::FieldValue(position + 1));
    ApplyType(position + 1);
}

// Types 1 to 3 show the input and output rows, type 4 the outputs alone, moved up to the inputs'
// place, and type 5 the microphone controls. Other types leave rows and labels as they are. Hidden
// fields keep their text, and SaveRow still writes it if it was changed.
void TfrmDatabaseEdit::ApplyType(int type) {
    const auto placeRow = [](const std::array<Field*, 4>& row, int top, bool visible) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i]->edit->move(kLefts[i], top);
            row[i]->label->move(kLefts[i], top - kLabelHeight - 1);
            row[i]->edit->setVisible(visible);
            row[i]->label->setVisible(visible);
        }
    };
    if (type >= 1 && type <= 3) {
        placeRow(inputs_, kInputTop, true);
        placeRow(outputs_, kOutputTop, true);
        for (QLabel* label : micLabels_) label->setVisible(false);
    } else if (type == 4) {
        placeRow(inputs_, kInputTop, false);
        placeRow(outputs_, kInputTop, true);
        for (QLabel* label : micLabels_) label->setVisible(false);
    } else if (type == 5) {
        placeRow(inputs_, kInputTop, false);
        placeRow(outputs_, kOutputTop, false);
        for (QLabel* label : micLabels_) label->setVisible(true);
    }
    // isHidden tells whether the label itself was hidden. isVisible would be false for every label
    // while the dialog is not yet on screen, as during Bind, and would hide all the controls.
    for (auto& [control, label] : micControls_) control->setVisible(!label->isHidden());
}

// Switching a filter off greys its caption and fields but keeps their values, which are still
// saved.
void TfrmDatabaseEdit::ApplyIncludes() {
    for (std::size_t filter = 0; filter < 3; ++filter) {
        const bool on = btnIncludes_[filter]->Down();
        lblFilters_[filter]->setEnabled(on);
        for (Field* field : filterFields_[filter]) {
            field->label->setEnabled(on);
            field->edit->setEnabled(on);
        }
    }
}

void TfrmDatabaseEdit::LoadRow() {
    const data::TableCursor& row = *table_;
    edtMake_->setText(QString::fromStdString(row.field("Make").asText()));
    edtModel_->setText(QString::fromStdString(row.field("Name").asText()));
    for (Field& field : fields_) {
        const data::FieldValue value = row.field(field.column);
        // Null becomes an empty text. Otherwise the value is rounded to the field's decimals: 2.6
        // in a whole-number field shows 3, and 1.26 in the fine gain shows 1.3.
        field.loaded = value.isNull() ? QString()
                       : field.decimals == 0
                           ? QString::number(std::lround(value.asFloat()))
                           : QString::number(value.asFloat(), 'f', field.decimals);
        // The loaded text counts as accepted without a range check, so CheckField has something to
        // go back to before the first edit.
        field.accepted = field.loaded;
        field.edit->setText(field.loaded);
    }
    // The unbound microphone values.
    swCoarseGain_->SetPosition(
        CoarseGainSwitch::PositionOfGain(row.field("Coarse Gain").asFloat()));
    btnPhantom_->SetDown(row.field("Phantom Power").asBoolean());
    for (std::size_t filter = 0; filter < 3; ++filter)
        btnIncludes_[filter]->SetDown(
            row.field("F" + std::to_string(filter + 1) + " Include").asBoolean());
    ApplyIncludes();
}

void TfrmDatabaseEdit::SaveRow() {
    data::TableCursor& row = *table_;
    row.setField("Make", data::FieldValue(edtMake_->text().toStdString()));
    row.setField("Name", data::FieldValue(edtModel_->text().toStdString()));
    for (const Field& field : fields_) {
        const QString text = field.edit->text();
        // An unchanged text is skipped, so a stored 1.26 shown as 1.3 is not overwritten by its
        // rounded form.
        if (text == field.loaded) continue;
        // A field the user has emptied is stored as null, not as 0.
        if (text.isEmpty()) {
            row.setField(field.column, data::FieldValue());
        } else if (field.decimals == 0) {
            row.setField(field.column, data::FieldValue(text.toInt()));
        } else {
            row.setField(field.column, data::FieldValue(text.toDouble()));
        }
    }
    // Position 3 is written as 3 * 7 = 21. Unlike the fields above, this and the values below are
    // written on every save, changed or not.
    row.setField("Coarse Gain",
                 data::FieldValue(CoarseGainSwitch::GainOfPosition(swCoarseGain_->Position())));
    row.setField("Phantom Power", data::FieldValue(btnPhantom_->Down()));
    for (std::size_t filter = 0; filter < 3; ++filter)
        row.setField("F" + std::to_string(filter + 1) + " Include",
                     data::FieldValue(btnIncludes_[filter]->Down()));
}

void TfrmDatabaseEdit::ErrorBox(const QString& text, QWidget* focus) {
    presenter_.showModal(
        {text, QStringLiteral("Error"), shell::BoxStyle::fromFlags(shell::kBoxFlagsError)});
    // Focus is set after showModal returns, so that the control to be mended has it once the box
    // is gone.
    if (focus != nullptr) focus->setFocus();
}

// Accepts an empty text or a number within the bounds, both included, and remembers it. Otherwise
// it replaces the text, shows the range and returns false.
bool TfrmDatabaseEdit::CheckField(Field& field) {
    const QString text = field.edit->text();
    bool number = false;
    const double value = text.toDouble(&number);
    if (text.isEmpty() || (number && value >= field.minimum && value <= field.maximum)) {
        field.accepted = text;
        return true;
    }
    if (field.kind == FieldKind::Bandwidth) {
        // Bandwidth falls back to its minimum, 0.05, rather than to the last accepted text. The
        // text is replaced before the box opens: if the box takes the focus from the edit,
        // eventFilter checks the field again, and it now passes instead of raising a second box.
        field.edit->setText(QString::number(field.minimum, 'f', field.decimals));
        field.accepted = field.edit->text();
        ErrorBox(QStringLiteral("Value is out of range (valid range 0.05 thru 5.0)"), field.edit);
        return false;
    }
    // The other kinds go back to the last accepted text: a filter gain of 3 changed to 16 becomes
    // 3 again.
    field.edit->setText(field.accepted);
    ErrorBox(QStringLiteral("Value is out of range. (valid range %1 thru %2)")
                 .arg(Bound(field.maximum), Bound(field.minimum)),
             field.edit);
    return false;
}

// Checks a field when it loses the focus, but not while the dialog is closing or hidden, or Cancel
// could raise a range message. The event is still passed on, so the edit handles its own loss of
// focus.
bool TfrmDatabaseEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && !closing_ && isVisible()) {
        if (Field* field = FieldOf(watched)) CheckField(*field);
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmDatabaseEdit::OkClicked() {
    if (table_ == nullptr) return;
    // The field being edited is checked as if the focus left it.
    if (Field* field = FieldOf(focusWidget()); field != nullptr && !CheckField(*field)) return;
    // Nothing has been posted yet, so if a column refuses its value the editor stays open with the
    // widgets as they are.
    try {
        SaveRow();
    } catch (const std::exception& error) {
        ErrorBox(QString::fromStdString(error.what()), nullptr);
        return;
    }
    if (DeviceRowPost::Post(*table_, toolBox_, kTypeColumn.toStdString(), cmbType_, edtMake_,
                            edtModel_,
                            [this](const QString& text, QWidget* focus) { ErrorBox(text, focus); }))
        accept();
}

// closing_ must be set before QDialog::done, which hides the dialog and so takes the focus from
// the current field. Escape and the window's close button come through here as rejections and
// cancel the row.
void TfrmDatabaseEdit::done(int result) {
    closing_ = true;
    if (result != QDialog::Accepted) CancelRow();
    QDialog::done(result);
}

void ShowDeviceEditor(data::TableCursor& table, data::TableCursor& types, bool add, int unitType,
                      data::TableCursor* toolBox, shell::MessageBoxPresenter& presenter,
                      QWidget* parent) {
    TfrmDatabaseEdit form(presenter, parent);
    try {
        form.Bind(table, types, add, unitType, toolBox);
    } catch (const std::exception& error) {
        presenter.showModal({QString::fromStdString(error.what()), QStringLiteral("Error"),
                             shell::BoxStyle::fromFlags(shell::kBoxFlagsError)});
        // Bind may fail after it has put the row into edit, so the row is released here before the
        // caller gets the table back.
        try {
            if (table.active()) table.cancel();
        } catch (const std::exception&) {
            // Nothing was written.
        }
        return;
    }
    // The result is not needed: by the time exec returns, the row has been posted or its edit
    // cancelled.
    form.exec();
}

}  // namespace dialogs
