#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUUnit.h"
#include "program/shell/FileChooser.h"

class QLabel;
class QPlainTextEdit;
class QPrinter;
class QPushButton;

namespace shell {
class MessageBoxPresenter;
}

namespace controls {
class ImageToggleButton;
}

namespace dialogs {

// "Event Log": the log the unit keeps, saved, printed or cleared, and the kinds of
// events it records (the bits of its LogMask).
class TfrmEventLog final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static constexpr int kHelpContext = 5;
    static constexpr int kEventKinds = 10;
    static constexpr int kPresetBit = 7;
    static inline const QString kDocumentTitle = QStringLiteral("ZOL Event Log");

    // The toggle label of each bit of LogMask, bit 0 first.
    static const std::array<const char*, kEventKinds>& EventLabels();
    // `mask` with `bit` set or cleared.
    static std::int32_t WithBit(std::int32_t mask, int bit, bool on);
    // Where the unit's log is downloaded to.
    static QString TempLogPath();

    TfrmEventLog(shell::MessageBoxPresenter& presenter, shell::FileChooser& chooser,
                 QWidget* parent = nullptr);

    // Holds and binds the unit (a missing one is ignored); a refusal throws ServerError.
    void SetUnit(const Unit& unit);

    // Asks for a printer; false when the user cancelled. The printer dialog unless a test
    // sets another.
    std::function<bool(QPrinter& printer)> ChoosePrinter;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
    void LoadMask();
    void ToggleClicked(int bit);
    void LogArrived();
    void SaveClicked();
    void ClearClicked();
    void PrintClicked();
    void SetButtonsEnabled(bool enabled);

    shell::MessageBoxPresenter& presenter_;
    shell::FileChooser& chooser_;
    client::TTANDUUnit unit_;
    std::array<controls::ImageToggleButton*, kEventKinds> toggles_{};
    std::array<QLabel*, kEventKinds> labels_{};
    QLabel* lblEventLog_;
    QPlainTextEdit* memLog_;
    QPushButton* btnSave_;
    QPushButton* btnClear_;
    QPushButton* btnPrint_;
    bool shown_ = false;
    bool loading_ = false;
};

// Shows "Event Log" for `unit` modally.
void ShowEventLog(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                  shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr,
                  shell::FileChooser* chooser = nullptr);

}  // namespace dialogs
