// The Advanced page's tabs switch its sub-pages through their shown flags.
#include <gtest/gtest.h>

#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AStaticColor.h"
#include "updater/pages/AAdvancedDialog.h"
#include "updater/pages/ALogDialog.h"

namespace {

using updater::pages::AAdvancedDialog;

// Which sub-pages are shown, by flag and by what a user sees.
std::vector<bool> Shown(const AAdvancedDialog& page) {
    std::vector<bool> shown;
    for (const auto tab :
         {AAdvancedDialog::kAudioSettings, AAdvancedDialog::kDatabase, AAdvancedDialog::kLog}) {
        // IsShown is the sub-page's own flag, isVisible is Qt's state, which is true only while
        // the parent is shown too. The two agree here only after the page itself has been shown.
        EXPECT_EQ(page.Page(tab)->IsShown(), page.Page(tab)->isVisible()) << tab;
        // The order is audio settings, database, log: {false, true, false} means that just the
        // database is shown.
        shown.push_back(page.Page(tab)->IsShown());
    }
    return shown;
}

TEST(AAdvancedDialog, TabsShowTheirSubPageAndHideTheOthers) {
    AAdvancedDialog page;
    page.resize(450, 403);
    page.show();
    EXPECT_EQ(Shown(page), (std::vector<bool>{true, false, false}));

    // The rows build on each other: each click starts from the tab the row before it left open.
    const struct {
        AAdvancedDialog::Tab tab;
        std::vector<bool> shown;
    } clicks[] = {
        {AAdvancedDialog::kDatabase, {false, true, false}},
        {AAdvancedDialog::kDatabase, {false, true, false}},  // again: nothing changes
        {AAdvancedDialog::kLog, {false, false, true}},
        {AAdvancedDialog::kAudioSettings, {true, false, false}},
    };
    for (const auto& click : clicks) {
        // click() presses and releases within the call, so the result can be checked at once
        // without running an event loop.
        page.TabButton(click.tab)->click();
        EXPECT_EQ(Shown(page), click.shown) << click.tab;
        // The tab buttons themselves are left as they are.
        for (const auto tab :
             {AAdvancedDialog::kAudioSettings, AAdvancedDialog::kDatabase, AAdvancedDialog::kLog}) {
            EXPECT_FALSE(page.TabButton(tab)->isDown());
            EXPECT_TRUE(page.TabButton(tab)->isEnabled());
        }
    }
    EXPECT_EQ(page.Page(AAdvancedDialog::kLog), page.LogPage());
}

TEST(AAdvancedDialog, CaptionTabsAndSubPagesHaveTheirPlaces) {
    AAdvancedDialog page;
    EXPECT_EQ(page.Caption()->text(), QStringLiteral("Advanced Settings"));
    EXPECT_EQ(page.Caption()->geometry(), QRect(140, 4, 300, 26));
    EXPECT_TRUE(page.Caption()->font().bold());
    EXPECT_EQ(page.Caption()->TextColor(), QColor(255, 255, 255));

    // The tabs are 140 wide with one pixel between them: 10 + 140 = 150, so the next starts at
    // 151, and the third at 292. The letter after each & is the tab's shortcut, so O, B and L must
    // stay different.
    const struct {
        AAdvancedDialog::Tab tab;
        const char* text;
        QRect geometry;
    } tabs[] = {{AAdvancedDialog::kAudioSettings, "Audi&o Settings", {10, 30, 140, 28}},
                {AAdvancedDialog::kDatabase, "Data&base", {151, 30, 140, 28}},
                {AAdvancedDialog::kLog, "&Log", {292, 30, 140, 28}}};
    for (const auto& t : tabs) {
        EXPECT_EQ(page.TabButton(t.tab)->text(), QString::fromLatin1(t.text));
        EXPECT_EQ(page.TabButton(t.tab)->geometry(), t.geometry);
        // The sub-pages share one rectangle, which is why no more than one may be shown at a time.
        EXPECT_EQ(page.Page(t.tab)->geometry(), QRect(10, 60, 425, 325));
    }
    EXPECT_EQ(page.AudioSettingsPage()->objectName(), QStringLiteral("AAudioSettingsDialog"));
    EXPECT_EQ(page.DatabasePage()->objectName(), QStringLiteral("ADatabaseDialog"));
}

}  // namespace
