/*
 * Shows one processing block as a row whose "Filter" and "Comp" buttons open dialogs and light up
 * while something is active behind them. The constructor places the controls and registers a
 * reader for each indicator; SetProcBlock binds the row to a block. The readers keep their result
 * in filterActive_ and compressorActive_, which the header's getters hand out, and pass it to
 * FilterIndicator to pick the pictures.
 */
#include "program/dialogs/channels/TfmeProcessingLevel.h"

#include <QAction>
#include <QHBoxLayout>

#include "program/client/ServerError.h"
#include "program/dialogs/channels/FilterIndicator.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/shared/DialogLauncher.h"
#include "program/dialogs/shared/LevelButtons.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

// The upper limit on filter nodes asked for: a block reporting 6 has min(6, 4) = 4 of them looked
// at.
constexpr int kFilters = 4;

}  // namespace

TfmeProcessingLevel::TfmeProcessingLevel(shell::MessageBoxPresenter& presenter,
                                         const DialogLauncher& launcher, QWidget* parent)
    : ChannelRow(QStringLiteral("fmeProcessingLevel"), false, presenter, parent),
      launcher_(launcher) {
    AddGain(QStringLiteral("Gain"));
    SetGainRange(-65, 20);
    btnFilter_ = LevelButtons::Toggle(QStringLiteral("Filter"), QStringLiteral("btnFilter"), this,
                                      FilterIndicator::kInactiveUp, FilterIndicator::kInactiveDown);
    // A click opens a dialog and holds no state, so the button must not latch; its look comes from
    // FilterIndicator::Show.
    btnFilter_->SetToggle(false);
    btnCompressor_ =
        LevelButtons::Toggle(QStringLiteral("Comp"), QStringLiteral("btnCompressor"), this,
                             FilterIndicator::kInactiveUp, FilterIndicator::kInactiveDown);
    btnCompressor_->SetToggle(false);
    Controls()->addWidget(btnFilter_);
    Controls()->addWidget(btnCompressor_);
    AddMute();
    AddMeter(QStringLiteral("Output Level"));
    Controls()->addStretch();
    // The processing dialog keeps its apply-to-all out of sight.
    ApplyToAllItem()->setVisible(false);

    btnFilter_->OnClick = [this] {
        // Without a bound block there is no object to hand to the dialog, so the click does
        // nothing.
        if (!Wrapper().isBound()) return;
        launcher_.ShowFilter(ChannelObject().dispatchPtr(), Label(), UnitType());
    };
    btnCompressor_->OnClick = [this] {
        if (!Wrapper().isBound()) return;
        launcher_.ShowCompressor(Object<ITANDUProcBlockProxy>());
    };

    AddNameRow();
    Table().Add({PRP_FILTER}, [this] {
        const auto block = Object<ITANDUProcBlockProxy>();
        std::int16_t count = 0;
        check(block.get_NumFilters(&count));
        filterActive_ = FilterIndicator::AnyActive(
            [&](std::int16_t node) {
                // A fresh proxy for each node; a refused read leaves through check, before the
                // indicator is changed.
                ITANDUFilterProxy filter;
                check(block.get_GetFilter(node, &filter));
                return filter;
            },
            std::min<int>(count, kFilters));
        FilterIndicator::Show(*btnFilter_, filterActive_);
    });
    Table().Add({PRP_COMPSELECT}, [this] {
        EOnOffToggle selected = TGL_OFF;
        check(Object<ITANDUProcBlockProxy>().get_CompSelect(&selected));
        // Kept as a member so that CompressorShownActive() answers without asking the server.
        compressorActive_ = selected == TGL_ON;
        FilterIndicator::Show(*btnCompressor_, compressorActive_);
    });
}

void TfmeProcessingLevel::SetProcBlock(const ITANDUProcBlockProxy& block, const QString& label,
                                       int unitType) {
    BindRow(block, label, unitType, QStringLiteral("Output interface is nil"), [this] {
        // The output meter is bound for a Q45 only.
        if (UnitType() == kUnitQ45) BindMeter(GRP_PROC_BLOCK, MT_OUTPUT);
    });
}

}  // namespace dialogs
