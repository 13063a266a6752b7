/*
 * Hosts the keypad movie in a frameless window and passes its commands, and the keys it accepts,
 * to DialerLogic. CreateDockedDialer makes the window, binds it to a unit and only then shows it;
 * the first show starts the movie.
 */
#include "program/dialogs/telephone/TfrmDialer.h"

#include <QKeyEvent>
#include <QLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/clock/Clock.h"
#include "program/dialogs/shared/UnitTypes.h"
#include "program/dialogs/telephone/DialerLogic.h"
#include "program/dialogs/telephone/DialerMovieView.h"

namespace dialogs {

// movie_ is declared before logic_, so the movie already exists when the logic takes its reference
// to it. Swapping the two members would break that.
TfrmDialer::TfrmDialer(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint),
      movie_(new DialerMovieView(DialerMovieView::LoadDrawing(), this)),
      logic_(std::make_unique<DialerLogic>(*movie_, presenter, platform::Clock::current())) {
    setObjectName(QStringLiteral("frmDialer"));
    setWindowTitle(QStringLiteral("Dialer"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(movie_);
    movie_->SetCommandHandler([this](const QString& command, const QString& args) {
        logic_->MovieCommand(command, args);
    });
    // Closed from the movie's own command: freed once that command has returned.
    logic_->OnClose = [this] { QTimer::singleShot(0, this, [this] { close(); }); };
}

TfrmDialer::~TfrmDialer() {
    // The movie goes with the window; nothing may reach the decisions meanwhile.
    movie_->SetCommandHandler({});
}

bool TfrmDialer::SetUnit(const Unit& unit) {
    return logic_->SetUnit(unit);
}

bool TfrmDialer::IsDialKey(QChar key) {
    return DialerLogic::IsDialKey(key);
}

void TfrmDialer::FormKeyPress(QChar key) {
    logic_->FormKeyPress(key);
}

void TfrmDialer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The movie starts on the first show alone; hiding and showing the window again leaves it
    // where it was.
    if (shown_) return;
    shown_ = true;
    movie_->GotoLabel(QStringLiteral("1"));
    movie_->Play();
}

void TfrmDialer::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    if (!text.isEmpty() && IsDialKey(text.at(0))) {
        FormKeyPress(text.at(0));
        return;
    }
    // Other keys go to the base class, which lets the parent widget have them.
    QWidget::keyPressEvent(event);
}

TfrmDialer* CreateDockedDialer(const TANDUServeLib::ITANDUUnitObjProxy& unit, int unitType,
                               shell::MessageBoxPresenter& presenter, QWidget* parent) {
    if (!unit || (unitType != kUnitQ47 && unitType != kUnitQ45)) return nullptr;
    auto* dialer = new TfrmDialer(presenter, parent);
    // A dialer that was never shown never closes, so WA_DeleteOnClose would not free it; it is
    // deleted by hand.
    if (!dialer->SetUnit(unit)) {
        delete dialer;
        return nullptr;
    }
    if (parent != nullptr) {
        // The dialer fills the parent even when that has no layout; where there is one, the layout
        // takes over the placing.
        dialer->setGeometry(parent->rect());
        if (parent->layout() != nullptr) parent->layout()->addWidget(dialer);
    }
    dialer->show();
    return dialer;
}

}  // namespace dialogs
