#pragma once

#include <QChar>
#include <QWidget>
#include <memory>

#include "idl/TANDUServeLibProxy.h"

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

class DialerLogic;
class DialerMovieView;

// "Dialer": the borderless window the main window docks in place of the system view
// (view mode 3). It holds the keypad movie and the dialer's decisions, takes the keys
// the main window forwards, and closes itself, freeing itself, on "btnSwitch".
class TfrmDialer final : public QWidget {
    Q_OBJECT

  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;

    explicit TfrmDialer(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);
    ~TfrmDialer() override;

    // Binds the dialer to the unit; false (after a box) when the server refuses.
    bool SetUnit(const Unit& unit);

    // The keys the dialer takes: "0"-"9", "*", "#", ",", backspace and Enter.
    static bool IsDialKey(QChar key);
    void FormKeyPress(QChar key);

    DialerMovieView* Movie() const { return movie_; }
    DialerLogic& Logic() const { return *logic_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    DialerMovieView* movie_;
    std::unique_ptr<DialerLogic> logic_;
    bool shown_ = false;
};

// Makes the dialer for `unit` (unit type 2 or 13) docked in `parent`, filling it, and
// shows it; null for another unit type or when the server refuses. The dialer frees
// itself when it closes (by its "System View" button or `close()`); the window learns
// of it through its `destroyed` signal.
TfrmDialer* CreateDockedDialer(const TANDUServeLib::ITANDUUnitObjProxy& unit, int unitType,
                               shell::MessageBoxPresenter& presenter, QWidget* parent);

}  // namespace dialogs
