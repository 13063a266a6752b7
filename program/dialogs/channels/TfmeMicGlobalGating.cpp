/*
 * Shows the unit's microphone limit in a drop-down list and writes the user's choice back to the
 * unit. SetUnit binds the unit and refreshes the whole table; after that, the unit's DataChanged
 * signal refreshes by the ordinal it carries. A choice travels the other way, through the table's
 * Write, which is given the put and the change notice as one action.
 */
#include "program/dialogs/channels/TfmeMicGlobalGating.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

#include "program/client/ServerError.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

TfmeMicGlobalGating::TfmeMicGlobalGating(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QWidget(parent), table_(presenter) {
    setObjectName(QStringLiteral("MicGlobalGating"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new QGroupBox(QStringLiteral("System Settings"), this);
    outer->addWidget(box);
    auto* row = new QHBoxLayout(box);
    row->addWidget(new QLabel(QStringLiteral("Max Number of Microphones"), box));
    cmbMaxMics_ = new QComboBox(box);
    cmbMaxMics_->setObjectName(QStringLiteral("cmbMaxMics"));
    // The item index is the stored value: All is 0, and "3" sits at index 3. Reordering the items
    // would break both reading and writing.
    cmbMaxMics_->addItem(QStringLiteral("All"));
    for (int n = 1; n <= 8; ++n) cmbMaxMics_->addItem(QString::number(n));
    row->addWidget(cmbMaxMics_);
    row->addStretch();

    // activated fires on a user's choice, not on setCurrentIndex, so a refresh does not write
    // back.
    connect(cmbMaxMics_, &QComboBox::activated, this, [this](int item) {
        table_.Write(PRP_MAXMICS, [&] {
            check(unit_.object().put_MaxMics(static_cast<std::int16_t>(item)));
            check(unit_.object().FireDataChanged(PRP_MAXMICS));
        });
    });
    table_.Add({PRP_MAXMICS}, [this] {
        std::int16_t value = 0;
        check(unit_.object().get_MaxMics(&value));
        cmbMaxMics_->setCurrentIndex(value);
    });
    connect(&unit_, &client::TTANDUUnit::DataChanged, this,
            [this](EPropertyOrd ordinal) { table_.Refresh(ordinal); });
}

void TfmeMicGlobalGating::SetUnit(const TANDUServeLib::ITANDUUnitObjProxy& unit) {
    unit_.bind(unit);
    table_.Refresh(PRP_ALL);
}

}  // namespace dialogs
