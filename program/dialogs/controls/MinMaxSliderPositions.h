#pragma once

#include "program/dialogs/controls/MinMaxSliderLayout.h"

namespace controls {

// The parts of the slider that the keys move.
enum class SliderPart { Main, BandMin, BandMax };

// The slider's values and what the keys do with them, without a widget: the main
// pointer with its step, the scale ends, the band's two pointers, the selected part
// and the Tab cycle through the parts.
class MinMaxSliderPositions {
  public:
    double Position() const { return position_; }
    double PositionMin() const { return min_; }
    double PositionMax() const { return max_; }
    double Increment() const { return increment_; }
    double BandMin() const { return bandMin_; }
    double BandMax() const { return bandMax_; }
    double MinMaxIncrement() const { return minMaxIncrement_; }
    SliderPart Selected() const { return selected_; }
    void Select(SliderPart part) { selected_ = part; }

    // Rounds to Increment, then keeps within the ends. Returns whether
    // OnPositionChange fires: for every request that differs from the position,
    // even when rounding leads back to it.
    bool SetPosition(double value);
    // Return whether the end was taken (the layout is redone then). A position left
    // outside the new ends follows them without an event; a band pointer at the old
    // end moves with it.
    bool SetPositionMin(double value);
    bool SetPositionMax(double value);
    // Only steps above 0 are taken.
    bool SetIncrement(double value);
    bool SetMinMaxIncrement(double value);
    // A band pointer: rounded to MinMaxIncrement, kept on the scale, pushing the other
    // one along. Returns whether OnMinMaxPositionChange fires.
    bool SetBandMin(double value);
    bool SetBandMax(double value);

    // The step of the selected part's keys: 1.0 where its increment is 0.
    double KeyStep() const;
    // Left and Down (direction -1) or Right and Up (+1); ReverseScale swaps them.
    // Returns the part moved and whether its event fires.
    bool StepSelected(int direction, bool reverseScale);

    // Tab (forward) or Shift+Tab: the next part of the cycle is selected and true
    // returned, or false at the cycle's end (or without the band), where the focus
    // moves on; the selection is then back at the cycle's start for the next visit.
    bool Tab(bool forward, TbOrientation orientation, bool showMinMax);

  private:
    double position_ = 0.0;
    double min_ = -65.0;
    double max_ = 20.0;
    double increment_ = 0.5;
    double bandMin_ = -65.0;
    double bandMax_ = 20.0;
    double minMaxIncrement_ = 0.5;
    SliderPart selected_ = SliderPart::Main;
};

}  // namespace controls
