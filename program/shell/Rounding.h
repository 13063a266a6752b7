#pragma once

// The program's rounding: halves go to the even neighbour, as the units round. No Qt
// here, so the controls' rules can use it and stay plain.
namespace shell {

// Rounds to the nearest whole number, halves to the even neighbour.
double RoundHalfEven(double value);
// Value / Step to the nearest whole number (halves to even), times Step; a step of 0
// leaves the value alone.
double RoundToStep(double step, double value);

}  // namespace shell
