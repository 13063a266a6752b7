/*
 * Builds a settings dialog in two stages and runs it modally. The constructor lays out empty pages
 * from the page list; SetUnit later asks the unit for its channel count and calls BuildChannel for
 * each channel, which puts rows on those pages through AddRow and registers channels through
 * AddChannel. The split is needed because BuildChannel is pure virtual and cannot be reached while
 * the base class is being constructed. The registered channels serve both "Apply to all" and the
 * switching off of the meters in done.
 */
#include "program/dialogs/channels/ChannelSettingsForm.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/client/TTANDUBlock.h"
#include "program/dialogs/channels/ChannelApplyToAll.h"
#include "program/dialogs/channels/ChannelRow.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/shared/ActivePageButton.h"
#include "program/dialogs/shared/NilUnit.h"
#include "program/dialogs/shared/SettingsDialogFrame.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/TDLLRes.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

ChannelSettingsForm::ChannelSettingsForm(Kind kind, const std::vector<PageSpec>& pages,
                                         shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      kind_(std::move(kind)),
      presenter_(presenter) {
    SettingsDialogFrame::Dress(*this, kind_.name, kind_.caption, kind_.helpContext);
    auto* column = new QVBoxLayout(this);
    SettingsDialogFrame::AddFlowPicture(*this, *column, kind_.flowPicture);
    // The pages are made here, empty; the rows come with the unit.
    std::vector<SettingsDialogFrame::Page> made;
    for (const PageSpec& page : pages) {
        // Each builder holds its own copy of the page spec and adds its column to pageColumns_
        // when it runs, so the order in which the builders run decides which page number AddRow
        // reaches.
        made.push_back({page.button, page.caption, [this, page] {
                            auto* widget = new QWidget;
                            widget->setObjectName(controls::PageButtonGroup::PageName(page.button));
                            auto* rows = new QVBoxLayout(widget);
                            rows->setContentsMargins(2, 2, 2, 2);
                            rows->setSpacing(0);
                            pageColumns_.push_back(rows);
                            return widget;
                        }});
    }
    // AddPages takes its pages as a list; two or one are all these forms have.
    const auto framed =
        made.size() == 2
            ? SettingsDialogFrame::AddPages(*this, *column, QStringLiteral("pgcSettings"),
                                            kind_.className, {made[0], made[1]})
            : SettingsDialogFrame::AddPages(*this, *column, QStringLiteral("pgcSettings"),
                                            kind_.className, {made[0]});
    buttons_ = framed.buttons;
    pages_ = framed.stack;
}

ChannelSettingsForm::~ChannelSettingsForm() {
    shell::SaveFormTempPosition(*this);
}

// Meant for one call per form: nothing here clears the rows, channels or pages, so a second call
// would add rows below the stretch. Channels count from 1, and a count of 0 leaves the pages with
// just the stretch. The nil check comes before unit_ is set, so done sees no unit after that
// refusal.
void ChannelSettingsForm::SetUnit(const Unit& unit) {
    if (!unit) throw std::invalid_argument(NilUnit::kText.toStdString());
    unit_ = unit;
    eObjectType type{};
    check(unit.get_TypeID(&type));
    std::int16_t count = 0;
    check(unit.get_ChannelCount(kind_.group, &count));
    for (int n = 1; n <= count; ++n) BuildChannel(unit, n, static_cast<int>(type));
    // The stretch goes in after the last row and takes the spare height, which keeps the rows
    // together at the top.
    for (QVBoxLayout* page : pageColumns_) page->addStretch();
}

void ChannelSettingsForm::AddRow(ChannelRow* row, int page) {
    // A page number outside the list throws std::out_of_range; a negative one becomes a huge index
    // and throws too. The layout gives the row to the page widget as its parent, so rows_ holds
    // plain pointers and must not delete them.
    pageColumns_.at(static_cast<std::size_t>(page))->addWidget(row);
    row->OnApplyToAll = [this](client::TTANDUBlock& source) { ApplyToAll(source); };
    rows_.push_back(row);
}

void ChannelSettingsForm::AddChannel(const ITANDUChannelProxy& channel) {
    channels_.push_back(channel);
}

// A row hands over its wrapper by base class, so the cast recovers the channel type. A wrapper of
// another type, or one without a block, is ignored.
void ChannelSettingsForm::ApplyToAll(client::TTANDUBlock& source) {
    const auto* typed = dynamic_cast<client::TTANDUBlockOf<ITANDUChannelProxy>*>(&source);
    if (typed == nullptr || !typed->isBound()) return;
    ChannelApplyToAll::Run(presenter_, typed->object(), channels_, true);
}

void ChannelSettingsForm::done(int result) {
    if (!closed_) {
        // Set before the server calls, so a repeated done goes straight to QDialog::done and does
        // not switch the meters again.
        closed_ = true;
        // A unit or server already gone has no meter left to stop.
        try {
            if (unit_) {
                VariantBool comm;
                check(unit_.get_HasComm(&comm));
                if (comm.isTrue())
                    for (const ITANDUChannelProxy& channel : channels_)
                        check(channel.put_MeterStatus(kind_.meterType, TGL_OFF));
            }
        } catch (const client::ServerError&) {
        }
    }
    QDialog::done(result);
}

void ChannelSettingsForm::Run(ChannelSettingsForm& form, const Unit& unit) {
    if (NilUnit::Refused(unit, form.presenter_)) return;
    // The position is restored before the form is shown, and the page after SetUnit has succeeded.
    // When SetUnit is refused, the form never reaches exec.
    shell::RestoreFormTempPosition(form, false);
    if (!client::runServerCommand(form.presenter_, [&] { form.SetUnit(unit); })) return;
    if (form.kind_.remembersPage) ActivePageButton::Restore(*form.buttons_, form.kind_.className);
    form.exec();
}

}  // namespace dialogs
