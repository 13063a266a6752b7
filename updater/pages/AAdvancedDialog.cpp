/*
 * Stacks three sub-pages in one rectangle and puts a row of tab buttons above them. A click on a
 * tab runs its On...Tab method, which calls ShowTab to show that page and hide the others. Pages
 * and buttons are both indexed by the Tab value, so the enum's numbers must match the array
 * positions.
 */
#include "updater/pages/AAdvancedDialog.h"

#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/UpdaterStrings.h"
#include "updater/pages/AAudioSettingsDialog.h"
#include "updater/pages/ADatabaseDialog.h"
#include "updater/pages/ALogDialog.h"
#include "updater/pages/PageControls.h"

namespace updater::pages {

namespace {
constexpr CaptionPictures kTabPictures{.normal = 355, .pressed = 372, .focus = 335, .mask = 0};
constexpr QRect kSubPageGeometry(10, 60, 425, 325);
}  // namespace

AAdvancedDialog::AAdvancedDialog(QWidget* parent, AHardwareDatabase* database)
    : ABackgroundDialog(parent),
      caption_(
          MakePageTitle(this, ResText(kStrAdvancedSettings))),
      audio_(new AAudioSettingsDialog(this)),
      database_(new ADatabaseDialog(this, database)),
      log_(new ALogDialog(this)) {
    setObjectName(QStringLiteral("AAdvancedDialog"));
    caption_->setObjectName(QStringLiteral("1062"));

    // The same pages are held twice: by their own types for the accessors, and here as base
    // pointers so that ShowTab can loop over them.
    pages_[kAudioSettings] = audio_;
    pages_[kDatabase] = database_;
    pages_[kLog] = log_;
    for (ABackgroundDialog* page : pages_) page->setGeometry(kSubPageGeometry);

    const struct {
        Tab tab;
        unsigned caption;
        int x;
        // Buttons are 140 wide with a gap of one: 10 + 141 = 151, 151 + 141 = 292.
        const char* id;
    } tabs[] = {{kAudioSettings, kStrAudioSettingsTab, 10, "1059"},
                {kDatabase, kStrDatabaseTab, 151, "1060"},
                {kLog, kStrLogTab, 292, "1061"}};
    for (const auto& t : tabs) {
        tabs_[t.tab] =
            MakeCaptionButton(this, ResText(t.caption), kTabPictures, QRect(t.x, 30, 140, 28));
        tabs_[t.tab]->setObjectName(QString::fromLatin1(t.id));
    }
    connect(tabs_[kAudioSettings], &QAbstractButton::clicked, this,
            [this] { OnAudioSettingsTab(); });
    connect(tabs_[kDatabase], &QAbstractButton::clicked, this, [this] { OnDatabaseTab(); });
    connect(tabs_[kLog], &QAbstractButton::clicked, this, [this] { OnLogTab(); });

    // Must come after pages_ is filled, since ShowTab calls through each entry.
    ShowTab(kAudioSettings);
}

void AAdvancedDialog::ShowTab(Tab tab) {
    for (int i = 0; i < static_cast<int>(pages_.size()); ++i) {
        // For kDatabase the calls are Show(0), Show(1), Show(0).
        pages_[static_cast<std::size_t>(i)]->Show(i == tab ? 1 : 0);
    }
}

}  // namespace updater::pages
