/*
 * Draws one routing cell from three independent states: routed_, enabled_ and speechLift_. The
 * setters store their state and call Show, which works out the button and label afresh, so the
 * setters can come in whatever order. A user's click goes the other way: the button's state is
 * stored in routed_ and then reported through OnCrosspointChange.
 */
#include "program/dialogs/routing/TfmeMatrixCell.h"

#include <QLabel>

#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/shared/LevelButtons.h"

namespace dialogs {

namespace {
constexpr QRgb kAvailableColour = qRgb(205, 215, 227);     // 14931917
constexpr QRgb kNotAvailableColour = qRgb(167, 167, 182);  // 11970471
const QString kSelect = QStringLiteral("Select");
const QString kSpeechLift = QStringLiteral("Speech Lift");
}  // namespace

TfmeMatrixCell::TfmeMatrixCell(QWidget* parent) : QFrame(parent) {
    setFixedSize(kWidth, kHeight);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAutoFillBackground(true);
    btnCellButton_ = new controls::ImageToggleButton(QString(), this);
    btnCellButton_->setObjectName(QStringLiteral("btnCellButton"));
    btnCellButton_->SetToggle(true);
    btnCellButton_->setGeometry(8, 8, 25, 25);
    lblCellLabel_ = new QLabel(kSelect, this);
    lblCellLabel_->setObjectName(QStringLiteral("lblCellLabel"));
    lblCellLabel_->setGeometry(40, 4, kWidth - 44, kHeight - 8);
    lblCellLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // routed_ is stored before the callback runs, so a Show called from inside the handler keeps
    // the new state.
    btnCellButton_->OnClick = [this] {
        routed_ = btnCellButton_->Down();
        if (OnCrosspointChange) OnCrosspointChange(this, group_, routed_, channel_);
    };
}

// The mode picks the background, and with it whether Show offers a button; routed_, enabled_ and
// speechLift_ are kept as they were.
void TfmeMatrixCell::Setup(TMode mode, TANDUServeLib::EGroup group, int channel) {
    mode_ = mode;
    group_ = group;
    channel_ = channel;
    btnCellButton_->SetPictures(LevelButtons::kToggleUp, LevelButtons::kToggleDown);
    QPalette colours = palette();
    colours.setColor(QPalette::Window,
                     QColor(mode == mdAvailable ? kAvailableColour : kNotAvailableColour));
    setPalette(colours);
    Show();
}

// This is the button's look, not routed_: under speech lift it is true even for a cell that is not
// routed.
bool TfmeMatrixCell::Down() const {
    return btnCellButton_->Down();
}

void TfmeMatrixCell::SetDown(bool down) {
    routed_ = down;
    Show();
}

void TfmeMatrixCell::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Show();
}

void TfmeMatrixCell::SetSpeechLift(bool on) {
    speechLift_ = on;
    Show();
}

// Speech lift holds the route pressed and out of the user's reach; an empty cell
// shows only the words, in its middle.
void TfmeMatrixCell::Show() {
    const bool available = mode_ == mdAvailable;
    btnCellButton_->setVisible(available);
    // routed_ itself is left alone, so a cell with routed_ false goes down when speech lift starts
    // and comes up again when it ends.
    btnCellButton_->SetDown(speechLift_ || routed_);
    btnCellButton_->setEnabled(enabled_ && !speechLift_);
    lblCellLabel_->setEnabled(enabled_ && !speechLift_);
    lblCellLabel_->setText(speechLift_ ? kSpeechLift : kSelect);
    // An empty cell has no text of its own; its label appears just while speech lift is on.
    lblCellLabel_->setVisible(available || speechLift_);
    if (available) {
        lblCellLabel_->setGeometry(40, 4, kWidth - 44, kHeight - 8);
        lblCellLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        lblCellLabel_->setGeometry(0, 0, kWidth, kHeight);
        lblCellLabel_->setAlignment(Qt::AlignCenter);
    }
}

}  // namespace dialogs
