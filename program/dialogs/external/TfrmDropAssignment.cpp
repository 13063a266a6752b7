/*
 * Asks which input and output channels of a unit a dropped device belongs to. ShowDropAssignment
 * clears the results, turns away a nil unit, fills the form through SetUnit and copies the choice
 * out only after OK. The channel names are read from the unit once and shared by the right and
 * left lists. An entry's position doubles as its channel number, and the preset, the duplicate
 * test and the results depend on that. SetUnit has to run before the form is shown, because the
 * lists are empty until then.
 */
#include "program/dialogs/external/TfrmDropAssignment.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/shared/NilUnit.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/MessageBoxStyle.h"
#include "program/shell/PictureButton.h"
#include "program/shell/TfrmMessages.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

// Label and list become children of `parent`, which deletes them. With `y` at 66 the caption spans
// 66 to 82 and the list 84 to 108, inside the 120 high group box.
QComboBox* MakeList(QWidget* parent, const char* name, const QString& caption, int y) {
    auto* label = new QLabel(caption, parent);
    label->setGeometry(10, y, 150, 16);
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setEditable(false);
    list->setGeometry(10, y + 18, 180, 24);
    label->setBuddy(list);
    return list;
}

// "<Not Selected>", then each channel's name, or the format with its number when it
// has none.
void Fill(const std::vector<QString>& names, const QString& unnamed, QComboBox* list) {
    list->clear();
    list->addItem(TfrmDropAssignment::kNotSelected);
    for (std::size_t index = 0; index < names.size(); ++index) {
        // The index counts from 0 and channels from 1: an unnamed third input has index 2, reads
        // "Input 3" and stands at position 3.
        list->addItem(names[index].isEmpty() ? unnamed.arg(index + 1) : names[index]);
    }
    list->setCurrentIndex(0);
}

// `get` is the proxy's getter for one channel, so one loop serves inputs and outputs. A failed
// call throws out of check, and no partial list is returned.
template <class Proxy>
std::vector<QString> ChannelNames(const TfrmDropAssignment::Unit& unit, EGroup group,
                                  HRESULT (ITANDUUnitObjProxy::*get)(std::int16_t, Proxy*) const) {
    std::int16_t count = 0;
    check(unit.get_ChannelCount(group, &count));
    std::vector<QString> names;
    // Channels are numbered from 1 up to and including `count`; a count of 0 leaves just "<Not
    // Selected>" in the lists.
    for (std::int16_t n = 1; n <= count; ++n) {
        Proxy channel;
        check((unit.*get)(n, &channel));
        platform::UString name;
        check(channel.get_Name(&name));
        names.push_back(QString::fromStdU16String(name));
    }
    return names;
}

}  // namespace

TfrmDropAssignment::TfrmDropAssignment(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter) {
    setObjectName(QStringLiteral("frmDropAssignment"));
    setWindowTitle(QStringLiteral("Drop Assignment"));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(shell::TfrmMessages::kDialogColour));
    setPalette(colours);
    setAutoFillBackground(true);
    // Children are placed by fixed coordinates without a layout, so the size must not change.
    setFixedSize(420, 180);

    pnlRightChannels_ = new QGroupBox(QStringLiteral(" Right "), this);
    pnlRightChannels_->setObjectName(QStringLiteral("pnlRightChannels"));
    pnlRightChannels_->setGeometry(8, 8, 200, 120);
    cboRightInput_ =
        MakeList(pnlRightChannels_, "cboRightInput", QStringLiteral("Input Channel"), 18);
    cboRightOutput_ =
        MakeList(pnlRightChannels_, "cboRightOutput", QStringLiteral("Output Channel"), 66);

    pnlLeftChannels_ = new QGroupBox(QStringLiteral(" Left "), this);
    pnlLeftChannels_->setObjectName(QStringLiteral("pnlLeftChannels"));
    pnlLeftChannels_->setGeometry(212, 8, 200, 120);
    cboLeftInput_ = MakeList(pnlLeftChannels_, "cboLeftInput", QStringLiteral("Input Channel"), 18);
    cboLeftOutput_ =
        MakeList(pnlLeftChannels_, "cboLeftOutput", QStringLiteral("Output Channel"), 66);

    btnOK_ = new shell::PictureButton(QStringLiteral("OK"), this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    shell::LoadStandardButtonPictures(*btnOK_);
    btnOK_->setGeometry(252, 140, 76, 30);
    btnCancel_ = new shell::PictureButton(QStringLiteral("Cancel"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    shell::LoadStandardButtonPictures(*btnCancel_);
    btnCancel_->setGeometry(336, 140, 76, 30);
    connect(btnOK_, &QPushButton::clicked, this, &TfrmDropAssignment::accept);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Both name lists are read before the first combo box is filled, so a call that throws leaves the
// lists' old contents in place.
void TfrmDropAssignment::SetUnit(const Unit& unit, int group, int channel, bool stereo) {
    pnlLeftChannels_->setVisible(stereo);
    const std::vector<QString> inputs =
        ChannelNames(unit, GRP_LINE_INPUT, &ITANDUUnitObjProxy::get_TANDUInput);
    const std::vector<QString> outputs =
        ChannelNames(unit, GRP_OUTPUT, &ITANDUUnitObjProxy::get_TANDUOutput);
    for (QComboBox* list : {cboRightInput_, cboLeftInput_})
        Fill(inputs, QStringLiteral("Input %1"), list);
    for (QComboBox* list : {cboRightOutput_, cboLeftOutput_})
        Fill(outputs, QStringLiteral("Output %1"), list);
    QComboBox* dropped = group == GRP_OUTPUT       ? cboRightOutput_
                         : group == GRP_LINE_INPUT ? cboRightInput_
                                                   : nullptr;
    // count() includes the "<Not Selected>" entry: with 4 channels it is 5, so 1 to 4 pass and
    // other numbers preset nothing.
    if (dropped != nullptr && channel > 0 && channel < dropped->count())
        dropped->setCurrentIndex(channel);
}

TfrmDropAssignment::Choice TfrmDropAssignment::Chosen() const {
    return {cboRightInput_->currentIndex(), cboRightOutput_->currentIndex(),
            cboLeftInput_->currentIndex(), cboLeftOutput_->currentIndex()};
}

// Position 0 on both sides is no duplicate. For a mono device the hidden left lists stay at 0, so
// neither test can refuse it.
void TfrmDropAssignment::accept() {
    const Choice choice = Chosen();
    QString refusal;
    if (choice.inputRight > 0 && choice.inputRight == choice.inputLeft) {
        refusal = QStringLiteral("Duplicate Input Channels not allowed.");
    } else if (choice.outputRight > 0 && choice.outputRight == choice.outputLeft) {
        refusal = QStringLiteral("Duplicate Output Channels not allowed.");
    }
    if (!refusal.isEmpty()) {
        presenter_.showModal(
            {refusal, QStringLiteral("Error"), shell::BoxStyle::fromFlags(shell::kBoxFlagsError)});
        // Returning without the base accept keeps the dialog open with the choices intact.
        return;
    }
    QDialog::accept();
}

void ShowDropAssignment(const TANDUServeLib::ITANDUUnitObjProxy& unit, int group, int channel,
                        bool stereo, shell::MessageBoxPresenter& presenter, QWidget* parent,
                        int& inputRight, int& outputRight, int& inputLeft, int& outputLeft) {
    inputRight = outputRight = inputLeft = outputLeft = 0;
    if (NilUnit::Refused(unit, presenter)) return;
    TfrmDropAssignment form(presenter, parent);
    // A refused read ends here with all results 0, so a form without its channels is never run.
    if (!client::runServerCommand(presenter, [&] { form.SetUnit(unit, group, channel, stereo); }))
        return;
    if (form.exec() != QDialog::Accepted) return;
    // The lists of a mono device are hidden: only its right pair counts.
    const TfrmDropAssignment::Choice choice = form.Chosen();
    inputRight = choice.inputRight;
    outputRight = choice.outputRight;
    if (stereo) {
        inputLeft = choice.inputLeft;
        outputLeft = choice.outputLeft;
    }
}

}  // namespace dialogs
