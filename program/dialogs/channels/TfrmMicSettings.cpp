/*
 * Shows a block of neighbouring microphones on four pages, with one row per microphone on each
 * page. The constructor builds empty pages, and SetUnit fills them with frames that share one
 * microphone object per row. The form itself handles what concerns several frames at once: the
 * gate LEDs, copying settings to the other rows, and stopping the meters. Events of the unit drive
 * the LEDs and can also close the form. The first microphone must be set before SetUnit, because
 * rows are numbered from it.
 */
#include "program/dialogs/channels/TfrmMicSettings.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/channels/ChannelApplyToAll.h"
#include "program/dialogs/channels/MicGateLeds.h"
#include "program/dialogs/channels/TfmeMicAECMeter.h"
#include "program/dialogs/channels/TfmeMicGating.h"
#include "program/dialogs/channels/TfmeMicGlobalGating.h"
#include "program/dialogs/channels/TfmeMicGlobalProcessing.h"
#include "program/dialogs/channels/TfmeMicLevel.h"
#include "program/dialogs/channels/TfmeMicProcessing.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/shared/ActivePageButton.h"
#include "program/dialogs/shared/NilUnit.h"
#include "program/dialogs/shared/SettingsDialogFrame.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/TDLLRes.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

constexpr unsigned kHeaderPicture = 230;

// Hands the page's layout back through `column`, which is how the constructor's lambdas fill
// levelPage_ and its siblings; SetUnit adds its frames there. The page has no parent yet, so the
// caller has to take it over.
QWidget* Page(const QString& name, QVBoxLayout*& column) {
    auto* page = new QWidget;
    page->setObjectName(name);
    column = new QVBoxLayout(page);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(0);
    return page;
}

}  // namespace

TfrmMicSettings::TfrmMicSettings(shell::MessageBoxPresenter& presenter,
                                 const DialogLauncher& launcher, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter),
      launcher_(launcher) {
    SettingsDialogFrame::Dress(*this, QStringLiteral("frmMicSettings"),
                               QStringLiteral("Mic Settings"), kHelpContext);
    auto* column = new QVBoxLayout(this);
    SettingsDialogFrame::AddFlowPicture(*this, *column, kHeaderPicture);
    const auto pages = SettingsDialogFrame::AddPages(
        *this, *column, QStringLiteral("pgcTANDUMicSettings"), kClassName,
        {{QStringLiteral("btnLevel"), QStringLiteral("Level"),
          [this] { return Page(QStringLiteral("tshtLevel"), levelPage_); }},
         {QStringLiteral("btnProcessing"), QStringLiteral("Processing"),
          [this] { return Page(QStringLiteral("tshtProcessing"), processingPage_); }},
         {QStringLiteral("btnGating"), QStringLiteral("Gating"),
          [this] { return Page(QStringLiteral("tshtGating"), gatingPage_); }},
         {QStringLiteral("btnAECMeter"), QStringLiteral("AEC Meter"),
          [this] { return Page(QStringLiteral("tshtAECMeter"), aecPage_); }}});
    gbtnSettings_ = pages.buttons;
    connect(&unit_, &client::TTANDUUnit::DataChanged, this,
            [this](EPropertyOrd ordinal) { UnitDataChanged(ordinal); });
}

TfrmMicSettings::~TfrmMicSettings() {
    shell::SaveFormTempPosition(*this);
}

// Throws on a null unit or a failed server call, so callers wrap it in runServerCommand. Call it
// once per form: a second call would add another set of rows below the first.
void TfrmMicSettings::SetUnit(const Unit& unit) {
    if (!unit) throw std::invalid_argument(NilUnit::kText.toStdString());
    unit_.bind(unit);

    // The global frames are added before the loop, which places them above the microphone rows of
    // their pages.
    globalProcessing_ = new TfmeMicGlobalProcessing(presenter_);
    processingPage_->addWidget(globalProcessing_);
    globalProcessing_->SetUnit(unit);
    globalGating_ = new TfmeMicGlobalGating(presenter_);
    gatingPage_->addWidget(globalGating_);
    globalGating_->SetUnit(unit);

    eObjectType type{};
    check(unit.get_TypeID(&type));
    const int unitType = static_cast<int>(type);
    // One handler serves three kinds of frame; the microphone passed in tells which row the
    // settings come from. The AEC meter frames have nothing to copy and get no handler.
    auto applyToAll = [this](client::TTANDUMic& mic) { ApplyToAll(mic); };
    for (int i = 0; i < kRows; ++i) {
        const int channel = firstMic_ + i;
        const QString label = QStringLiteral("Mic %1").arg(channel);
        ITANDUMicProxy mic;
        check(unit.get_TANDUMic(static_cast<std::int16_t>(channel), &mic));
        const auto row = static_cast<std::size_t>(i);
        // Object names count rows while labels count microphones: with firstMic_ 9, the first row
        // is labelled "Mic 9" but its level frame is named "MicLevel1".
        const QString number = QString::number(i + 1);

        level_[row] = new TfmeMicLevel(presenter_);
        level_[row]->setObjectName(QStringLiteral("MicLevel") + number);
        levelPage_->addWidget(level_[row]);
        processing_[row] = new TfmeMicProcessing(presenter_, launcher_);
        processing_[row]->setObjectName(QStringLiteral("MicProcessing") + number);
        processingPage_->addWidget(processing_[row]);
        gating_[row] = new TfmeMicGating(presenter_);
        gating_[row]->setObjectName(QStringLiteral("MicGating") + number);
        gatingPage_->addWidget(gating_[row]);
        aec_[row] = new TfmeMicAECMeter(presenter_);
        aec_[row]->setObjectName(QStringLiteral("MicAECMeter") + number);
        aecPage_->addWidget(aec_[row]);
        for (MicFrame* frame : std::initializer_list<MicFrame*>{level_[row], processing_[row],
                                                                gating_[row], aec_[row]})
            frame->SetMic(mic, label, unitType);
        level_[row]->OnApplyToAll = applyToAll;
        processing_[row]->OnApplyToAll = applyToAll;
        gating_[row]->OnApplyToAll = applyToAll;
    }
    // The stretch must come after the last row: it takes up the spare height and keeps the rows
    // together at the top.
    for (QVBoxLayout* page : {levelPage_, processingPage_, gatingPage_, aecPage_})
        page->addStretch();
    RefreshLeds();
}

void TfrmMicSettings::RefreshLeds() {
    // The unit is bound before the rows are made, so an event may arrive when there are no LEDs to
    // set yet.
    if (!unit_.isBound() || level_[0] == nullptr) return;
    const Unit unit = unit_.object();
    client::runServerCommand(presenter_, [&] {
        for (std::size_t row = 0; row < level_.size(); ++row) {
            const auto channel = static_cast<std::int16_t>(firstMic_ + static_cast<int>(row));
            // The gate state is read once per microphone and shown on all four pages, so the pages
            // agree whichever one is in front.
            MicGateLeds::Show(MicGateLeds::Read(unit, level_[row]->MicObject(), channel),
                              {level_[row]->GateLed(), processing_[row]->GateLed(),
                               gating_[row]->GateLed(), aec_[row]->GateLed()});
        }
    });
}

void TfrmMicSettings::UnitDataChanged(EPropertyOrd ordinal) {
    // Once closing has begun, later events are ignored, so that none of them refreshes the LEDs or
    // rejects the form a second time.
    if (closed_) return;
    const Unit unit = unit_.object();
    if (ordinal == PRP_ALL || ordinal == PRP_GATESTATUS) {
        RefreshLeds();
    } else if (ordinal == PRP_CHILDPROPERTY) {
        // The event says only that something below the unit changed, so the property is asked for.
        // Of these, only a mute or a full change affects the LEDs.
        EPropertyOrd child = PRP_ALL;
        if (client::runServerCommand(presenter_, [&] { check(unit.get_ChildPropID(&child)); }) &&
            (child == PRP_ALL || child == PRP_MUTE))
            RefreshLeds();
    } else if (ordinal == PRP_PODTYPE && firstMic_ >= 9) {
        VariantBool present = platform::com::VARIANT_TRUE;
        if (!client::runServerCommand(presenter_,
                                      [&] { check(unit.get_CorvadaM4XPresent(&present)); }))
            return;
        if (present.isTrue()) return;
        // The microphones shown are gone with the expansion: nothing is left to switch.
        closingForExpansion_ = true;
        reject();
    }
}

// The targets are the microphones with a row on this form, the source among them, and not every
// microphone of the unit. Any one page's frames would do to collect them, as the four frames of a
// row share a microphone.
void TfrmMicSettings::ApplyToAll(client::TTANDUMic& source) {
    std::vector<ITANDUChannelProxy> mics;
    for (TfmeMicLevel* frame : level_)
        if (frame != nullptr) mics.push_back(frame->MicObject());
    ChannelApplyToAll::Run(presenter_, source.object(), mics, true);
}

void TfrmMicSettings::done(int result) {
    if (!closed_) {
        closed_ = true;
        if (!closingForExpansion_) SwitchMetersOff();
    }
    QDialog::done(result);
}

void TfrmMicSettings::SwitchMetersOff() {
    if (!unit_.isBound() || level_[0] == nullptr) return;
    // A unit or server already gone has no meter left to stop.
    try {
        VariantBool comm;
        check(unit_.object().get_HasComm(&comm));
        if (!comm.isTrue()) return;
        for (TfmeMicLevel* frame : level_) {
            const ITANDUMicProxy mic = frame->MicObject();
            // The types are switched off without asking which of them run, because frames on
            // different pages may have started different ones. The first failure ends the loop for
            // the remaining microphones too.
            for (const EMeterType type : {MT_POSTGAIN, MT_INPUT, MT_ERL, MT_ERLE, MT_ERL_ERLE})
                check(mic.put_MeterStatus(type, TGL_OFF));
            // A Q47's level meter is its pre-gain one, which would run on otherwise.
            if (frame->MeterType() != MT_POSTGAIN)
                check(mic.put_MeterStatus(frame->MeterType(), TGL_OFF));
        }
    } catch (const client::ServerError&) {
    }
}

void TfrmMicSettings::keyPressEvent(QKeyEvent* event) {
    // Only "Close" closes this form.
    if (event->key() == Qt::Key_Escape) {
        // QDialog would turn this key into reject(), so the event is accepted here and not passed
        // on.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ShowMicSettings(const ITANDUUnitObjProxy& unit, int firstMic,
                     shell::MessageBoxPresenter& presenter, const DialogLauncher& launcher,
                     QWidget* parent) {
    static QPointer<TfrmMicSettings> shown;
    if (shown) {
        shown->activateWindow();
        return;
    }
    if (NilUnit::Refused(unit, presenter)) return;
    TfrmMicSettings form(presenter, launcher, parent);
    shown = &form;
    shell::RestoreFormTempPosition(form, false);
    // Has to come before SetUnit, which works out each row's channel from it: first microphone 5
    // gives 5 for row 0 and 6 for row 1.
    form.SetFirstMic(firstMic);
    // A failure halfway through leaves the form only partly filled, so it is given up and never
    // shown.
    if (!client::runServerCommand(presenter, [&] { form.SetUnit(unit); })) return;
    ActivePageButton::Restore(*form.PageButtons(), TfrmMicSettings::kClassName);
    form.exec();
}

}  // namespace dialogs
