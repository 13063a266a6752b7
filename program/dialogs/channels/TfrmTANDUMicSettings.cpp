/*
 * Builds and runs the dialog for the three microphones of one pod. The constructor makes empty
 * pages; SetUnit, which needs the pod number set first, fetches the microphones, gives each a row
 * on all three pages and starts the level meters that are ticked. From then on the unit's change
 * notices lead to RefreshLeds, which redraws a microphone's gate state on its three rows together.
 * Closing goes through done, which stops the meters and makes later notices have no effect.
 */
#include "program/dialogs/channels/TfrmTANDUMicSettings.h"

#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/channels/ChannelApplyToAll.h"
#include "program/dialogs/channels/MicGateLeds.h"
#include "program/dialogs/channels/TfmeMicGating.h"
#include "program/dialogs/channels/TfmeMicLevel.h"
#include "program/dialogs/channels/TfmeMicProcessing.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/shared/ActivePageButton.h"
#include "program/dialogs/shared/NilUnit.h"
#include "program/dialogs/shared/SettingsDialogFrame.h"
#include "program/shell/ChannelCodes.h"
#include "program/shell/Conversions.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/MeterEnableList.h"
#include "program/shell/TDLLRes.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

constexpr unsigned kPodHeaderPicture = 184;
constexpr unsigned kPodPicture = 235;
constexpr int kPodPictureWidth = 115;
constexpr int kRowWidth = 1000;

}  // namespace

TfrmTANDUMicSettings::TfrmTANDUMicSettings(shell::MessageBoxPresenter& presenter,
                                           const DialogLauncher& launcher, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter),
      launcher_(launcher) {
    SettingsDialogFrame::Dress(*this, QStringLiteral("frmTANDUMicSettings"),
                               QStringLiteral("Mic Settings"), kHelpContext);
    auto* column = new QVBoxLayout(this);
    SettingsDialogFrame::AddFlowPicture(*this, *column, kPodHeaderPicture);
    const char* pictureNames[] = {"ImgTuvorLevel", "imgTuvorProcessing", "imgTuvorGating"};
    // Makes one page with its hidden pod picture and records both under the page's index, where
    // SetUnit finds them. The page creators below capture this lambda by reference, so they may
    // run only while the constructor does.
    auto page = [this, &pictureNames](int index, const QString& name) {
        auto* made = new QWidget;
        made->setObjectName(name);
        auto* picture = new QLabel(made);
        picture->setObjectName(QString::fromLatin1(pictureNames[index]));
        // The picture is 115 wide and 198 high. Narrow rows start at 116, which leaves one pixel
        // column free between the picture and the rows.
        picture->setGeometry(0, 0, kPodPictureWidth, 3 * 66);
        if (shell::TDLLRes::installed())
            picture->setPixmap(shell::TDLLRes::instance().LoadBitmap(kPodPicture));
        picture->hide();
        pages_[static_cast<std::size_t>(index)] = made;
        podPictures_[static_cast<std::size_t>(index)] = picture;
        return made;
    };
    const auto pages = SettingsDialogFrame::AddPages(
        *this, *column, QStringLiteral("pgcTANDUMicSettings"), kClassName,
        {{QStringLiteral("btnLevel"), QStringLiteral("Level"),
          [&] { return page(0, QStringLiteral("tshtLevel")); }},
         {QStringLiteral("btnProcessing"), QStringLiteral("Processing"),
          [&] { return page(1, QStringLiteral("tshtProcessing")); }},
         {QStringLiteral("btnGating"), QStringLiteral("Gating"),
          [&] { return page(2, QStringLiteral("tshtGating")); }}});
    gbtnSettings_ = pages.buttons;
    // With the form as context object, the connection ends when the form is destroyed.
    connect(&unit_, &client::TTANDUUnit::DataChanged, this,
            [this](EPropertyOrd ordinal) { UnitDataChanged(ordinal); });
}

TfrmTANDUMicSettings::~TfrmTANDUMicSettings() {
    // The form lives on the stack of the functions that show it, so this also runs when SetUnit
    // was refused and the dialog never appeared.
    shell::SaveFormTempPosition(*this);
}

// Must come after SetPod, since the pod decides which microphones are fetched. Any refusal throws
// out of the middle of the build, and the callers then drop the form without showing it.
void TfrmTANDUMicSettings::SetUnit(const Unit& unit) {
    if (!unit) throw std::invalid_argument(NilUnit::kText.toStdString());
    unit_.bind(unit);
    EPodType kind = POD_TYPE_NONE;
    check(unit.get_PodType(static_cast<std::int16_t>(pod_), &kind));
    const int mode = static_cast<int>(kind);
    const bool narrow = mode == 1;
    // Pods hold three consecutive microphones: pod 1 starts at 1, pod 2 at 4 and pod 3 at 7, so
    // pod 2 shows 4 to 6.
    const int first = 3 * pod_ - 2;
    auto applyToAll = [this](client::TTANDUMic& mic) { ApplyToAll(mic); };
    int y = 0;
    const int left = narrow ? kPodFrameLeft : 0;
    // The rows take the width their frames ask for, at least the usual one.
    int width = kRowWidth;
    // The three frames of a row are bound to the same microphone and placed at the same height, so
    // a microphone keeps its position when the user changes page.
    for (int i = 0; i < kRows; ++i) {
        const int n = first + i;
        ITANDUMicProxy mic;
        check(unit.get_TANDUMic(static_cast<std::int16_t>(n), &mic));
        const auto row = static_cast<std::size_t>(i);
        const QString number = QString::number(n);
        level_[row] = new TfmeMicLevel(presenter_, pages_[0]);
        level_[row]->setObjectName(QStringLiteral("MicLevel") + number);
        processing_[row] = new TfmeMicProcessing(presenter_, launcher_, pages_[1]);
        processing_[row]->setObjectName(QStringLiteral("MicProcessing") + number);
        gating_[row] = new TfmeMicGating(presenter_, pages_[2]);
        gating_[row]->setObjectName(QStringLiteral("MicGating") + number);
        for (MicFrame* frame :
             std::initializer_list<MicFrame*>{level_[row], processing_[row], gating_[row]}) {
            frame->SetMic(mic, shell::MicChannelName(n), MicFrame::kUnitQ47);
            frame->OnApplyToAll = applyToAll;
            frame->SetMode(mode);
            // Read after SetMode, so that whatever the mode changes in the frame's minimum is
            // counted. The left offset is included because the result is the width of the whole
            // page.
            width = std::max(width, left + frame->minimumWidth());
            frame->move(left, y);
            frame->MicLabel()->setText(QStringLiteral("Mic %1").arg(n));
            frame->MicLabel()->setVisible(narrow);
        }
        y += gating_[row]->height() + 1;
    }
    // A second pass is needed because the common width is known only once all rows have been
    // measured. If narrow rows ask for 900, the page becomes 116 + 900 = 1016 wide and the rows
    // 900; if they ask for 800, the page stays at 1000 and the rows stretch to 884.
    for (int i = 0; i < kRows; ++i) {
        const auto row = static_cast<std::size_t>(i);
        for (MicFrame* frame :
             std::initializer_list<MicFrame*>{level_[row], processing_[row], gating_[row]})
            frame->resize(width - left, MicFrame::kHeight);
    }
    // The pages have no layout for the rows, which are placed by hand, so the minimum size is what
    // tells the surroundings how much room they take. The height includes the one-pixel gap after
    // the last row.
    for (std::size_t p = 0; p < pages_.size(); ++p) {
        podPictures_[p]->setVisible(narrow);
        pages_[p]->setMinimumSize(width, y);
    }
    // All the rows ask for, not the toolkit's two thirds of the screen; a screen too
    // small for them cuts the form when it shows, and the page scrolls.
    resize(sizeHint());

    // Meter commands are sent only to a unit that has communication. The stored choice is looked
    // up under the channel number the microphone itself reports, and both on and off are written,
    // so the unit ends up matching the list.
    VariantBool comm;
    check(unit.get_HasComm(&comm));
    if (comm.isTrue()) {
        for (TfmeMicLevel* frame : level_) {
            std::int16_t channel = 0;
            const ITANDUMicProxy mic = frame->MicObject();
            check(mic.get_Channel(&channel));
            const bool on =
                shell::MeterEnableList::instance().GetMeterEnable(GRP_MIC, channel, MT_PREGAIN);
            check(mic.put_MeterStatus(MT_PREGAIN, shell::BoolToOnOff(on)));
        }
    }
    // Shows the present gate states at once instead of waiting for the first change notice.
    RefreshLeds();
}

// Reads the gate state of the pod's microphones and shows it on all three pages. The first test
// covers notices that arrive after the unit is bound but before the first row exists.
void TfrmTANDUMicSettings::RefreshLeds() {
    if (!unit_.isBound() || level_[0] == nullptr) return;
    const Unit unit = unit_.object();
    client::runServerCommand(presenter_, [&] {
        for (std::size_t row = 0; row < level_.size(); ++row) {
            // The same numbering as in SetUnit: row 2 of pod 3 is channel 3 * 3 - 2 + 2 = 9.
            const auto channel = static_cast<std::int16_t>(3 * pod_ - 2 + static_cast<int>(row));
            const MicGateLeds::State state =
                MicGateLeds::Read(unit, level_[row]->MicObject(), channel);
            MicGateLeds::Show(state, {level_[row]->GateLed(), processing_[row]->GateLed(),
                                      gating_[row]->GateLed()});
            if (state == MicGateLeds::State::Closed) {
                // A closed gate also lifts the mute button. The hold marks the row as busy until
                // the end of this block, so that a change made here can be told from a click by
                // the user.
                LoadingFlag::Hold busy(level_[row]->Table().BusyFlag());
                level_[row]->MuteButton()->SetDown(false);
            }
        }
    });
}

// Decides which notices of the unit call for new gate lights. The notice carries just an ordinal,
// so for a child's change the unit is asked which property and group it concerns. A child's mute
// or AEC counts whatever its group, whereas a child's "all" counts only for the microphone group.
void TfrmTANDUMicSettings::UnitDataChanged(EPropertyOrd ordinal) {
    if (closed_) return;
    if (ordinal == PRP_ALL || ordinal == PRP_GATESTATUS) {
        RefreshLeds();
        return;
    }
    if (ordinal != PRP_CHILDPROPERTY) return;
    const Unit unit = unit_.object();
    EPropertyOrd child = PRP_ALL;
    EGroup group = GRP_UNKNOWN;
    if (!client::runServerCommand(presenter_, [&] {
            check(unit.get_ChildPropID(&child));
            check(unit.get_ChildGroup(&group));
        }))
        return;
    if (child == PRP_MUTE || child == PRP_AEC || (child == PRP_ALL && group == GRP_MIC))
        RefreshLeds();
}

// The targets are the microphones of this pod, not all of the unit's, and the source itself is
// among them.
void TfrmTANDUMicSettings::ApplyToAll(client::TTANDUMic& source) {
    std::vector<ITANDUChannelProxy> mics;
    for (TfmeMicLevel* frame : level_)
        if (frame != nullptr) mics.push_back(frame->MicObject());
    ChannelApplyToAll::Run(presenter_, source.object(), mics, false);
}

// The flag is set before the server is called, so notices raised by switching the meters off are
// ignored and a second call does not repeat the work. It is not reset, so a form serves for one
// showing. The stored meter choices are left alone here, and a refusal does not keep the dialog
// from closing.
void TfrmTANDUMicSettings::done(int result) {
    if (!closed_) {
        closed_ = true;
        // A unit or server already gone has no meter left to stop.
        try {
            if (unit_.isBound() && level_[0] != nullptr) {
                VariantBool comm;
                check(unit_.object().get_HasComm(&comm));
                if (comm.isTrue())
                    for (TfmeMicLevel* frame : level_)
                        check(frame->MicObject().put_MeterStatus(MT_PREGAIN, TGL_OFF));
            }
        } catch (const client::ServerError&) {
        }
    }
    QDialog::done(result);
}

void ShowTANDUMicSettings(const ITANDUUnitObjProxy& unit, int pod,
                          shell::MessageBoxPresenter& presenter, const DialogLauncher& launcher,
                          QWidget* parent) {
    // Tested before the unit is, so while the form is up any call just raises it, even one for
    // another pod or with a nil unit.
    static QPointer<TfrmTANDUMicSettings> shown;
    if (shown) {
        shown->activateWindow();
        return;
    }
    if (NilUnit::Refused(unit, presenter)) return;
    TfrmTANDUMicSettings form(presenter, launcher, parent);
    shown = &form;
    form.SetPod(pod);
    if (!client::runServerCommand(presenter, [&] { form.SetUnit(unit); })) return;
    // Comes after SetUnit has succeeded, so a refused unit returns without touching the page
    // choice.
    ActivePageButton::Restore(*form.PageButtons(), TfrmTANDUMicSettings::kClassName);
    form.exec();
}

void ShowTANDUMicSettingsModal(const ITANDUUnitObjProxy& unit, int pod,
                               shell::MessageBoxPresenter& presenter,
                               const DialogLauncher& launcher, QWidget* parent) {
    // No pointer to an open form is kept here, so nothing stops a second call from opening
    // another, and the last chosen page is not restored.
    if (NilUnit::Refused(unit, presenter)) return;
    TfrmTANDUMicSettings form(presenter, launcher, parent);
    form.SetPod(pod);
    if (!client::runServerCommand(presenter, [&] { form.SetUnit(unit); })) return;
    form.exec();
}

}  // namespace dialogs
