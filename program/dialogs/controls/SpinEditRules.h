#pragma once

#include <string>
#include <utility>

namespace controls {

enum TUnitTextAlignment { utaLeft, utaRight };

// What the spin edit decides, without a widget: the value with its limits, rounding
// and empty value, the text shown for it, the reading of typed text and the
// character filter. Texts are UTF-16, as the edit holds them, so positions match.
class SpinEditRules {
  public:
    // The result of a write: whether the text is to be rewritten from the value, and
    // whether the value changed (the edit's OnChange fires then).
    struct Outcome {
        bool rewrite = false;
        bool changed = false;
    };
    // A value read from a text; `failed` when the text holds no number.
    struct Reading {
        double value = 0.0;
        bool failed = false;
    };

    double Value() const { return value_; }
    double MinValue() const { return min_; }
    double MaxValue() const { return max_; }
    double Increment() const { return increment_; }
    int Precision() const { return precision_; }
    const std::u16string& UnitText() const { return unitText_; }
    TUnitTextAlignment UnitTextAlignment() const { return alignment_; }
    bool IncOnly() const { return incOnly_; }
    bool Nullable() const { return nullable_; }

    // The setting rules: limits, rounding to the increment, the empty value. The text
    // is always rewritten, so a write of the current value restores the display.
    Outcome SetValue(double requested);
    // A changed limit is stored and the value set again, into the new limits.
    Outcome SetMinValue(double value);
    Outcome SetMaxValue(double value);
    // Switching it on sets the value again, so it is rounded.
    Outcome SetIncOnly(bool on);
    // 0 stores 1.0; any other value, negative included, is stored.
    void SetIncrement(double value);
    // These return whether the text is to be rewritten (the setting changed).
    bool SetPrecision(int decimals);
    bool SetUnitText(const std::u16string& text);
    bool SetUnitTextAlignment(TUnitTextAlignment alignment);
    bool SetNullable(bool on);

    // MinValue - Increment: what an empty field stands for when Nullable is set.
    double EmptyValue() const { return min_ - increment_; }
    bool Limited() const { return min_ != 0.0 || max_ != 0.0; }

    // The text of the current value: empty for the empty value, else the number with
    // Precision decimals and the unit text on its side.
    std::u16string Text(char16_t separator) const;
    // The value a text stands for: trimmed, the unit text (trimmed, any case) taken
    // off its side, the rest a number with `separator` as decimal separator. An empty
    // text reads as the empty value (Nullable) or the current value; a text that is
    // no number reads as the current value and is marked failed.
    Reading ReadText(const std::u16string& text, char16_t separator) const;

    // Whether a typed character is let into the field, given the text and the
    // selection (its start is the caret when nothing is selected). Enter is not: the
    // edit handles it before asking.
    static bool AcceptsChar(char16_t ch, const std::u16string& text, int selectionStart,
                            int selectionLength, char16_t separator);

    // The number part of a text of `length` characters: {start, length}.
    std::pair<int, int> NumberPart(int length) const;

  private:
    double roundToIncrement(double value) const;
    double roundToStepDecimals(double value) const;

    double value_ = 0.0;
    double min_ = 0.0;
    double max_ = 0.0;
    double increment_ = 1.0;
    int precision_ = 1;
    std::u16string unitText_;
    TUnitTextAlignment alignment_ = utaLeft;
    bool incOnly_ = false;
    bool nullable_ = false;
};

}  // namespace controls
