#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace dialogs {

// Which self-tests "System Checks" runs on a unit and how its seven rows are labelled.
// Row i stands for check number 1 << i.
struct SystemCheckPlan {
    static constexpr int kRows = 7;

    std::uint16_t mask = 0;
    std::array<QString, kRows> labels;
    std::array<bool, kRows> visible{};

    static SystemCheckPlan ForUnit(int unitType, bool m4xPresent);
    // The row of a check number; -1 for a number that has none.
    static int RowOf(int checkNumber);
};

}  // namespace dialogs
