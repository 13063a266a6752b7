/*
 * Shows the crosspoint grid as a modal dialog and opens the channel dialogs from its labels. The
 * adapter stands between the unit and the grid: the constructor binds grid and adapter, and
 * SetUnit later gives the adapter its unit. Server calls run inside client::runServerCommand with
 * the dialog's presenter, and the grid gets the same runner for its own commands. ShowMatrix ties
 * it together: it refuses a nil unit, restores the position, binds, and runs the dialog until it
 * closes.
 */
#include "program/dialogs/routing/TfrmMatrix.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/routing/RoutingColours.h"
#include "program/dialogs/routing/matrix/TCorvadaMatrixAdapterCom.h"
#include "program/dialogs/routing/matrix/TCorvadaScrollMatrix.h"
#include "program/dialogs/shared/DialogLauncher.h"
#include "program/dialogs/shared/NilUnit.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/PictureButton.h"
#include "program/shell/TDLLRes.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

constexpr unsigned kClearUp = 161;
constexpr unsigned kClearDown = 162;
// Win32 message-box flags, a question icon plus Yes and No buttons; the answer comes back as a
// Win32 button code, compared with kYes.
constexpr int kQuestionYesNo = 32 + 4;
constexpr int kYes = 6;

}  // namespace

// No unit is needed here: widgets, menu and callbacks are set up first, and the label handlers
// return at once while unit_ is empty.
TfrmMatrix::TfrmMatrix(shell::MessageBoxPresenter& presenter, const DialogLauncher& launcher,
                       QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter),
      launcher_(launcher) {
    setObjectName(QStringLiteral("frmMatrix"));
    setWindowTitle(shell::TDLLRes::instance().GetLongString(kCaptionString));
    setProperty("helpContext", kHelpContext);
    setFixedSize(471, 631);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(RoutingColours::kForm));
    setPalette(colours);
    setAutoFillBackground(true);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    setFont(tahoma);

    adaptor_ = new matrix::TCorvadaMatrixAdapterCom(presenter_, this);
    adaptor_->setObjectName(QStringLiteral("MatrixAdaptor"));

    scrollMatrix_ = new matrix::TCorvadaScrollMatrix(this);
    scrollMatrix_->setGeometry(5, 8, 452, 577);
    QFont arial(QStringLiteral("Arial"));
    arial.setPointSize(8);
    scrollMatrix_->setFont(arial);
    scrollMatrix_->SetLabelSize(160);
    scrollMatrix_->SetScrollWith(12);
    scrollMatrix_->SetIncrement(0.5);
    // The grid knows nothing of the presenter; this runner lets its commands report a refusal of
    // the server in the same way as the dialog's own.
    scrollMatrix_->SetCommandRunner([this](const std::function<void()>& command) {
        return client::runServerCommand(presenter_, command);
    });
    scrollMatrix_->SetMatrixAdapter(adaptor_);
    // The leading index is dropped: the group and channel are enough to choose the dialog to open.
    scrollMatrix_->OnColLabelClick = [this](int, int channel, EGroup group) {
        ColumnLabelClicked(channel, group);
    };
    scrollMatrix_->OnRowLabelClick = [this](int, int channel, EGroup group) {
        RowLabelClicked(channel, group);
    };

    // Below the grid, at the left of the row the close button ends: over the grid's
    // empty corner it would lie on the grid's own widget.
    btnClearMatrix_ = new shell::PictureButton(QStringLiteral("Clear Matrix"), this);
    btnClearMatrix_->setObjectName(QStringLiteral("btnClearMatrix"));
    // The top is 631 - 32 - 8 = 591, six pixels under the grid, which ends at 8 + 577 = 585.
    btnClearMatrix_->setGeometry(10, height() - 32 - 8, 107, 32);
    // Push buttons in a QDialog are auto-default unless told otherwise and would answer Return,
    // which belongs to "Cross Point" here.
    btnClearMatrix_->setAutoDefault(false);
    shell::LoadButtonPictures(*btnClearMatrix_, kClearUp, kClearDown);
    connect(btnClearMatrix_, &QPushButton::clicked, this, [this] { ClearMatrixClicked(); });

    btnClose_ = new shell::PictureButton(QStringLiteral("Close"), this);
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    btnClose_->setGeometry(width() - 64 - 10, height() - 32 - 8, 64, 32);
    btnClose_->setAutoDefault(false);
    shell::LoadStandardButtonPictures(*btnClose_);
    connect(btnClose_, &QPushButton::clicked, this, &QDialog::accept);

    pmuMatrix_ = new QMenu(this);
    pmuMatrix_->setObjectName(QStringLiteral("pmuMatrix"));
    QAction* crossPoint = pmuMatrix_->addAction(QStringLiteral("Cross Point"));
    crossPoint->setShortcut(QKeySequence(Qt::Key_Return));
    pmuMatrix_->addSeparator();
    QAction* copyCell = pmuMatrix_->addAction(QStringLiteral("Copy Cell"));
    copyCell->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    pasteCell_ = pmuMatrix_->addAction(QStringLiteral("Paste Cell"));
    pasteCell_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    QAction* clear = pmuMatrix_->addAction(QStringLiteral("Clear Matrix"));
    // The actions are added to the grid too, with a widget context, so their keys work when the
    // grid has the focus and the menu is closed. "Clear Matrix" has no key and stays in the menu.
    for (QAction* action : {crossPoint, copyCell, pasteCell_}) {
        action->setShortcutContext(Qt::WidgetShortcut);
        scrollMatrix_->addAction(action);
    }
    connect(crossPoint, &QAction::triggered, this,
            [this] { scrollMatrix_->ShowCrosspointEditor(); });
    connect(copyCell, &QAction::triggered, this, [this] { scrollMatrix_->CopyCell(); });
    // The key can trigger this without the menu having been opened, so the check made in
    // aboutToShow is repeated here.
    connect(pasteCell_, &QAction::triggered, this, [this] {
        if (scrollMatrix_->CanPasteCell()) scrollMatrix_->PasteCell();
    });
    connect(clear, &QAction::triggered, this, [this] { ClearMatrixClicked(); });
    connect(pmuMatrix_, &QMenu::aboutToShow, this,
            [this] { pasteCell_->setEnabled(scrollMatrix_->CanPasteCell()); });
    scrollMatrix_->SetPopupMenu(pmuMatrix_);
}

// The grid is a child of the dialog; deleting it here also takes it off the child list, so QObject
// does not delete it a second time.
TfrmMatrix::~TfrmMatrix() {
    shell::SaveFormTempPosition(*this);
    // The grid goes before the adapter it is bound to.
    delete scrollMatrix_;
}

// An exception from the adapter passes through to the caller, which is why ShowMatrix calls this
// inside runServerCommand.
void TfrmMatrix::SetUnit(const Unit& unit) {
    unit_ = unit;
    adaptor_->SetTANDUUnit(unit);
}

// Serves both the button and the menu entry. An answer other than Yes leaves the matrix as it is.
void TfrmMatrix::ClearMatrixClicked() {
    const int answer =
        presenter_.showModal({QStringLiteral("Clear Matrix?"), QStringLiteral("Confirm"),
                              shell::BoxStyle::fromFlags(kQuestionYesNo)});
    if (answer != kYes) return;
    client::runServerCommand(presenter_, [this] { adaptor_->ClearMatrix(); });
}

// The result starts as false, so a read that the server refuses counts as no box present.
// M4XPresent works the same way.
bool TfrmMatrix::BoxPresent() {
    platform::com::VariantBool present = platform::com::VARIANT_FALSE;
    client::runServerCommand(presenter_, [&] { check(unit_.get_UsbBobPresent(&present)); });
    return present != platform::com::VARIANT_FALSE;
}

bool TfrmMatrix::M4XPresent() {
    platform::com::VariantBool present = platform::com::VARIANT_FALSE;
    client::runServerCommand(presenter_, [&] { check(unit_.get_CorvadaM4XPresent(&present)); });
    return present != platform::com::VARIANT_FALSE;
}

// The channel plays no part: a destination group has one dialog, whichever of its columns is
// clicked. Headset and USB share a dialog that opens only when the box is present.
void TfrmMatrix::ColumnLabelClicked(int, EGroup group) {
    if (!unit_) return;
    client::runServerCommand(presenter_, [&] {
        switch (group) {
            case GRP_OUTPUT:
                launcher_.ShowOutputSettings(unit_);
                break;
            case GRP_PROC_BLOCK:
                launcher_.ShowProcessing(unit_);
                break;
            case GRP_TELCOTX:
                launcher_.ShowTelephoneSettings(unit_);
                break;
            case GRP_HEADSET_OUT:
            case GRP_USB_OUT:
                if (BoxPresent()) launcher_.ShowHeadsetUSBBOB(unit_);
                break;
            default:
                break;
        }
    });
}

void TfrmMatrix::RowLabelClicked(int channel, EGroup group) {
    if (!unit_) return;
    client::runServerCommand(presenter_, [&] {
        switch (group) {
            case GRP_MIC:
                // Microphones open in two banks: channel 3 opens the dialog at 1, and channel 12
                // opens it at 9 if the M4X is present. A channel below 1 opens nothing.
                if (channel >= 1 && channel <= 8) {
                    launcher_.ShowMicSettings(unit_, 1);
                } else if (channel >= 9 && M4XPresent()) {
                    launcher_.ShowMicSettings(unit_, 9);
                }
                break;
            case GRP_PROC_BLOCK:
                launcher_.ShowProcessing(unit_);
                break;
            case GRP_LINE_INPUT:
                launcher_.ShowInputSettings(unit_);
                break;
            case GRP_TELCORX:
                launcher_.ShowTelephoneSettings(unit_);
                break;
            case GRP_HEADSET_IN:
            case GRP_USB_IN:
                if (BoxPresent()) launcher_.ShowHeadsetUSBBOB(unit_);
                break;
            default:
                break;
        }
    });
}

void ShowMatrix(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                shell::MessageBoxPresenter& presenter, const DialogLauncher& launcher,
                QWidget* parent) {
    // The QPointer turns null when the form on the stack is destroyed. While exec is still
    // running, a second call finds it set and raises the open dialog, leaving its unit unchanged.
    static QPointer<TfrmMatrix> shown;
    if (shown) {
        shown->activateWindow();
        return;
    }
    if (NilUnit::Refused(unit, presenter)) return;
    TfrmMatrix form(presenter, launcher, parent);
    shown = &form;
    // The position is restored before binding, since the destructor saves it on the early return
    // as well; a failed bind thus does not overwrite it with a default place.
    shell::RestoreFormTempPosition(form, false);
    if (!client::runServerCommand(presenter, [&] { form.SetUnit(unit); })) return;
    form.exec();
}

}  // namespace dialogs
