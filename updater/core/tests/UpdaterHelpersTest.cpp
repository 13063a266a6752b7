/*
 * Checks the updater's lookups of strings, message boxes, version text and folders by comparing
 * each with a known answer. The message box tests share a fixture that puts a recording presenter
 * in place of a real window, so a call to ShowMessage returns a scripted or default answer and
 * leaves a record to inspect. The folder tests change process-wide environment variables through a
 * scoped helper, which makes the nesting of its objects part of each case. Functions that take a
 * path or base are tried with fixed inputs, next to the ones that read the running program.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/tests/TempFolder.h"
#include "platform/version/BuildVersion.h"
#include "updater/core/HeadlessMessagePresenter.h"
#include "updater/core/MessageBoxStyle.h"
#include "updater/core/StringTable.h"
#include "updater/core/UpdaterHelpers.h"

namespace {

using namespace updater;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
  public:
    // A null value removes the variable for the scope. Only the name's pointer is kept, so the
    // name must outlive the object; the string literals used here do.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        // Copied before the change below, because setenv or unsetenv may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        // An empty optional means the variable was not set at all, which differs from being set to
        // an empty text.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly over a later change.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(LoadResString, GivesTheUsEnglishTextOrNothing) {
    EXPECT_EQ(LoadResString(11115), u"(unknown)");
    EXPECT_EQ(LoadResString(11108),
              u"Only one device allowed.\nPlease unplug all devices but one.");
    EXPECT_EQ(LoadResString(11006), u"");
    EXPECT_EQ(LoadResString(0), u"");

    // Only US English counts, and an empty entry is none.
    constexpr StringEntry kEntries[] = {
        {1, 0x0407, u"Nur Deutsch"}, {2, kLanguageEnglishUs, u""},      {2, 0x0407, u"Leer"},
        {3, 0x0407, u"Drei"},        {3, kLanguageEnglishUs, u"Three"},
    };
    // Entry 3 lists its other language first, so a lookup that stopped at the first matching
    // number would return "Drei".
    const StringTable table(kEntries);
    EXPECT_EQ(table.Load(1), u"");
    EXPECT_EQ(table.Load(2), u"");
    EXPECT_EQ(table.Load(3), u"Three");
}

class ShowMessageTest : public ::testing::Test {
  protected:
    void SetUp() override { MessagePresenter::Install(presenter_); }
    // Uninstalling here keeps the presenter's callback, which captures this fixture, from being
    // reached by later tests.
    void TearDown() override { MessagePresenter::Install(nullptr); }

    std::shared_ptr<HeadlessMessagePresenter> presenter_ =
        std::make_shared<HeadlessMessagePresenter>(
            [this](const std::string& line) { lines_.push_back(line); });
    std::vector<std::string> lines_;
};

TEST_F(ShowMessageTest, GoesThroughThePresenterAndReturnsItsAnswer) {
    // One answer for two boxes: the first takes No, and the second finds none left and falls back
    // to its default button, OK.
    presenter_->ScriptAnswers({kAnswerNo});
    EXPECT_EQ(ShowMessage(u"Warning", u"Remove Item from my devices?", kBoxYesNo | kBoxIconWarning),
              kAnswerNo);
    EXPECT_EQ(ShowMessage(u"Error", u"Database Error.", kBoxIconError), kAnswerOk);

    const auto shown = presenter_->Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, u"Warning");
    EXPECT_EQ(shown[0].text, u"Remove Item from my devices?");
    // 0x34 is 0x30 for the warning icon plus 0x04 for yes/no: the style arrives unchanged.
    EXPECT_EQ(shown[0].style, 0x34);
    EXPECT_EQ(shown[1].style, 16);
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[1], "[Error] Database Error. -> 1");
}

TEST_F(ShowMessageTest, UnscriptedBoxesTakeTheirDefaultButton) {
    struct Case {
        int style;
        int answer;
    };
    // The default flag picks a button by position: the second of Abort, Retry, Ignore is Retry.
    // Without a flag the first button answers.
    const Case cases[] = {
        {kBoxOk, kAnswerOk},
        {kBoxOkCancel | kBoxDefaultButton2, kAnswerCancel},
        {kBoxYesNo | kBoxIconWarning, kAnswerYes},
        {kBoxYesNo | kBoxDefaultButton2, kAnswerNo},
        {kBoxYesNoCancel | kBoxDefaultButton3, kAnswerCancel},
        {kBoxAbortRetryIgnore | kBoxDefaultButton2, kAnswerRetry},
        {kBoxRetryCancel, kAnswerRetry},
        {kBoxYesNo | kBoxDefaultButton3, kAnswerYes},  // no third button: the first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShowMessage(u"Caption", u"Text", c.style), c.answer) << c.style;
    }
}

TEST(GetProductVersion, ReadsTheProgramsVersionRecord) {
    const std::u16string expected = [] {
        const std::string text = std::to_string(platform::kBuildVersionMajor) + "." +
                                 std::to_string(platform::kBuildVersionMinor) + "." +
                                 std::to_string(platform::kBuildVersionPatch) + "." +
                                 std::to_string(platform::kBuildVersionTweak);
        // Digits and dots are ASCII, so widening char by char gives correct UTF-16.
        return std::u16string(text.begin(), text.end());
    }();
    EXPECT_EQ(GetProductVersion(), expected);

    platform::testing::TempFolder folder;
    platform::testing::writeFile(folder.path() / "plain", "no version record here");
    // A file without a record and a file that does not exist both give empty text, not an
    // exception.
    EXPECT_EQ(ProductVersionOf(folder.path() / "plain"), u"");
    EXPECT_EQ(ProductVersionOf(folder.path() / "missing"), u"");
}

TEST(GetCommonDataFolder, JoinsTheBaseTheProductFoldersAndTheSubFolder) {
    struct Case {
        const char* base;
        const char* sub;
        const char* folder;
    };
    // The base may end in a slash or not, and one separator results either way. An empty subfolder
    // still leaves the trailing slash.
    const Case cases[] = {
        {"/srv/shared", "log/", "/srv/shared/Vantorel/Talvo/log/"},
        {"/srv/shared/", "log/", "/srv/shared/Vantorel/Talvo/log/"},
        {"/srv/shared", "", "/srv/shared/Vantorel/Talvo/"},
        {"", "log/", "/Vantorel/Talvo/log/"},  // no base known
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommonDataFolderUnder(c.base, c.sub), c.folder) << c.base << " + " << c.sub;
    }
}

TEST(GetCommonDataFolder, TakesTheConfiguredBaseElseTheXdgDataFolder) {
    // Held for the whole test, since the last case falls back to a folder below HOME.
    ScopedEnvironment home("HOME", "/home/user");
    {
        ScopedEnvironment configured("VANTOREL_COMMON_DATA", "/var/lib/shared");
        ScopedEnvironment xdg("XDG_DATA_HOME", "/home/user/data");
        EXPECT_EQ(GetCommonDataFolder("log/"), "/var/lib/shared/Vantorel/Talvo/log/");
    }
    // Removed for the remaining cases, so a value set on the host cannot win over the XDG folder.
    ScopedEnvironment configured("VANTOREL_COMMON_DATA", nullptr);
    {
        ScopedEnvironment xdg("XDG_DATA_HOME", "/home/user/data");
        EXPECT_EQ(GetCommonDataFolder("log/"), "/home/user/data/Vantorel/Talvo/log/");
    }
    {
        // A relative XDG folder is no folder at all.
        ScopedEnvironment xdg("XDG_DATA_HOME", "data");
        EXPECT_EQ(GetCommonDataFolder("log/"), "/home/user/.local/share/Vantorel/Talvo/log/");
    }
}

TEST(GetModuleSubfolder, IsTheProgramsFolderWithItsSeparator) {
    // Everything up to and including the last slash is kept, so a bare name gives empty text.
    EXPECT_EQ(ModuleSubfolderOf("/opt/tools/app"), "/opt/tools/");
    EXPECT_EQ(ModuleSubfolderOf("/app"), "/");
    EXPECT_EQ(ModuleSubfolderOf("app"), "");

    const std::string folder = GetModuleSubfolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // Ties the test to its executable's name: renaming the binary means changing this text too.
    EXPECT_EQ(std::filesystem::path(folder + "updater_core_tests"),
              std::filesystem::path(RunningProgramPath()));
    EXPECT_TRUE(std::filesystem::exists(folder + "updater_core_tests"));
}

}  // namespace
