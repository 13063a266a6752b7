/*
 * Runs the dialog that edits the filters of one channel, as a plot or as a table, with a row of
 * editors for the active node. ShowFilter makes the form, binds it through SetObject and only then
 * runs it. An edit goes from its handler to the active node; the plot control reports selections
 * and changes back through NodeSelected and NodeChanged, which refill the widgets. The busy_ flag
 * keeps those refills from being taken for edits, and blocked signals do the same for the combo
 * boxes and the table.
 */
#include "program/dialogs/filter/TfrmFilter.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/TbsSpinEdit.h"
#include "program/dialogs/filter/FilterNodeBinding.h"
#include "program/dialogs/filter/FilterTypeMap.h"
#include "program/dialogs/filter/TTANDUFilterControl.h"
#include "program/dialogs/filter/TTANDUFilterItem.h"
#include "program/dialogs/filter/TTANDUFilterNode.h"
#include "program/dialogs/filter/TTANDUFilterNodes.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/MessageBoxStyle.h"
#include "program/shell/PictureButton.h"

namespace filter {

namespace {

constexpr int kAllPass = 1;
constexpr int kHighShelving = 5;
constexpr int kPeq = 6;
constexpr int kCdHorn = 7;
// Butterworth, Bessel and Linkwitz-Riley must keep consecutive numbers: TableText and ShowFields
// test them as the range 8 to 10.
constexpr int kButterworth = 8;
constexpr int kBessel = 9;
constexpr int kLinkwitzRiley = 10;
constexpr int kNotch = 11;

const QString kNilText = QStringLiteral("Mic interface for filter is nil");

// The node a combo box entry or table row stands for.
TTANDUFilterNode* NodeOf(const QVariant& data) {
    // Missing data, such as the current entry of an empty combo box, gives null, so callers test
    // for that.
    return static_cast<TTANDUFilterNode*>(data.value<void*>());
}

// The pointer is stored as void* so that findData can look a node up by its address; NodeOf must
// read it back as the same type.
QVariant DataOf(const TTANDUFilterNode* node) {
    return QVariant::fromValue(static_cast<void*>(const_cast<TTANDUFilterNode*>(node)));
}

// A value that is not in the list gives index -1 and leaves the box without a selection. A
// microphone's type list has no entry 8, for example.
void SelectByData(QComboBox& box, int value) {
    const QSignalBlocker block(box);
    box.setCurrentIndex(box.findData(value));
}

// The limits are set before the form assigns OnChange, so setting them reaches no handler.
controls::TbsSpinEdit* NewSpinEdit(QWidget* parent, const QString& name, double min, double max,
                                   int decimals, double increment) {
    auto* edit = new controls::TbsSpinEdit(parent);
    edit->setObjectName(name);
    edit->SetMinValue(min);
    edit->SetMaxValue(max);
    edit->SetPrecision(decimals);
    edit->SetIncrement(increment);
    edit->setFixedWidth(80);
    return edit;
}

QLabel* NewLabel(QWidget* parent, const QString& name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

controls::ImageToggleButton* NewToggle(QWidget* parent, const QString& name,
                                       const QString& caption) {
    auto* button = new controls::ImageToggleButton(caption, parent);
    button->setObjectName(name);
    button->SetToggle(true);
    return button;
}

}  // namespace

// Widgets get their ranges and first values before any handler is connected, so building the form
// triggers no edits. The event filter comes last because it is installed on the children that
// exist by then.
TfrmFilter::TfrmFilter(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent), presenter_(presenter) {
    setObjectName(QStringLiteral("frmFilter"));

    lblFilter_ = NewLabel(this, QStringLiteral("lblFilter"), QStringLiteral("Active Filter"));
    cbxFilter_ = new QComboBox(this);
    cbxFilter_->setObjectName(QStringLiteral("cbxFilter"));
    {
        // Wide enough for the longest node name from the start, so that the row keeps its
        // places whatever nodes come.
        const QFontMetrics metrics(cbxFilter_->font());
        int widest = 0;
        for (int type = 1; type <= 11; ++type)
            widest = std::max(widest, metrics.horizontalAdvance(
                                          QString::fromStdString(NodeLabel(type, 88))));
        QStyleOptionComboBox option;
        option.initFrom(cbxFilter_);
        // The style adds its own frame and arrow to the text size, so the minimum width suits
        // whichever style is in use.
        const QSize wanted = cbxFilter_->style()->sizeFromContents(
            QStyle::CT_ComboBox, &option, QSize(widest + 4, metrics.height()), cbxFilter_);
        cbxFilter_->setMinimumWidth(wanted.width());
    }
    lblType_ = NewLabel(this, QStringLiteral("lblType"), QStringLiteral("Type"));
    cbxType_ = new QComboBox(this);
    cbxType_->setObjectName(QStringLiteral("cbxType"));
    lblFreq_ = NewLabel(this, QStringLiteral("lblFreq"), QStringLiteral("Frequency"));
    nedtFreq_ = NewSpinEdit(this, QStringLiteral("nedtFreq"), 20, 20000, 2, 1);
    lblGain_ = NewLabel(this, QStringLiteral("lblGain"), QStringLiteral("Gain"));
    nedtGain_ = NewSpinEdit(this, QStringLiteral("nedtGain"), -15, 15, 0, 1);
    // Stands in for nedtGain_ when the node is a notch, whose gain is fixed. The value -80 lies
    // outside the -15 to 15 of the spin edit, and TableText prints the same figure.
    edtGain_ = new QLineEdit(QStringLiteral("-80"), this);
    edtGain_->setObjectName(QStringLiteral("edtGain"));
    edtGain_->setReadOnly(true);
    edtGain_->setFixedWidth(80);
    cmbSlope_ = new QComboBox(this);
    cmbSlope_->setObjectName(QStringLiteral("cmbSlope"));
    lblQ_ = NewLabel(this, QStringLiteral("lblQ"), QStringLiteral("Q"));
    nedtQ_ = NewSpinEdit(this, QStringLiteral("nedtQ"), 0.18, 28.85, 2, 0.2);
    cmbHighLowPass_ = new QComboBox(this);
    cmbHighLowPass_->setObjectName(QStringLiteral("cmbHighLowPass"));
    lblBandwidth_ = NewLabel(this, QStringLiteral("lblBandwidth"), QStringLiteral("Bandwidth"));
    nedtBandwidth_ = NewSpinEdit(this, QStringLiteral("nedtBandwidth"), 0.05, 5, 2, 0.01);
    lblBypass_ = NewLabel(this, QStringLiteral("lblBypass"), QStringLiteral("Bypass"));
    btnBypass_ = NewToggle(this, QStringLiteral("btnBypass"), QString());
    btnBypass_->SetPictures(160, 159);

    auto* header = new QHBoxLayout;
    // Alternative editors such as nedtGain_, edtGain_ and cmbSlope_ sit side by side. ShowFields
    // hides those that do not apply, and hidden widgets take no room in the layout.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             lblFilter_, cbxFilter_, lblType_, cbxType_, lblFreq_, nedtFreq_, lblGain_, nedtGain_,
             edtGain_, cmbSlope_, lblQ_, nedtQ_, cmbHighLowPass_, lblBandwidth_, nedtBandwidth_,
             lblBypass_, btnBypass_})
        header->addWidget(widget);
    header->addStretch(1);

    pnlFilter_ = new QWidget(this);
    pnlFilter_->setObjectName(QStringLiteral("pnlFilter"));
    filterPlot_ = new TTANDUFilterControl(pnlFilter_, &presenter_);
    filterPlot_->setObjectName(QStringLiteral("FilterPlot"));
    filterPlot_->SetdBMin(-18);
    filterPlot_->SetdBMax(18);
    filterPlot_->SetFreqMin(20);
    filterPlot_->SetFreqMax(20000);
    filterPlot_->SetNodeFreqMin(20);
    filterPlot_->SetNodeFreqMax(20000);
    filterPlot_->SetNodeRadius(5);
    filterPlot_->SetPlotRatio(4);
    // 0 means no limit. Setup puts the real limits in once the type of the channel is known.
    filterPlot_->SetMaxFilters(0);
    filterPlot_->SetMaxNodes(0);
    QFont plotFont(QStringLiteral("Tahoma"));
    filterPlot_->setFont(plotFont);
    // The axes' captions keep the plot's font; the margins grow to hold them.
    const QMargins room = filterPlot_->LabelMargins();
    // LabelMargins is read after setFont because the captions are drawn in that font. The fixed
    // figures are lower bounds: a needed left margin of 28 still gives 35, while 41 gives 41.
    filterPlot_->SetMargins(std::max(35, room.left()), 10, std::max(35, room.right()),
                            std::max(32, room.bottom()));
    filterPlot_->setMinimumSize(600, 320);
    lvTable_ = new QTreeWidget(pnlFilter_);
    lvTable_->setObjectName(QStringLiteral("lvTable"));
    lvTable_->setRootIsDecorated(false);
    lvTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    lvTable_->setHeaderLabels({QStringLiteral("Active Node"), QStringLiteral("Type"),
                               QStringLiteral("Frequency"), QStringLiteral("Gain / Slope"),
                               QStringLiteral("Q / High-Low"), QStringLiteral("Bypass")});
    lvTable_->hide();
    auto* panel = new QGridLayout(pnlFilter_);
    panel->setContentsMargins(0, 0, 0, 0);
    // Plot and table share one grid cell, so the table covers the plot when shown and the view is
    // switched by showing or hiding the table alone.
    panel->addWidget(filterPlot_, 0, 0);
    panel->addWidget(lvTable_, 0, 0);
    lvTable_->raise();

    btnPhase_ = NewToggle(this, QStringLiteral("btnPhase"), QStringLiteral("Phase"));
    btnPhase_->SetPictures(157, 181);
    btnBypassAll_ = NewToggle(this, QStringLiteral("btnBypassAll"), QStringLiteral("Bypass All"));
    btnTableView_ = NewToggle(this, QStringLiteral("btnTableView"), QStringLiteral("Table View"));
    auto* add = new QPushButton(QStringLiteral("Add Filter"), this);
    add->setObjectName(QStringLiteral("btnAdd"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter is meant to
    // close this form, not to press a button.
    add->setAutoDefault(false);
    btnAdd_ = add;
    auto* remove = new QPushButton(QStringLiteral("Remove Filter"), this);
    remove->setObjectName(QStringLiteral("btnRemove"));
    remove->setAutoDefault(false);
    btnRemove_ = remove;
    auto* close = new shell::PictureButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setAutoDefault(false);
    shell::LoadButtonPictures(*close, 170, 165);
    btnClose_ = close;
    auto* remaining =
        NewLabel(this, QStringLiteral("lblRemaining"), QStringLiteral("Filters Remaining"));
    lblNodesRemaining_ = NewLabel(this, QStringLiteral("lblNodesRemaining"), QStringLiteral("0"));
    QFont bold = lblNodesRemaining_->font();
    bold.setBold(true);
    lblNodesRemaining_->setFont(bold);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnPhase_);
    bottom->addWidget(btnBypassAll_);
    bottom->addWidget(btnTableView_);
    bottom->addStretch(1);
    bottom->addWidget(remaining);
    bottom->addWidget(lblNodesRemaining_);
    bottom->addStretch(1);
    bottom->addWidget(btnAdd_);
    bottom->addWidget(btnRemove_);
    bottom->addWidget(btnClose_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(pnlFilter_, 1);
    layout->addLayout(bottom);

    connect(filterPlot_, &TTANDUFilterControl::OnNodeSelect, this, &TfrmFilter::NodeSelected);
    connect(filterPlot_, &TTANDUFilterControl::OnNodeChange, this, &TfrmFilter::NodeChanged);
    // The activated signal comes from a choice by the user and not from setCurrentIndex, so
    // refilling a box does not come back as an edit.
    connect(cbxFilter_, &QComboBox::activated, this, [this] { FilterChosen(); });
    connect(cbxType_, &QComboBox::activated, this, [this] { TypeChosen(); });
    connect(cmbSlope_, &QComboBox::activated, this, [this] { SlopeChosen(); });
    connect(cmbHighLowPass_, &QComboBox::activated, this, [this] { HighLowChosen(); });
    // These callbacks have no such distinction to rely on, so their handlers go through
    // EditableNode, which gives null while the form fills the fields.
    nedtFreq_->OnChange = [this] { FrequencyChanged(); };
    nedtGain_->OnChange = [this] { GainChanged(); };
    nedtQ_->OnChange = [this] { QChanged(); };
    nedtBandwidth_->OnChange = [this] { BandwidthChanged(); };
    btnBypass_->OnClick = [this] { BypassClicked(); };
    btnBypassAll_->OnClick = [this] { BypassAllClicked(); };
    btnPhase_->OnClick = [this] { PhaseClicked(); };
    btnTableView_->OnClick = [this] { TableViewClicked(); };
    connect(add, &QPushButton::clicked, this, [this] { AddClicked(); });
    connect(remove, &QPushButton::clicked, this, [this] { RemoveClicked(); });
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
    // This signal also follows selections made by code, which is why the table methods block it
    // while they work.
    connect(lvTable_, &QTreeWidget::itemSelectionChanged, this, [this] { TableRowSelected(); });
    // The form sees Enter and Escape before its controls.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

TfrmFilter::~TfrmFilter() = default;

QString TfrmFilter::TypeName(int type) {
    static const char* const names[] = {
        "All-Pass", "Low-Pass",    "High-Pass", "Low-Shelving",   "High-Shelving", "PEQ",
        "CD-Horn",  "Butterworth", "Bessel",    "Linkwitz-Riley", "Notch"};
    // Types count from 1 and the array from 0, so type 6 reads names[5], PEQ. Other numbers give
    // an empty text.
    if (type < 1 || type > 11) return {};
    return QString::fromLatin1(names[type - 1]);
}

// Returns the five table columns after the label, joined by commas; the callers split them again,
// so no part may contain a comma. The asprintf formatting always uses a decimal point, whatever
// the locale. A PEQ at 1000 Hz with gain 3, Q 1.41 and bandwidth 1 gives
// PEQ,1000.00,3.00,1.41/1.00,Off.
QString TfrmFilter::TableText(const TTANDUFilterNode& node) {
    const int type = node.Type();
    const QString name = TypeName(type);
    const QString bypass = node.Bypass() ? QStringLiteral("On") : QStringLiteral("Off");
    const double frequency = node.Frequency();
    // Crossovers put the slope in the gain column and the pass direction in the Q column. A
    // HighLow other than 2 or 3 leaves that column empty.
    if (type >= kButterworth && type <= kLinkwitzRiley) {
        const QString highLow = node.HighLow() == 2   ? QStringLiteral("Lowpass")
                                : node.HighLow() == 3 ? QStringLiteral("Highpass")
                                                      : QString();
        return QString::asprintf("%s,%.2f,%d,%s,%s", qPrintable(name), frequency, node.Slope(),
                                 qPrintable(highLow), qPrintable(bypass));
    }
    if (type == kPeq || type == kNotch) {
        const double gain = type == kNotch ? -80.0 : static_cast<double>(node.Gain());
        return QString::asprintf("%s,%.2f,%.2f,%.2f/%.2f,%s", qPrintable(name), frequency, gain,
                                 static_cast<double>(node.Q()),
                                 static_cast<double>(node.Bandwidth()), qPrintable(bypass));
    }
    // Types 4 and 5, the shelving filters, have a gain but no Q, so dashes keep the column count
    // at five. The types that fall through to the last return have neither.
    if (type == 4 || type == kHighShelving) {
        return QString::asprintf("%s,%.2f,%.2f,-----,%s", qPrintable(name), frequency,
                                 static_cast<double>(node.Gain()), qPrintable(bypass));
    }
    return QString::asprintf("%s,%.2f,-----,-----,%s", qPrintable(name), frequency,
                             qPrintable(bypass));
}

// Returns false only for a null interface, after a message. Failed server calls in Setup and
// ApplyBypassAllState are not handled here, so the caller has to run this inside a server command,
// as ShowFilter does.
bool TfrmFilter::SetObject(const Object& intf, const QString& channelName, int unitType) {
    if (!intf) {
        constexpr int kErrorFlags = 16;
        presenter_.showModal(shell::MessageBoxRequest{kNilText, QStringLiteral("Error"),
                                                      shell::BoxStyle::fromFlags(kErrorFlags)});
        return false;
    }
    // Stored before Setup, which reads both. NodeChanged needs intf_ as well and can already be
    // called while Setup activates the item.
    intf_ = intf;
    unitType_ = unitType;
    setWindowTitle(QStringLiteral("%1 Filter").arg(channelName));
    Setup();
    // The nodes take their values from the unit's events after binding; the bypass state
    // is read from the unit now.
    ApplyBypassAllState(true);
    return true;
}

// Fits the form to the unit and the channel type, then adds the one filter item. The limits must
// be in place before the item is added, because nodes for existing server filters are counted
// against the node limit.
void TfrmFilter::Setup() {
    using namespace TANDUServeLib;
    const int freqMax = unitType_ == kQ47UnitType ? 15000 : 20000;
    filterPlot_->SetFreqMax(freqMax);
    filterPlot_->SetNodeFreqMax(freqMax);
    // One form shows one channel: with the limit at 1 a second item is refused and comes back as
    // null.
    filterPlot_->SetMaxFilters(1);

    eObjectType type{};
    client::check(ITANDUBaseObjProxy(intf_).get_TypeID(&type));
    typeId_ = static_cast<int>(type);
    struct Entry {
        const char* name;
        int type;
    };
    std::vector<Entry> types;
    {
        const QSignalBlocker block(cbxType_);
        cbxType_->clear();
        cmbHighLowPass_->clear();
        // A microphone gets at most three nodes and no shelving or CD horn. Its high/low box stays
        // empty and disabled, as no type offered here uses it.
        if (typeId_ == kMicTypeId) {
            filterPlot_->SetMaxNodes(3);
            types = {{"All Pass", 1}, {"High Pass", 3}, {"Low Pass", 2}, {"Notch", 11}, {"PEQ", 6}};
            cmbHighLowPass_->setEnabled(false);
        } else if (typeId_ == kProcBlockTypeId) {
            filterPlot_->SetMaxNodes(4);
            types = {{"All Pass", 1}, {"CD Horn", 7},      {"High Pass", 3}, {"High Shelving", 5},
                     {"Low Pass", 2}, {"Low Shelving", 4}, {"Notch", 11},    {"PEQ", 6}};
            cmbHighLowPass_->addItem(QStringLiteral("Low Pass"), 2);
            cmbHighLowPass_->addItem(QStringLiteral("High Pass"), 3);
            cmbHighLowPass_->setCurrentIndex(0);
        }
        for (const Entry& entry : types)
            cbxType_->addItem(QString::fromLatin1(entry.name), entry.type);
        // For any other channel type the list is empty, findData gives -1 and nothing is selected.
        cbxType_->setCurrentIndex(cbxType_->findData(kPeq));
    }

    TTANDUFilterItem* item = filterPlot_->AddFilterItem(intf_, typeId_, QColor(0, 128, 0));
    // Activating the item is what brings in the first selection, so the handlers connected in the
    // constructor fill the form from here.
    if (item != nullptr) item->Activate();
    // An item without nodes raises nothing: the form shows it empty.
    if (filterPlot_->ActiveNode() == nullptr) NodeSelected(nullptr);
    lblNodesRemaining_->setText(QString::number(filterPlot_->NodesRemaining()));
}

// Shows the editors that suit a type and hides the rest. PEQ has gain, Q and bandwidth; notch has
// the fixed gain with Q and bandwidth; shelving has gain alone; crossovers have slope and
// high/low. The other types keep just frequency and bypass. A microphone never shows the shelving
// or crossover editors.
void TfrmFilter::ShowFields(int type) {
    // The old value is put back at the end instead of false, because NodeChanged calls this while
    // it is busy itself and still has fields to fill.
    const bool wasBusy = busy_;
    busy_ = true;
    const bool mic = typeId_ == kMicTypeId;
    bool gain = false, fixedGain = false, slope = false, q = false, highLow = false;
    if (type == kPeq) {
        gain = q = true;
    } else if (type == kNotch) {
        fixedGain = q = true;
    } else if (!mic && (type == 4 || type == kHighShelving)) {
        gain = true;
    } else if (!mic && type >= kButterworth && type <= kLinkwitzRiley) {
        slope = highLow = true;
    }
    // Shown explicitly each time, since NodeSelected hides them when there is no node.
    lblFreq_->show();
    nedtFreq_->show();
    lblBypass_->show();
    btnBypass_->show();
    // One label serves both the gain and the slope editor, and lblQ_ below likewise serves Q and
    // high/low.
    lblGain_->setText(slope ? QStringLiteral("Slope") : QStringLiteral("Gain"));
    lblGain_->setVisible(gain || fixedGain || slope);
    nedtGain_->setVisible(gain);
    edtGain_->setVisible(fixedGain);
    cmbSlope_->setVisible(slope);
    lblQ_->setText(highLow ? QStringLiteral("High/Low") : QStringLiteral("Q"));
    lblQ_->setVisible(q || highLow);
    nedtQ_->setVisible(q);
    cmbHighLowPass_->setVisible(highLow);
    lblBandwidth_->setVisible(q);
    nedtBandwidth_->setVisible(q);
    // The list is rebuilt because Linkwitz-Riley offers 12 and 24 dB but not 18. This loses the
    // selection, so the node's slope has to be selected after this call, as NodeChanged does.
    if (slope) {
        const QSignalBlocker block(cmbSlope_);
        cmbSlope_->clear();
        cmbSlope_->addItem(QStringLiteral("12 dB"), 12);
        if (type != kLinkwitzRiley) cmbSlope_->addItem(QStringLiteral("18 dB"), 18);
        cmbSlope_->addItem(QStringLiteral("24 dB"), 24);
    }
    // A CD horn is limited to 500 to 5000 Hz. The limits are set back for other types, or the
    // narrow range would stay after a change from CD horn to PEQ. New limits may alter the shown
    // value, which busy_ keeps from reaching the node.
    if (!mic) {
        nedtFreq_->SetMinValue(type == kCdHorn ? 500 : 20);
        nedtFreq_->SetMaxValue(type == kCdHorn ? 5000 : 20000);
    }
    busy_ = wasBusy;
}

void TfrmFilter::ShowTypeOf(const TTANDUFilterNode& node) {
    SelectByData(*cbxType_, node.Type());
}

// A node that is not listed, or null, leaves the box without a selection.
void TfrmFilter::SelectNodeEntry(const TTANDUFilterNode* node) {
    const QSignalBlocker block(cbxFilter_);
    cbxFilter_->setCurrentIndex(cbxFilter_->findData(DataOf(node)));
}

// Rebuilds the node list and lays out the row for the new active node; a null node means that
// there is none. The values in the fields are not set here but by the NodeChanged that follows a
// selection.
void TfrmFilter::NodeSelected(TTANDUFilterNode* node) {
    TTANDUFilterItem* item = filterPlot_->ActiveItem();
    {
        const QSignalBlocker block(cbxFilter_);
        cbxFilter_->clear();
        if (item != nullptr) {
            std::vector<TTANDUFilterNode*> nodes;
            for (int i = 0; i < item->Nodes().Count(); ++i) nodes.push_back(item->Nodes().Node(i));
            // The item keeps its active node first, so its own order shifts with each selection.
            // Sorting by node number keeps the entries of the box in place.
            std::stable_sort(nodes.begin(), nodes.end(),
                             [](auto* a, auto* b) { return a->NodeNumber() < b->NodeNumber(); });
            for (TTANDUFilterNode* each : nodes)
                cbxFilter_->addItem(QString::fromStdString(each->Label()), DataOf(each));
        }
    }
    const bool any = node != nullptr;
    lblFilter_->setEnabled(any);
    cbxFilter_->setEnabled(any);
    lblType_->setEnabled(any);
    cbxType_->setEnabled(any);
    if (any) {
        SelectNodeEntry(node);
        ShowTypeOf(*node);
        ShowFields(node->Type());
    } else {
        // Without a node the disabled type box shows PEQ, the type that AddClicked would create,
        // and the value editors disappear.
        SelectByData(*cbxType_, kPeq);
        for (QWidget* widget : std::initializer_list<QWidget*>{
                 lblFreq_, nedtFreq_, lblQ_, nedtQ_, lblBandwidth_, nedtBandwidth_, lblGain_,
                 nedtGain_, edtGain_, cmbSlope_, cmbHighLowPass_, lblBypass_, btnBypass_})
            widget->hide();
    }
    lblNodesRemaining_->setText(QString::number(filterPlot_->NodesRemaining()));
}

// Copies the changed fields of the node into the editors. The mask 0 stands for everything, and 6
// (2 + 4) refreshes frequency and gain only. The table, the remaining count and the notice to the
// server are handled on each call, even for a null node.
void TfrmFilter::NodeChanged(TTANDUFilterNode* node, TZOLvkNodeData changed) {
    const bool wasBusy = busy_;
    busy_ = true;
    const bool all = changed == 0;
    if (node != nullptr) {
        if (all || (changed & xndType) != 0) {
            // Comes before the values, because it sets the frequency limits and rebuilds the slope
            // list from which the node's slope is selected further down.
            ShowFields(node->Type());
            const int index = cbxFilter_->findData(DataOf(node));
            if (index >= 0) cbxFilter_->setItemText(index, QString::fromStdString(node->Label()));
            SelectNodeEntry(node);
            ShowTypeOf(*node);
        }
        if (all || (changed & xndFrequency) != 0) nedtFreq_->SetValue(node->Frequency());
        if (all || (changed & xndGain) != 0) {
            // GainChanged tests this flag on its own, ahead of busy_.
            busyGain_ = true;
            nedtGain_->SetValue(node->Gain());
            busyGain_ = false;
        }
        if (all || (changed & xndSlope) != 0) SelectByData(*cmbSlope_, node->Slope());
        if (all || (changed & xndBypass) != 0) btnBypass_->SetDown(node->Bypass());
        // There is no separate flag for Q: it is refreshed together with the bandwidth.
        if (all || (changed & xndBandWidth) != 0) {
            nedtBandwidth_->SetValue(node->Bandwidth());
            nedtQ_->SetValue(node->Q());
        }
        if (all || (changed & xndHighLow) != 0) SelectByData(*cmbHighLowPass_, node->HighLow());
    }
    if (tableShown_) {
        // A new type or a full change may concern other rows, so the table is rebuilt. Not while a
        // row click is being handled, though: that would delete the clicked row under the running
        // handler, so only the active row is rewritten.
        if ((all || (changed & xndType) != 0) && !tableSelect_)
            RebuildTable();
        else
            RewriteActiveRow();
    }
    lblNodesRemaining_->setText(QString::number(filterPlot_->NodesRemaining()));
    // Still under busy_, so a change callback that arrives during the call is not taken for an
    // edit.
    client::runServerCommand(presenter_, [this] {
        client::check(
            TANDUServeLib::ITANDUBaseObjProxy(intf_).FireDataChanged(TANDUServeLib::PRP_FILTER));
    });
    busy_ = wasBusy;
}

// Derives the Bypass All button from the nodes: it is down when there is at least one node and
// each one is bypassed. With fromUnit the state is read from the server, which needs a surrounding
// server command; without it the nodes' own values are used and no bypass state is read from the
// server.
void TfrmFilter::ApplyBypassAllState(bool fromUnit) {
    TTANDUFilterItem* item = filterPlot_->ActiveItem();
    int count = 0;
    // Starts as true for the running AND below, so an item without nodes would count as bypassed;
    // the test on count rules that out.
    bool everyBypassed = true;
    if (item != nullptr) {
        count = item->Nodes().Count();
        for (int i = 0; i < count; ++i) {
            bool bypass = item->Nodes().Node(i)->Bypass();
            FilterNodeBinding& binding = *item->Nodes().Entry(i).binding;
            // A node without a bound filter falls back to its own value.
            if (fromUnit && binding.IsBound()) {
                TANDUServeLib::EOnOffToggle value = TANDUServeLib::TGL_OFF;
                client::check(binding.Filter().get_Bypass(&value));
                bypass = value == TANDUServeLib::TGL_ON;
            }
            everyBypassed = everyBypassed && bypass;
        }
    }
    // When all are bypassed, the single bypass button is disabled because the common one governs.
    // With a mix, such as on and off, only the buttons change and the plot's setting is left
    // alone. With no nodes the plot's setting is turned off too.
    if (count > 0 && everyBypassed) {
        btnBypassAll_->SetDown(true);
        btnBypass_->setEnabled(false);
        lblBypass_->setEnabled(false);
        filterPlot_->BypassAll(true);
    } else {
        btnBypassAll_->SetDown(false);
        btnBypass_->setEnabled(true);
        lblBypass_->setEnabled(true);
        if (count == 0) filterPlot_->BypassAll(false);
    }
}

// Rows follow the order of the item, active node first. Signals are blocked because clearing and
// selecting would otherwise call TableRowSelected. Without an active item the table stays empty.
void TfrmFilter::RebuildTable() {
    const QSignalBlocker block(lvTable_);
    lvTable_->clear();
    TTANDUFilterItem* item = filterPlot_->ActiveItem();
    if (item == nullptr) return;
    for (int i = 0; i < item->Nodes().Count(); ++i) {
        TTANDUFilterNode* node = item->Nodes().Node(i);
        auto* row = new QTreeWidgetItem(lvTable_);
        row->setText(0, QString::fromStdString(node->Label()));
        // The node pointer travels with the row, so a click or a rewrite can find its node without
        // relying on the text.
        row->setData(0, Qt::UserRole, DataOf(node));
        const QStringList columns = TableText(*node).split(QLatin1Char(','));
        // Column 0 holds the label, so the first part of the text goes to column 1.
        for (int c = 0; c < columns.size(); ++c) row->setText(c + 1, columns[c]);
    }
    SelectActiveRow();
}

// Updates the texts in place, so the rows, the selection and the scroll position stay. Does
// nothing if the active node has no row.
void TfrmFilter::RewriteActiveRow() {
    TTANDUFilterNode* active = filterPlot_->ActiveNode();
    if (active == nullptr) return;
    const QSignalBlocker block(lvTable_);
    for (int i = 0; i < lvTable_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lvTable_->topLevelItem(i);
        if (NodeOf(row->data(0, Qt::UserRole)) != active) continue;
        row->setText(0, QString::fromStdString(active->Label()));
        const QStringList columns = TableText(*active).split(QLatin1Char(','));
        for (int c = 0; c < columns.size(); ++c) row->setText(c + 1, columns[c]);
    }
}

// Looks the row up by its label, not by the stored pointer. Signals are blocked so that marking
// the row does not activate the node again.
void TfrmFilter::SelectActiveRow() {
    TTANDUFilterNode* active = filterPlot_->ActiveNode();
    if (active == nullptr) return;
    const QSignalBlocker block(lvTable_);
    const QString label = QString::fromStdString(active->Label());
    for (int i = 0; i < lvTable_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lvTable_->topLevelItem(i);
        if (row->text(0) == label) lvTable_->setCurrentItem(row);
    }
}

// Gate for the edit handlers: null while the form is filling its own fields or when no node is
// active, and a handler then does nothing.
TTANDUFilterNode* TfrmFilter::EditableNode() const {
    if (busy_) return nullptr;
    return filterPlot_->ActiveNode();
}

// Takes the node from the chosen entry rather than from EditableNode, since it is not the active
// one yet. Activating it raises the events that refill the row.
void TfrmFilter::FilterChosen() {
    TTANDUFilterItem* item = filterPlot_->ActiveItem();
    TTANDUFilterNode* node = NodeOf(cbxFilter_->currentData());
    if (item == nullptr || node == nullptr) return;
    item->Nodes().SetActiveNode(node);
}

void TfrmFilter::TypeChosen() {
    TTANDUFilterNode* node = EditableNode();
    if (node == nullptr) return;
    // The number comes from the entry's data because the list is alphabetical: in the microphone
    // list High Pass is at index 1 but has type 3.
    const int type = cbxType_->currentData().toInt();
    // Done before SetType, so the editors of the new type are already laid out when the node takes
    // it.
    ShowFields(type);
    node->SetType(type);
}

void TfrmFilter::FrequencyChanged() {
    if (TTANDUFilterNode* node = EditableNode())
        node->SetFrequency(static_cast<float>(nedtFreq_->Value()));
}

void TfrmFilter::GainChanged() {
    // Keeps a gain that NodeChanged has just put in the field from being written back to the node.
    if (busyGain_) return;
    if (TTANDUFilterNode* node = EditableNode())
        node->SetGain(static_cast<float>(nedtGain_->Value()));
}

// Passes on Q alone. The bandwidth field follows through NodeChanged, which refreshes both
// together; BandwidthChanged works the same way round.
void TfrmFilter::QChanged() {
    if (TTANDUFilterNode* node = EditableNode()) node->SetQ(static_cast<float>(nedtQ_->Value()));
}

void TfrmFilter::BandwidthChanged() {
    if (TTANDUFilterNode* node = EditableNode())
        node->SetBandwidth(static_cast<float>(nedtBandwidth_->Value()));
}

void TfrmFilter::SlopeChosen() {
    if (TTANDUFilterNode* node = EditableNode()) node->SetSlope(cmbSlope_->currentData().toInt());
}

void TfrmFilter::HighLowChosen() {
    if (TTANDUFilterNode* node = EditableNode())
        node->SetHighLow(cmbHighLowPass_->currentData().toInt());
}

void TfrmFilter::BypassClicked() {
    TTANDUFilterNode* node = EditableNode();
    if (node == nullptr) return;
    // Writes only on a real difference, so a button that merely matches the node causes no server
    // traffic.
    if (btnBypass_->Down() != node->Bypass()) node->SetBypass(btnBypass_->Down());
}

// While all are bypassed the single bypass button is disabled. The table is rebuilt as a whole
// because the bypass column can change in each row, and NodeChanged rewrites just the active one.
void TfrmFilter::BypassAllClicked() {
    if (busy_) return;
    filterPlot_->BypassAll(btnBypassAll_->Down());
    btnBypass_->setEnabled(!btnBypassAll_->Down());
    lblBypass_->setEnabled(!btnBypassAll_->Down());
    if (tableShown_) RebuildTable();
}

void TfrmFilter::PhaseClicked() {
    if (!btnPhase_->Down()) {
        filterPlot_->SetShowPhase(false);
    } else if (!filterPlot_->SetShowPhase(true)) {
        btnPhase_->SetDown(false);
    }
}

// A hidden table is not kept up to date by NodeChanged, so it is filled afresh each time it is
// shown.
void TfrmFilter::TableViewClicked() {
    tableShown_ = btnTableView_->Down();
    if (tableShown_) {
        lvTable_->show();
        lvTable_->raise();
        RebuildTable();
    } else {
        lvTable_->hide();
    }
}

// New nodes start as PEQ, a type that both channel types offer; the user changes it afterwards in
// the type box.
void TfrmFilter::AddClicked() {
    if (busy_ || filterPlot_->ActiveItem() == nullptr) return;
    filterPlot_->AddNode(kPeq);
}

void TfrmFilter::RemoveClicked() {
    if (EditableNode() == nullptr) return;
    filterPlot_->DeleteActiveNode();
    // Removing a node can change the common state: with one node bypassed and one not, removing
    // the second leaves only bypassed ones and the button goes down.
    ApplyBypassAllState(false);
}

void TfrmFilter::TableRowSelected() {
    QTreeWidgetItem* row = lvTable_->currentItem();
    TTANDUFilterItem* item = filterPlot_->ActiveItem();
    if (row == nullptr || item == nullptr) return;
    TTANDUFilterNode* node = NodeOf(row->data(0, Qt::UserRole));
    // The row of the active node needs no work, and going on would only set tableSelect_ for
    // nothing.
    if (node == nullptr || node == filterPlot_->ActiveNode()) return;
    // Set around the activation because it leads back into NodeChanged, which must not rebuild the
    // table while this row is in use.
    tableSelect_ = true;
    item->Nodes().SetActiveNode(node);
    tableSelect_ = false;
}

// Sees the keys of the child widgets before they do. Returning true swallows the key, so a spin
// edit or button does not act on it as well.
bool TfrmFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            // A value typed but not yet taken reaches the unit before the form goes.
            if (key != Qt::Key_Escape && focusWidget() != nullptr) focusWidget()->clearFocus();
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Covers the case where the form itself has the focus, since the event filter is installed on its
// children only.
void TfrmFilter::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Shows one filter form at a time and returns when it is closed. A call made while it is open
// brings that form to the front and ignores the new arguments.
void ShowFilter(const TfrmFilter::Object& intf, const QString& channelName, int unitType,
                shell::MessageBoxPresenter& presenter, QWidget* parent) {
    // The form lives on the stack; QPointer turns null when it is destroyed, so the next call
    // finds no stale pointer.
    static QPointer<TfrmFilter> shown;
    if (shown) {
        shown->activateWindow();
        return;
    }
    if (!intf) {
        constexpr int kErrorFlags = 16;
        presenter.showModal(shell::MessageBoxRequest{kNilText, QStringLiteral("Error"),
                                                     shell::BoxStyle::fromFlags(kErrorFlags)});
        return;
    }
    TfrmFilter form(presenter, parent);
    // Set before the server is called, so a further call arriving during binding finds this form
    // and makes no second one.
    shown = &form;
    // Two things can stop the form: a failed server command, or SetObject returning false. In both
    // cases it is destroyed without being shown.
    bool bound = false;
    if (!client::runServerCommand(presenter,
                                  [&] { bound = form.SetObject(intf, channelName, unitType); }) ||
        !bound)
        return;
    form.exec();
}

}  // namespace filter
