#pragma once

#include <QLineEdit>
#include <functional>

#include "program/dialogs/controls/SpinEditRules.h"

namespace controls {

class TbsSpinButton;

// The field for a real number with a fixed number of decimals and a unit text
// (" dB", " ms", "1: "), with a pair of arrows inside its right edge. The text never
// runs under the arrows. Dialogs set Value and the limits from code, read Value and
// react to OnChange; SpinEditRules holds what it decides.
class TbsSpinEdit final : public QLineEdit {
  public:
    enum TBorderStyle { bsNone, bsSingle };

    explicit TbsSpinEdit(QWidget* parent = nullptr);

    double Value() const { return rules_.Value(); }
    void SetValue(double value);
    double MinValue() const { return rules_.MinValue(); }
    void SetMinValue(double value);
    double MaxValue() const { return rules_.MaxValue(); }
    void SetMaxValue(double value);
    double Increment() const { return rules_.Increment(); }
    void SetIncrement(double value) { rules_.SetIncrement(value); }
    int Precision() const { return rules_.Precision(); }
    void SetPrecision(int decimals);
    QString UnitText() const { return QString::fromStdU16String(rules_.UnitText()); }
    void SetUnitText(const QString& text);
    TUnitTextAlignment UnitTextAlignment() const { return rules_.UnitTextAlignment(); }
    void SetUnitTextAlignment(TUnitTextAlignment alignment);
    bool IncOnly() const { return rules_.IncOnly(); }
    void SetIncOnly(bool on);
    bool Nullable() const { return rules_.Nullable(); }
    void SetNullable(bool on);
    QCursor ButtonCursor() const;
    void SetButtonCursor(const QCursor& cursor);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool on);

    // The arrows' steps: Value ± Increment through the setting rules, typed text
    // committed first; a read-only field only beeps. The number part is selected.
    void StepUp() { step(+1); }
    void StepDown() { step(-1); }

    TbsSpinButton* Button() const { return button_; }
    // The number part of the text, {start, length}.
    std::pair<int, int> NumberPart() const;
    bool textModified() const { return modified_; }
    // The field's lowest height: four border lines, the font and a quarter of the
    // smaller of its and the system font's height. Below it less one a resize stops.
    int MinimumHeight() const;

    std::function<void()> OnChange;
    std::function<void()> OnEnter;
    std::function<void()> OnExit;
    // The field's and, with the arrow pair as sender, the arrows' mouse entry and exit.
    std::function<void(QWidget* sender)> OnMouseEnter;
    std::function<void(QWidget* sender)> OnMouseLeave;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    char16_t separator() const;
    void apply(SpinEditRules::Outcome outcome);
    void rewriteText();
    double readText();
    void commitTyped();
    void selectNumberPart();
    void step(int direction);
    int frameWidth() const;
    void layoutButton();

    SpinEditRules rules_;
    TbsSpinButton* button_;
    TBorderStyle borderStyle_ = bsSingle;
    bool ctl3D_ = true;
    bool modified_ = false;
};

}  // namespace controls
