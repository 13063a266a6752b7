/*
 * Builds the row labels, row visibility and check mask of a unit's self-tests from its type, and
 * turns a check number back into its row.
 */
#include "program/dialogs/admin/SystemCheckPlan.h"

namespace dialogs {

SystemCheckPlan SystemCheckPlan::ForUnit(int unitType, bool m4xPresent) {
    SystemCheckPlan plan;
    plan.labels = {QStringLiteral("Tuvor 1"),      QStringLiteral("Tuvor 2"),
                   QStringLiteral("Tuvor 3"),      QStringLiteral("Loud Speaker"),
                   QStringLiteral("Telephone"),    QStringLiteral("Network"),
                   QStringLiteral("ORVANTA DUVUZ")};
    plan.visible.fill(true);
    if (unitType == 13) {
        plan.labels[0] = QStringLiteral("Mic's");
        plan.visible[2] = false;
        if (m4xPresent) {
            // 123 is binary 1111011: all seven bits except bit 2, whose row is hidden above.
            plan.mask = 123;
            plan.labels[1] = QStringLiteral("M4X Mic's");
        } else {
            // 121 is binary 1111001, so bits 1 and 2 are off, like their rows.
            plan.mask = 121;
            plan.visible[1] = false;
        }
        return plan;
    }
    plan.mask = 127;
    plan.labels[0] = QStringLiteral("MIC's A1 - A3");
    plan.labels[1] = QStringLiteral("MIC's B1 - B3");
    plan.labels[2] = QStringLiteral("MIC's C1 - C3");
    return plan;
}

int SystemCheckPlan::RowOf(int checkNumber) {
    // Needs exactly one bit: 8 gives row 3, while 0 or 3 gives -1.
    for (int row = 0; row < kRows; ++row)
        if (checkNumber == (1 << row)) return row;
    return -1;
}

}  // namespace dialogs
