/*
 * Runs a unit's system checks and shows each result as a coloured light with a text. SetUnit picks
 * the plan for the unit's type, which gives the rows' labels and visibility and the mask of checks
 * to run. StartClicked sends that mask and returns at once; results then come one by one through
 * the AsyncSysResult signal, and SysResult clears their bits in outstanding_. Tick watches that
 * mask and ends the run when it reaches zero or the time runs out.
 */
#include "program/dialogs/admin/TfrmSystemDiags.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/controls/LedRectangle.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/PictureButton.h"
#include "program/shell/TfrmMessages.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

const QColor kPassedColour(0, 255, 0);
const QColor kFailedColour(255, 0, 0);

}  // namespace

// Starts from a plan for type 0 so that the rows have labels before a unit is known; SetUnit
// replaces it.
TfrmSystemDiags::TfrmSystemDiags(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter),
      plan_(SystemCheckPlan::ForUnit(0, false)),
      timer_([this] { Tick(); }) {
    setObjectName(QStringLiteral("frmSystemDiags"));
    setWindowTitle(QStringLiteral("System Checks"));
    setProperty("helpContext", kHelpContext);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(shell::TfrmMessages::kDialogColour));
    setPalette(colours);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    auto* rows = new QGridLayout;
    for (int row = 0; row < SystemCheckPlan::kRows; ++row) {
        const auto at = static_cast<std::size_t>(row);
        labels_[at] = new QLabel(this);
        labels_[at]->setObjectName(QStringLiteral("lblCheck%1").arg(row + 1));
        leds_[at] = new controls::LedRectangle(this);
        leds_[at]->setObjectName(QStringLiteral("ledCheck%1").arg(row + 1));
        leds_[at]->setFixedSize(16, 16);
        results_[at] = new QLabel(this);
        results_[at]->setObjectName(QStringLiteral("lblResult%1").arg(row + 1));
        rows->addWidget(labels_[at], row, 0);
        rows->addWidget(leds_[at], row, 1);
        rows->addWidget(results_[at], row, 2);
    }
    column->addLayout(rows);
    lblStatus_ = new QLabel(this);
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    column->addWidget(lblStatus_);
    auto* buttons = new QHBoxLayout;
    btnStart_ = new QPushButton(QStringLiteral("Start"), this);
    btnStart_->setObjectName(QStringLiteral("btnStart"));
    auto* close = new shell::PictureButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    shell::LoadStandardButtonPictures(*close);
    for (QPushButton* button : {btnStart_, static_cast<QPushButton*>(close)}) {
        // Enter must not start a run or close the dialog by way of an auto-default button.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
    connect(btnStart_, &QPushButton::clicked, this, [this] { StartClicked(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(
        &unit_, &client::TTANDUUnit::AsyncSysResult, this,
        [this](short number, bool pass, const QString& text) { SysResult(number, pass, text); });
    for (int row = 0; row < SystemCheckPlan::kRows; ++row)
        labels_[static_cast<std::size_t>(row)]->setText(
            plan_.labels[static_cast<std::size_t>(row)]);
}

// A null unit is ignored here and reported by showEvent. A refused call throws before the plan is
// replaced, so the rows keep matching the old plan.
void TfrmSystemDiags::SetUnit(const Unit& unit) {
    if (!unit) return;
    unit_.bind(unit);
    eObjectType type = eObjectType(0);
    check(unit.get_TypeID(&type));
    VariantBool m4x;
    check(unit.get_CorvadaM4XPresent(&m4x));
    plan_ = SystemCheckPlan::ForUnit(static_cast<int>(type), m4x.isTrue());
    for (int row = 0; row < SystemCheckPlan::kRows; ++row) {
        const auto at = static_cast<std::size_t>(row);
        labels_[at]->setText(plan_.labels[at]);
        for (QWidget* widget :
             std::initializer_list<QWidget*>{labels_[at], leds_[at], results_[at]})
            widget->setVisible(plan_.visible[at]);
    }
}

void TfrmSystemDiags::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window can be shown more than once, for example after being minimised; without this flag a
    // later show would wipe the results of a run.
    if (shown_) return;
    shown_ = true;
    if (!unit_.isBound()) {
        presenter_.showModal({QStringLiteral("unit interface not assigned"),
                              QStringLiteral("Error"),
                              shell::BoxStyle::fromFlags(shell::kBoxFlagsError)});
        // Queued so that the dialog closes from the event loop and not in the middle of its own
        // show event.
        QTimer::singleShot(0, this, [this] { reject(); });
        return;
    }
    client::runServerCommand(presenter_, [&] { check(unit_.object().FireDataChanged(PRP_ALL)); });
    Reset();
}

// Marks each check of the plan as unanswered and blanks the rows. SysResult and Tick rely on
// outstanding_ being full when a run begins.
void TfrmSystemDiags::Reset() {
    outstanding_ = plan_.mask;
    lblStatus_->clear();
    for (int row = 0; row < SystemCheckPlan::kRows; ++row) {
        const auto at = static_cast<std::size_t>(row);
        results_[at]->clear();
        leds_[at]->SetActiveColor(kPassedColour);
        leds_[at]->SetActive(false);
    }
}

void TfrmSystemDiags::StartClicked() {
    if (!unit_.isBound()) return;
    // Has to come before the request: it fills the mask that is sent, and a reset afterwards could
    // erase results that had already arrived.
    Reset();
    if (!client::runServerCommand(presenter_,
                                  [&] { check(unit_.object().AsyncSysChecks(outstanding_)); }))
        return;
    // Reached only when the unit took the request. The button stays off until Tick ends the run,
    // so two runs can't share one mask.
    btnStart_->setEnabled(false);
    started_ = platform::Clock::current().now();
    timer_.start(std::chrono::milliseconds(1000));
    lblStatus_->setText(QStringLiteral("System check in progress"));
}

// `checkNumber` is a bit, not an index: with 0x0007 outstanding, check 4 leaves 0x0003. A failed
// check clears its bit too, as the mask counts answers and not passes. The bit goes before the row
// is looked up, so a check without a row can't hold up the end of the run.
void TfrmSystemDiags::SysResult(short checkNumber, bool pass, const QString& text) {
    outstanding_ =
        static_cast<std::uint16_t>(outstanding_ & ~static_cast<std::uint16_t>(checkNumber));
    const int row = SystemCheckPlan::RowOf(checkNumber);
    if (row < 0) return;
    const auto at = static_cast<std::size_t>(row);
    leds_[at]->SetActiveColor(pass ? kPassedColour : kFailedColour);
    leds_[at]->SetActive(true);
    results_[at]->setText(text);
}

// Called by timer_, set to 1000 ms, so the end shows up to about a second after the last result.
// The empty mask is tested first: a run whose answers are all in counts as complete even when the
// time limit has passed as well.
void TfrmSystemDiags::Tick() {
    if (outstanding_ == 0) {
        timer_.stop();
        btnStart_->setEnabled(true);
        lblStatus_->setText(QStringLiteral("System checks complete."));
    } else if (platform::Clock::current().now() - started_ > kTimeOut) {
        timer_.stop();
        btnStart_->setEnabled(true);
        lblStatus_->setText(QStringLiteral("System check timed out."));
    }
}

// If the unit refuses a call in SetUnit, the dialog never opens. A null unit isn't a failure
// there, so the dialog opens, reports it and closes itself.
void ShowSystemChecks(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                      shell::MessageBoxPresenter& presenter, QWidget* parent) {
    TfrmSystemDiags form(presenter, parent);
    if (!client::runServerCommand(presenter, [&] { form.SetUnit(unit); })) return;
    form.exec();
}

}  // namespace dialogs
