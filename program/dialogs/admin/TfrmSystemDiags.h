#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

#include "idl/TANDUServeLibProxy.h"
#include "platform/clock/Clock.h"
#include "program/client/TTANDUUnit.h"
#include "program/dialogs/admin/SystemCheckPlan.h"
#include "program/dialogs/controls/ClockTimer.h"

class QLabel;
class QPushButton;

namespace shell {
class MessageBoxPresenter;
}

namespace controls {
class LedRectangle;
}

namespace dialogs {

// "System Checks": runs the unit's self-tests and shows a pass or fail light with the
// unit's text for each part tested; results missing after 10 seconds end the run.
class TfrmSystemDiags final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static constexpr int kHelpContext = 6;
    static constexpr std::chrono::milliseconds kTimeOut{10000};

    explicit TfrmSystemDiags(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

    // Holds and binds the unit (a missing one is ignored); a refusal throws ServerError.
    void SetUnit(const Unit& unit);
    const SystemCheckPlan& Plan() const { return plan_; }
    std::uint16_t Outstanding() const { return outstanding_; }

    void StartClicked();
    void SysResult(short checkNumber, bool pass, const QString& text);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void Reset();
    void Tick();

    shell::MessageBoxPresenter& presenter_;
    client::TTANDUUnit unit_;
    SystemCheckPlan plan_;
    std::uint16_t outstanding_ = 0;
    platform::Clock::TimePoint started_{};
    controls::ClockTimer timer_;
    std::array<QLabel*, SystemCheckPlan::kRows> labels_{};
    std::array<controls::LedRectangle*, SystemCheckPlan::kRows> leds_{};
    std::array<QLabel*, SystemCheckPlan::kRows> results_{};
    QLabel* lblStatus_;
    QPushButton* btnStart_;
    bool shown_ = false;
};

// Shows "System Checks" for `unit` modally.
void ShowSystemChecks(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                      shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

}  // namespace dialogs
