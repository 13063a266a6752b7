/*
 * Edits one device row: its type, maker and model, the levels that go with the type, and for
 * microphones a set of filters on a plot. Bind starts an append or edit on the row, shows the
 * type's page, gives the plot an item to hold filters and loads the controls, in that order. OK
 * writes the controls back and lets DeviceRowPost store the row; leaving any other way cancels it.
 * The plot's nodes hold the filter values: the fields write to the active node, and NodeSelected
 * and NodeChanged copy nodes back to the fields. The shared `loading_` flag keeps these two
 * directions from feeding each other.
 */
#include "program/dialogs/external/TfrmProDeviceEdit.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <algorithm>
#include <cmath>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/data/DatabaseError.h"
#include "program/data/TableCursor.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/TbsSpinEdit.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/external/CoarseGainSwitch.h"
#include "program/dialogs/external/DeviceRowPost.h"
#include "program/dialogs/filter/FilterNodeBinding.h"
#include "program/dialogs/filter/FilterTypeMap.h"
#include "program/dialogs/filter/TTANDUFilterControl.h"
#include "program/dialogs/filter/TTANDUFilterItem.h"
#include "program/dialogs/filter/TTANDUFilterNode.h"
#include "program/dialogs/filter/TTANDUFilterNodes.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/PictureButton.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

constexpr unsigned kTogglePicture = 160;
constexpr unsigned kTogglePressed = 159;
const QColor kGreen(0, 128, 0);
constexpr int kLabelHeight = 13;

const std::string kTypeColumn = "pro_type";
const std::string kMakeColumn = "ped_make";
const std::string kNameColumn = "ped_name";

// The page of each list position: codecs, sound cards and recorders; amplifiers;
// microphones.
int PageOf(int position) {
    // List positions count from 0 while the stored type counts from 1, so type 4 is position 3 and
    // gets page 1. The page numbers follow the order of the addWidget calls in the constructor.
    return position <= 2 ? 0 : position == 3 ? 1 : 2;
}

// The format must hold a single %d: "ped_f%d_type" with slot 2 gives "ped_f2_type". A name longer
// than 31 characters would be cut by snprintf.
std::string SlotColumn(const char* format, int slot) {
    char name[32];
    std::snprintf(name, sizeof name, format, slot);
    return name;
}

double Number(const data::TableCursor& row, const std::string& column) {
    return row.field(column).asFloat();
}

}  // namespace

// Builds all three pages at once, since the user may change the type while editing. No row is
// attached here; Bind does that, and TypeChosen and OkClicked do nothing while table_ is null.
TfrmProDeviceEdit::TfrmProDeviceEdit(shell::MessageBoxPresenter& presenter,
                                     client::MicFactory micFactory, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter),
      mic_(std::move(micFactory)) {
    setObjectName(QStringLiteral("frmProDeviceEdit"));
    setWindowTitle(QStringLiteral("Device Edit"));
    setProperty("helpContext", kHelpContext);
    setFixedSize(640, 560);

    const auto label = [this](const QString& text, const char* name, QRect at) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(at);
        return l;
    };
    const auto slider = [](QWidget* page, const char* name, QRect at, double min, double max) {
        auto* s = new controls::TbsMinMaxSlider(page);
        s->setObjectName(QString::fromLatin1(name));
        s->SetShowMinMax(false);
        s->SetOrientation(controls::borHorizontal);
        s->SetPositionMin(min);
        s->SetPositionMax(max);
        s->SetIncrement(1);
        s->setGeometry(at);
        return s;
    };
    // Each slider shows its position beside it in whole dB.
    const auto readOut = [](QWidget* page, controls::TbsMinMaxSlider* s, const char* name) {
        auto* display = new controls::ValueDisplay(page);
        display->setObjectName(QString::fromLatin1(name));
        display->SetUnitText(QStringLiteral(" dB"));
        display->SetPrecision(0);
        const QRect at = s->geometry();
        // right() is the last column inside the rectangle: a slider at 80 with width 220 ends at
        // 299, so its display starts at 307.
        display->setGeometry(at.right() + 8, at.top() + 4, 60, 20);
        // round here and lround in SaveRow both take halves away from zero, so the number shown is
        // the number stored: -2.5 shows as -3 and is saved as -3.
        s->OnPositionChange = [s, display] { display->SetValue(std::round(s->Position())); };
        // The handler runs on later changes only, so the starting value is put in by hand.
        display->SetValue(std::round(s->Position()));
        return display;
    };
    const auto toggle = [](QWidget* page, const char* name, QRect at) {
        auto* button = new controls::ImageToggleButton(QString(), page);
        button->setObjectName(QString::fromLatin1(name));
        button->SetToggle(true);
        button->SetPictures(kTogglePicture, kTogglePressed);
        button->setGeometry(at);
        return button;
    };

    label(QStringLiteral("Device Type"), "lblType", QRect(16, 8, 120, kLabelHeight));
    cmbType_ = new QComboBox(this);
    cmbType_->setObjectName(QStringLiteral("cmbType"));
    cmbType_->setGeometry(16, 22, 140, 21);
    label(QStringLiteral("Manufacturer"), "lblMake", QRect(170, 8, 120, kLabelHeight));
    edtMake_ = new QLineEdit(this);
    edtMake_->setObjectName(QStringLiteral("edtMake"));
    edtMake_->setGeometry(170, 22, 180, 21);
    // The limit also applies to setText, so LoadRow cannot put more than 32 characters here.
    edtMake_->setMaxLength(32);
    label(QStringLiteral("Model"), "lblModel", QRect(364, 8, 120, kLabelHeight));
    edtModel_ = new QLineEdit(this);
    edtModel_->setObjectName(QStringLiteral("edtModel"));
    edtModel_->setGeometry(364, 22, 260, 21);
    edtModel_->setMaxLength(32);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("pages"));
    pages_->setGeometry(0, 52, 640, 460);

    auto* codec = new QWidget(pages_);
    codec->setObjectName(QStringLiteral("pgCodec"));
    auto* input = new QLabel(QStringLiteral("Input"), codec);
    input->setGeometry(16, 18, 60, 20);
    sldInputGain_ = slider(codec, "sldInputGain", QRect(80, 10, 220, 30), -65, 20);
    readOut(codec, sldInputGain_, "dspInputGain");
    const std::array<const char*, 3> eqNames = {"Low", "Mid", "High"};
    const std::array<const char*, 3> eqSliders = {"sldEqLow", "sldEqMid", "sldEqHigh"};
    const std::array<const char*, 3> eqDisplays = {"dspEqLow", "dspEqMid", "dspEqHigh"};
    // A slider takes a little more height than it is given: the rows keep clear of
    // one another.
    constexpr int kRow = 45;
    for (std::size_t i = 0; i < 3; ++i) {
        // Row 0 is the input gain at 10, so the three bands stand at 55, 100 and 145, and the
        // output gain follows at 190.
        const int top = 10 + (static_cast<int>(i) + 1) * kRow;
        auto* caption = new QLabel(QString::fromLatin1(eqNames[i]), codec);
        caption->setGeometry(16, top + 8, 60, 20);
        sldEq_[i] = slider(codec, eqSliders[i], QRect(80, top, 220, 30), -12, 12);
        readOut(codec, sldEq_[i], eqDisplays[i]);
    }
    auto* output = new QLabel(QStringLiteral("Output"), codec);
    output->setGeometry(16, 10 + 4 * kRow + 8, 60, 20);
    sldOutputGain_ = slider(codec, "sldOutputGain", QRect(80, 10 + 4 * kRow, 220, 30), -65, 20);
    readOut(codec, sldOutputGain_, "dspOutputGain");
    auto* stereo = new QLabel(QStringLiteral("Stereo"), codec);
    stereo->setGeometry(16, 10 + 5 * kRow + 8, 60, 20);
    btnStereo_ = toggle(codec, "btnStereo", QRect(80, 10 + 5 * kRow + 4, 40, 24));
    pages_->addWidget(codec);

    auto* amp = new QWidget(pages_);
    amp->setObjectName(QStringLiteral("pgAmplifier"));
    auto* ampLabel = new QLabel(QStringLiteral("Output Gain"), amp);
    ampLabel->setGeometry(16, 18, 80, 20);
    // A slider separate from the codec page's output gain, though both use the column
    // ped_output_gain. They are not kept in step; SaveRow takes the one that belongs to the chosen
    // type.
    sldAmpGain_ = slider(amp, "sldAmpGain", QRect(100, 10, 220, 30), -65, 20);
    readOut(amp, sldAmpGain_, "dspAmpGain");
    pages_->addWidget(amp);

    auto* mic = new QWidget(pages_);
    mic->setObjectName(QStringLiteral("pgMicrophone"));
    auto* coarse = new QLabel(QStringLiteral("Coarse Gain"), mic);
    coarse->setGeometry(16, 0, 100, kLabelHeight);
    swCoarseGain_ = new CoarseGainSwitch(mic);
    swCoarseGain_->setObjectName(QStringLiteral("swCoarseGain"));
    swCoarseGain_->setGeometry(16, 14, 150, 120);
    auto* fine = new QLabel(QStringLiteral("Fine Gain"), mic);
    fine->setGeometry(180, 18, 90, 20);
    sldFineGain_ = slider(mic, "sldFineGain", QRect(272, 10, 220, 30), -65, 20);
    readOut(mic, sldFineGain_, "dspFineGain");
    auto* phantom = new QLabel(QStringLiteral("Phantom Power"), mic);
    phantom->setGeometry(180, 58, 98, 20);
    btnPhantom_ = toggle(mic, "btnPhantom", QRect(280, 54, 40, 24));
    lblPtt_ = new QLabel(QStringLiteral("PTT Threshold"), mic);
    lblPtt_->setObjectName(QStringLiteral("lblPtt"));
    lblPtt_->setGeometry(180, 98, 90, 20);
    sldPtt_ = slider(mic, "sldPtt", QRect(272, 90, 220, 30), -100, 0);
    dspPtt_ = readOut(mic, sldPtt_, "dspPtt");

    fltFilters_ = new filter::TTANDUFilterControl(mic, &presenter_);
    fltFilters_->setObjectName(QStringLiteral("fltFilters"));
    fltFilters_->setGeometry(16, 140, 400, 250);
    // The axes' captions keep the plot's font; the margins grow to hold them.
    const QMargins room = fltFilters_->LabelMargins();
    fltFilters_->SetMargins(std::max(fltFilters_->MarginLeft(), room.left()),
                            fltFilters_->MarginTop(),
                            std::max(fltFilters_->MarginRight(), room.right()),
                            std::max(fltFilters_->MarginBottom(), room.bottom()));
    const auto field = [mic](const QString& text, const char* name, int top) {
        auto* l = new QLabel(text, mic);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(430, top, 90, kLabelHeight);
        return l;
    };
    const auto spin = [mic](const char* name, int top, double min, double max, double step,
                            int decimals) {
        auto* s = new controls::TbsSpinEdit(mic);
        s->setObjectName(QString::fromLatin1(name));
        s->SetMinValue(min);
        s->SetMaxValue(max);
        s->SetIncrement(step);
        s->SetPrecision(decimals);
        // `top` is the caption's top, so the field for a caption at 220 stands at 234.
        s->setGeometry(430, top + kLabelHeight + 1, 100, 22);
        return s;
    };
    lblActiveFilter_ = field(QStringLiteral("Active Filter"), "lblActiveFilter", 140);
    cmbActiveFilter_ = new QComboBox(mic);
    cmbActiveFilter_->setObjectName(QStringLiteral("cmbActiveFilter"));
    cmbActiveFilter_->setGeometry(430, 154, 130, 22);
    lblFilterType_ = field(QStringLiteral("Type"), "lblFilterType", 180);
    cmbFilterType_ = new QComboBox(mic);
    cmbFilterType_->setObjectName(QStringLiteral("cmbFilterType"));
    cmbFilterType_->setGeometry(430, 194, 130, 22);
    lblFrequency_ = field(QStringLiteral("Frequency"), "lblFrequency", 220);
    spnFrequency_ = spin("spnFrequency", 220, 20, 20000, 1, 2);
    lblGain_ = field(QStringLiteral("Gain"), "lblGain", 260);
    spnGain_ = spin("spnGain", 260, -15, 15, 1, 0);
    // Lies exactly over the gain spin edit; ShowNodeFields shows one or the other, this one for a
    // notch. It is display text only: SaveFilters stores the node's own gain and does not read
    // this field.
    edtGainFixed_ = new QLineEdit(QStringLiteral("-80"), mic);
    edtGainFixed_->setObjectName(QStringLiteral("edtGainFixed"));
    edtGainFixed_->setGeometry(spnGain_->geometry());
    edtGainFixed_->setEnabled(false);
    lblQ_ = field(QStringLiteral("Q"), "lblQ", 300);
    spnQ_ = spin("spnQ", 300, 0.18, 28.85, 0.2, 2);
    lblBandwidth_ = field(QStringLiteral("Bandwidth"), "lblBandwidth", 340);
    spnBandwidth_ = spin("spnBandwidth", 340, 0.05, 5, 0.01, 2);
    auto* addFilter = new QPushButton(QStringLiteral("Add Filter"), mic);
    addFilter->setObjectName(QStringLiteral("btnAddFilter"));
    addFilter->setGeometry(16, 396, 90, 24);
    auto* removeFilter = new QPushButton(QStringLiteral("Remove Filter"), mic);
    removeFilter->setObjectName(QStringLiteral("btnRemoveFilter"));
    removeFilter->setGeometry(112, 396, 90, 24);
    btnPhase_ = new QPushButton(QStringLiteral("Phase"), mic);
    btnPhase_->setObjectName(QStringLiteral("btnPhase"));
    btnPhase_->setCheckable(true);
    btnPhase_->setGeometry(208, 396, 70, 24);
    auto* remaining = new QLabel(QStringLiteral("Filters Remaining"), mic);
    remaining->setGeometry(290, 400, 105, 20);
    lblRemaining_ = new QLabel(mic);
    lblRemaining_->setObjectName(QStringLiteral("lblRemaining"));
    lblRemaining_->setGeometry(400, 400, 30, 20);
    pages_->addWidget(mic);

    // The filter types a device's filter may have, each with its node type.
    for (const auto& [text, type] :
         std::initializer_list<std::pair<const char*, int>>{{"All Pass", filter::kNodeAllPass},
                                                            {"High Pass", filter::kNodeHighPass},
                                                            {"Low Pass", filter::kNodeLowPass},
                                                            {"Notch", filter::kNodeNotch},
                                                            {"PEQ", filter::kNodePeq}})
        cmbFilterType_->addItem(QString::fromLatin1(text), type);

    auto* ok = new shell::PictureButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    shell::LoadStandardButtonPictures(*ok);
    auto* cancel = new shell::PictureButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->sharePictures(*ok);
    ok->setGeometry(430, 524, 90, 25);
    cancel->setGeometry(530, 524, 90, 25);
    // Push buttons in a dialog are auto-default unless told otherwise. Without this, Enter in a
    // text field could press OK or Cancel.
    for (QPushButton* button : {static_cast<QPushButton*>(ok), static_cast<QPushButton*>(cancel)})
        button->setAutoDefault(false);

    connect(ok, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // This signal also comes when code changes the list, so the flag is needed: while Bind fills
    // the list, the first entry added would otherwise write a type to a row that is not yet being
    // edited.
    connect(cmbType_, &QComboBox::currentIndexChanged, this, [this](int position) {
        if (!loading_) TypeChosen(position);
    });
    // A new filter starts as a PEQ and gets another type through the Type list. Without an active
    // item there is nothing to add it to.
    connect(addFilter, &QPushButton::clicked, this, [this] {
        if (fltFilters_->ActiveItem() != nullptr) fltFilters_->AddNode(filter::kNodePeq);
    });
    connect(removeFilter, &QPushButton::clicked, this, [this] { fltFilters_->DeleteActiveNode(); });
    // The button has already changed state when the click arrives. If the control refuses to show
    // the phase, the button is released again; setChecked does not raise clicked, so this does not
    // call itself.
    connect(btnPhase_, &QPushButton::clicked, this, [this] {
        const bool on = btnPhase_->isChecked();
        if (!fltFilters_->SetShowPhase(on) && on) btnPhase_->setChecked(false);
    });
    // activated comes from the user's choice and not from setCurrentIndex, so SelectType does not
    // lead back here. The node type is read from the entry's data, which leaves the order of the
    // list free.
    connect(cmbFilterType_, &QComboBox::activated, this, [this](int index) {
        filter::TTANDUFilterNode* node = fltFilters_->ActiveNode();
        if (loading_ || node == nullptr || index < 0) return;
        node->SetType(cmbFilterType_->itemData(index).toInt());
        ShowNodeFields(node);
    });
    // activeList_ runs parallel to the entries of this list, so the position leads straight to the
    // node. Both must be filled and cleared together.
    connect(cmbActiveFilter_, &QComboBox::activated, this, [this](int index) {
        filter::TTANDUFilterItem* item = fltFilters_->ActiveItem();
        if (loading_ || item == nullptr || index < 0 ||
            index >= static_cast<int>(activeList_.size()))
            return;
        item->Nodes().SetActiveNode(activeList_[static_cast<std::size_t>(index)]);
    });
    // The four field handlers share this pattern. NodeChanged sets loading_ while it fills the
    // fields; without the test each value would go straight back to the node it came from.
    spnFrequency_->OnChange = [this] {
        if (!loading_ && fltFilters_->ActiveNode() != nullptr)
            fltFilters_->ActiveNode()->SetFrequency(static_cast<float>(spnFrequency_->Value()));
    };
    spnGain_->OnChange = [this] {
        if (!loading_ && fltFilters_->ActiveNode() != nullptr)
            fltFilters_->ActiveNode()->SetGain(static_cast<float>(spnGain_->Value()));
    };
    // Q has no column of its own: SaveFilters writes the bandwidth, and NodeChanged refreshes both
    // fields from the node under the bandwidth flag.
    spnQ_->OnChange = [this] {
        if (!loading_ && fltFilters_->ActiveNode() != nullptr)
            fltFilters_->ActiveNode()->SetQ(static_cast<float>(spnQ_->Value()));
    };
    spnBandwidth_->OnChange = [this] {
        if (!loading_ && fltFilters_->ActiveNode() != nullptr)
            fltFilters_->ActiveNode()->SetBandwidth(static_cast<float>(spnBandwidth_->Value()));
    };
    connect(fltFilters_, &filter::TTANDUFilterControl::OnNodeSelect, this,
            [this](filter::TTANDUFilterNode* node) { NodeSelected(node); });
    connect(fltFilters_, &filter::TTANDUFilterControl::OnNodeChange, this,
            [this](filter::TTANDUFilterNode* node, filter::TZOLvkNodeData changed) {
                NodeChanged(node, changed);
            });
    // Puts the filter fields in their state for no filter: values hidden, both lists disabled and
    // the type at PEQ.
    NodeSelected(nullptr);
}

// Also covers a Bind that throws after append or edit: the dialog is then never run, so done()
// gets no chance to drop the row.
TfrmProDeviceEdit::~TfrmProDeviceEdit() {
    // An editor that goes without OK leaves the row as it was.
    CancelRow();
}

// Keeps plain pointers to `table` and `toolBox`, so the caller's tables must outlive the editor;
// even the destructor still uses `table`. A failure on the way is thrown to the caller.
void TfrmProDeviceEdit::Bind(data::TableCursor& table, data::TableCursor& types, bool add,
                             data::TableCursor* toolBox) {
    table_ = &table;
    toolBox_ = toolBox;
    setWindowTitle(add ? QStringLiteral("Add Device") : QStringLiteral("Edit Device"));
    // Both tables are opened before a row is started, so a table that cannot be opened leaves no
    // half-begun row behind.
    if (!types.active()) types.open();
    if (!table.active()) table.open();
    loading_ = true;
    cmbType_->clear();
    // The text shown is taken from the second column of the types table, whatever its name, so
    // that table needs at least two columns.
    const std::string nameColumn = types.schema().columns()[1].name;
    // Only the order of the rows ties an entry to its number: position + 1 is stored as the type.
    // The types must therefore come out as 1, 2, 3 and so on, without gaps.
    for (types.first(); !types.eof(); types.next())
        cmbType_->addItem(QString::fromStdString(types.field(nameColumn).asText()));
    add ? table.append() : table.edit();
    const data::FieldValue type = table.field(kTypeColumn);
    // Type 6 gives position 5. A row without a type, such as a new one with no default, starts at
    // the first entry.
    const int position = type.isNull() ? 0 : static_cast<int>(type.asInteger()) - 1;
    // A type beyond the list selects nothing, and so does a type of 0, which gives -1; TypeChosen
    // then returns without touching the row.
    cmbType_->setCurrentIndex(position < cmbType_->count() ? position : -1);
    loading_ = false;
    // The signal was held back by loading_, so the call is made by hand. It also writes the type
    // to the row, which a new row needs even when the user never touches the list.
    TypeChosen(cmbType_->currentIndex());
    // Must come before LoadRow, because LoadFilters has nowhere to put nodes without an active
    // item. It is done for every type, as the user may still switch to a microphone.
    SetUpFilterControl();
    LoadRow();
}

// Writes the type to the row at once, so the row must already be in append or edit state. The
// controls of the page shown keep what they held, since LoadRow runs only from Bind.
void TfrmProDeviceEdit::TypeChosen(int position) {
    if (table_ == nullptr || position < 0) return;
    table_->setField(kTypeColumn, data::FieldValue(position + 1));
    pages_->setCurrentIndex(PageOf(position));
    // The push-to-talk threshold belongs to the PTT microphone only.
    const bool ptt = position == 5;
    lblPtt_->setVisible(ptt);
    sldPtt_->setVisible(ptt);
    dspPtt_->setVisible(ptt);
}

void TfrmProDeviceEdit::SetUpFilterControl() {
    fltFilters_->SetFreqMax(20000);
    fltFilters_->SetNodeFreqMax(20000);
    fltFilters_->SetMaxFilters(1);
    // The row has kSlots places for filters, so the plot must not take more than SaveFilters can
    // store.
    fltFilters_->SetMaxNodes(kSlots);
    // The item is created once; a second Bind on the same editor keeps it and has LoadFilters
    // replace its nodes.
    if (fltFilters_->ActiveItem() != nullptr) return;
    // The filters need a mic object behind them, and the control is given its dispatch pointer
    // together with its type. A refused call throws through Bind.
    const ITANDUMicProxy mic = mic_.object();
    eObjectType typeId = eObjectType(0);
    check(mic.get_TypeID(&typeId));
    filter::TTANDUFilterItem* item =
        fltFilters_->AddFilterItem(mic.dispatchPtr(), static_cast<int>(typeId), kGreen);
    if (item != nullptr) item->Activate();
}

// Reads just the columns of the chosen type, because types share columns: ped_input_gain is the
// Input slider for positions 0 to 2 and Fine Gain for microphones. The type must be selected in
// the list before this runs.
void TfrmProDeviceEdit::LoadRow() {
    const data::TableCursor& row = *table_;
    edtMake_->setText(QString::fromStdString(row.field(kMakeColumn).asText()));
    edtModel_->setText(QString::fromStdString(row.field(kNameColumn).asText()));
    const int position = cmbType_->currentIndex();
    if (position >= 0 && position <= 2) {
        sldOutputGain_->SetPosition(Number(row, "ped_output_gain"));
        btnStereo_->SetDown(row.field("ped_stereo_mode").asBoolean());
        sldInputGain_->SetPosition(Number(row, "ped_input_gain"));
        sldEq_[0]->SetPosition(Number(row, "ped_eq_low"));
        sldEq_[1]->SetPosition(Number(row, "ped_eq_mid"));
        sldEq_[2]->SetPosition(Number(row, "ped_eq_high"));
    } else if (position == 3) {
        sldAmpGain_->SetPosition(Number(row, "ped_output_gain"));
    } else if (position == 4 || position == 5) {
        // The row stores a gain and the switch works in positions; PositionOfGain converts on
        // loading and GainOfPosition on saving.
        swCoarseGain_->SetPosition(
            CoarseGainSwitch::PositionOfGain(Number(row, "ped_coarse_gain")));
        sldFineGain_->SetPosition(Number(row, "ped_input_gain"));
        btnPhantom_->SetDown(row.field("ped_phantom_power").asBoolean());
        sldPtt_->SetPosition(Number(row, "ped_ptt_threshold"));
        LoadFilters();
    }
}

void TfrmProDeviceEdit::LoadFilters() {
    // activeList_ holds bare pointers to nodes, so it is emptied before the nodes themselves are
    // deleted.
    cmbActiveFilter_->clear();
    activeList_.clear();
    // Deleting goes on until no node is active. If the same node is still active after the call,
    // it was not removed, and the break prevents an endless loop.
    while (fltFilters_->ActiveNode() != nullptr) {
        filter::TTANDUFilterNode* before = fltFilters_->ActiveNode();
        fltFilters_->DeleteActiveNode();
        if (fltFilters_->ActiveNode() == before) break;
    }
    filter::TTANDUFilterItem* item = fltFilters_->ActiveItem();
    if (item == nullptr) return;
    const data::TableCursor& row = *table_;
    item->Nodes().BeginUpdate();
    for (int slot = 1; slot <= kSlots; ++slot) {
        const int type = static_cast<int>(row.field(SlotColumn("ped_f%d_type", slot)).asInteger());
        // Type 0 is what SaveFilters writes for an unused slot. The loop goes on instead of
        // stopping, so a filter after an empty slot is still loaded.
        if (type <= 0) continue;
        filter::TTANDUFilterNode* node = fltFilters_->AddNode(type);
        // A node the control does not create loses only its own slot; the following ones are still
        // tried.
        if (node == nullptr) continue;
        // The new node learns its type from its server filter by an event still queued;
        // read it now so the values below meet the type's fields and limits.
        if (filter::PlotNode* entry = item->Nodes().EntryOf(node); entry && entry->binding)
            entry->binding->Reload();
        node->SetFrequency(static_cast<float>(Number(row, SlotColumn("ped_f%d_frequency", slot))));
        node->SetGain(static_cast<float>(Number(row, SlotColumn("ped_f%d_gain", slot))));
        node->SetBandwidth(static_cast<float>(Number(row, SlotColumn("ped_f%d_bandwidth", slot))));
    }
    item->Nodes().EndUpdate();
    // NodeSelected rebuilds the filter list and the type but not the values. The call after it
    // passes 0, which NodeChanged takes as all fields, and so fills them.
    NodeSelected(fltFilters_->ActiveNode());
    NodeChanged(fltFilters_->ActiveNode(), 0);
}

// Fills the row but does not post it; OkClicked does that next. The type is left out because
// TypeChosen has already written it. Columns the chosen type does not use keep their values.
void TfrmProDeviceEdit::SaveRow() {
    data::TableCursor& row = *table_;
    row.setField(kMakeColumn, data::FieldValue(edtMake_->text().toStdString()));
    row.setField(kNameColumn, data::FieldValue(edtModel_->text().toStdString()));
    const auto whole = [](const controls::TbsMinMaxSlider* s) {
        return data::FieldValue(static_cast<int>(std::lround(s->Position())));
    };
    const int position = cmbType_->currentIndex();
    if (position >= 0 && position <= 2) {
        row.setField("ped_stereo_mode", data::FieldValue(btnStereo_->Down()));
        row.setField("ped_input_gain", whole(sldInputGain_));
        row.setField("ped_eq_low", whole(sldEq_[0]));
        row.setField("ped_eq_mid", whole(sldEq_[1]));
        row.setField("ped_eq_high", whole(sldEq_[2]));
        row.setField("ped_output_gain", whole(sldOutputGain_));
    } else if (position == 3) {
        row.setField("ped_output_gain", whole(sldAmpGain_));
    } else if (position == 4 || position == 5) {
        row.setField("ped_coarse_gain",
                     data::FieldValue(CoarseGainSwitch::GainOfPosition(swCoarseGain_->Position())));
        row.setField("ped_input_gain", whole(sldFineGain_));
        row.setField("ped_phantom_power", data::FieldValue(btnPhantom_->Down()));
        // LoadRow reads the threshold for both microphone types, but only position 5 shows it, so
        // only there is it written back.
        if (position == 5) row.setField("ped_ptt_threshold", whole(sldPtt_));
        SaveFilters();
    }
}

void TfrmProDeviceEdit::SaveFilters() {
    data::TableCursor& row = *table_;
    // All slots are marked unused first. If two filters remain where there were more, the slots
    // from 3 on would otherwise bring the removed ones back at the next load.
    for (int slot = 1; slot <= kSlots; ++slot)
        row.setField(SlotColumn("ped_f%d_type", slot), data::FieldValue(0));
    const filter::TTANDUFilterItem* item = fltFilters_->ActiveItem();
    if (item == nullptr) return;
    const int count = std::min(item->Nodes().Count(), kSlots);
    // The item's order: the active node first.
    for (int index = 0; index < count; ++index) {
        const filter::TTANDUFilterNode* node = item->Nodes().Node(index);
        // Slots count from 1. As the active node leads, the same filters can land in other slots
        // after the next save, so a slot number does not identify a filter.
        const int slot = index + 1;
        row.setField(SlotColumn("ped_f%d_type", slot), data::FieldValue(node->Type()));
        // A node keeps values its type does not use (a pass filter's bandwidth of 0); the
        // table refuses them, so they are brought within the column's limits.
        const auto put = [&row](const std::string& column, float value) {
            double v = static_cast<double>(value);
            // With a column minimum of 0.05, say, a bandwidth of 0 is stored as 0.05. A limit that
            // is not defined leaves the value as it is on that side.
            if (const data::ColumnDef* def = row.schema().column(column)) {
                if (def->minimum) v = std::max(v, *def->minimum);
                if (def->maximum) v = std::min(v, *def->maximum);
            }
            row.setField(column, data::FieldValue(v));
        };
        put(SlotColumn("ped_f%d_frequency", slot), node->Frequency());
        put(SlotColumn("ped_f%d_gain", slot), node->Gain());
        put(SlotColumn("ped_f%d_bandwidth", slot), node->Bandwidth());
    }
}

// Pass filters show the frequency alone, a notch adds the fixed gain, Q and bandwidth, and a PEQ
// has the gain as an editable field. Without a node the value fields are hidden, while the two
// lists stay visible but disabled.
void TfrmProDeviceEdit::ShowNodeFields(const filter::TTANDUFilterNode* node) {
    const int type = node != nullptr ? node->Type() : 0;
    const bool shown = node != nullptr;
    const bool peq = type == filter::kNodePeq;
    const bool notch = type == filter::kNodeNotch;
    lblFrequency_->setVisible(shown);
    spnFrequency_->setVisible(shown);
    lblGain_->setVisible(peq || notch);
    spnGain_->setVisible(peq);
    edtGainFixed_->setVisible(notch);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{lblQ_, spnQ_, lblBandwidth_, spnBandwidth_})
        widget->setVisible(peq || notch);
    for (QWidget* widget : std::initializer_list<QWidget*>{lblFilterType_, cmbFilterType_,
                                                           lblActiveFilter_, cmbActiveFilter_})
        widget->setEnabled(shown);
}

void TfrmProDeviceEdit::SelectType(int type) {
    const int index = cmbFilterType_->findData(type);
    // A type the list does not offer leaves the previous entry selected.
    if (index >= 0) cmbFilterType_->setCurrentIndex(index);
}

void TfrmProDeviceEdit::SelectActive(const filter::TTANDUFilterNode* node) {
    // Nodes are matched by address; one that is not listed leaves the selection alone.
    const auto found = std::find(activeList_.begin(), activeList_.end(), node);
    if (found != activeList_.end())
        cmbActiveFilter_->setCurrentIndex(static_cast<int>(found - activeList_.begin()));
}

void TfrmProDeviceEdit::NodeSelected(filter::TTANDUFilterNode* node) {
    // The old value is put back at the end instead of false, so a call made while loading is
    // already on does not lift the guard for its caller.
    const bool wasLoading = loading_;
    loading_ = true;
    cmbActiveFilter_->clear();
    activeList_.clear();
    if (const filter::TTANDUFilterItem* item = fltFilters_->ActiveItem()) {
        for (int index = 0; index < item->Nodes().Count(); ++index)
            activeList_.push_back(item->Nodes().Node(index));
        // The item lists its active node first, so its order shifts with each selection. Sorting
        // by number keeps the entries steady: with node 2 active, the list still reads 1, 2, 3.
        std::stable_sort(activeList_.begin(), activeList_.end(),
                         [](const filter::TTANDUFilterNode* a, const filter::TTANDUFilterNode* b) {
                             return a->NodeNumber() < b->NodeNumber();
                         });
        for (const filter::TTANDUFilterNode* listed : activeList_)
            cmbActiveFilter_->addItem(QString::fromStdString(listed->Label()));
    }
    if (node != nullptr) {
        SelectActive(node);
        SelectType(node->Type());
    } else {
        // With no node selected the list just built is emptied again, and the type falls back to
        // PEQ, the type "Add Filter" creates.
        cmbActiveFilter_->clear();
        activeList_.clear();
        SelectType(filter::kNodePeq);
    }
    ShowNodeFields(node);
    loading_ = wasLoading;
    ShowRemaining();
}

// `changed` is a set of flags, and 0 counts as all of them: with xndGain alone just the gain field
// is refreshed. A null node updates the remaining count and nothing else.
void TfrmProDeviceEdit::NodeChanged(filter::TTANDUFilterNode* node,
                                    filter::TZOLvkNodeData changed) {
    const bool wasLoading = loading_;
    loading_ = true;
    if (node != nullptr) {
        const bool all = changed == 0;
        if (all || (changed & filter::xndType)) {
            // A new type changes which fields apply, and the node's label is read again for its
            // list entry, so both are renewed together with the selection.
            ShowNodeFields(node);
            const auto found = std::find(activeList_.begin(), activeList_.end(), node);
            if (found != activeList_.end())
                cmbActiveFilter_->setItemText(static_cast<int>(found - activeList_.begin()),
                                              QString::fromStdString(node->Label()));
            SelectActive(node);
            SelectType(node->Type());
        }
        if (all || (changed & filter::xndFrequency)) spnFrequency_->SetValue(node->Frequency());
        if (all || (changed & filter::xndGain)) spnGain_->SetValue(node->Gain());
        if (all || (changed & filter::xndBandWidth)) {
            spnBandwidth_->SetValue(node->Bandwidth());
            spnQ_->SetValue(node->Q());
        }
    }
    loading_ = wasLoading;
    ShowRemaining();
}

void TfrmProDeviceEdit::ShowRemaining() {
    lblRemaining_->setText(QString::number(fltFilters_->NodesRemaining()));
}

void TfrmProDeviceEdit::ErrorBox(const QString& text, QWidget* focus) {
    presenter_.showModal(
        {text, QStringLiteral("Error"), shell::BoxStyle::fromFlags(shell::kBoxFlagsError)});
    // Done after the modal box has closed, so the user lands in the field the message is about.
    // Null means that no single field is concerned.
    if (focus != nullptr) focus->setFocus();
}

void TfrmProDeviceEdit::OkClicked() {
    if (table_ == nullptr) return;
    try {
        // The row must hold the controls' values before Post sees it. When a column refuses a
        // value, the error is shown and the dialog stays open for a correction.
        SaveRow();
    } catch (const std::exception& error) {
        ErrorBox(QString::fromStdString(error.what()), nullptr);
        return;
    }
    // Post gives its refusals and the field to focus to ErrorBox; the dialog closes only when it
    // returns true.
    if (DeviceRowPost::Post(*table_, toolBox_, kTypeColumn, cmbType_, edtMake_, edtModel_,
                            [this](const QString& text, QWidget* focus) { ErrorBox(text, focus); }))
        accept();
}

// When the dialog is cancelled this runs twice, from done() and again from the destructor, so a
// repeated call must do no harm.
void TfrmProDeviceEdit::CancelRow() {
    DeviceRowPost::Cancel(table_);
}

void TfrmProDeviceEdit::keyPressEvent(QKeyEvent* event) {
    // QDialog would take Escape as a rejection and the edits would be lost. The key is swallowed
    // here; Cancel and the close button still work.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// QDialog's accept and reject both end here, so one test covers Cancel and the close button. The
// row is dropped before exec returns to the caller.
void TfrmProDeviceEdit::done(int result) {
    if (result != QDialog::Accepted) CancelRow();
    QDialog::done(result);
}

void ShowProDeviceEditor(data::TableCursor& table, data::TableCursor& types, bool add,
                         data::TableCursor* toolBox, shell::MessageBoxPresenter& presenter,
                         QWidget* parent) {
    TfrmProDeviceEdit form(presenter, {}, parent);
    // Set on the last line of the command, so it is true only when Bind ran to its end. Otherwise
    // the dialog is not shown, and the form's destructor cancels a row already begun.
    bool bound = false;
    client::runServerCommand(presenter, [&] {
        form.Bind(table, types, add, toolBox);
        bound = true;
    });
    if (bound) form.exec();
}

}  // namespace dialogs
