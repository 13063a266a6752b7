/*
 * Drives the server's module inside the test process, with a scripted presenter in the user's
 * place and a temporary world for settings and log. The fixture makes the modules; a test takes
 * one through CreateWindow() and StartUp(), ends it in some way, and compares the log records and
 * what the presenter recorded. The lock count that stands for clients belongs to one process-wide
 * object, so it has to be back at zero before the next test. The last test connects event sinks to
 * service objects and checks when each event arrives.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <utility>

#include "platform/com/Module.h"
#include "server/app/ExeModule.h"
#include "server/app/ServerPresenter.h"
#include "server/app/tests/ServerFixture.h"
#include "server/core/service/LogMessage.h"
#include "server/model/ObjectClipboard.h"
#include "server/services/COMTANDUClipBoard.h"
#include "server/services/COMTANDULocator.h"
#include "server/services/tests/ServiceFixture.h"

namespace {

using serverapp_testing::ServerWorld;

// Records what the server shows and answers questions from a script (Yes when the
// script is empty).
class ScriptedPresenter final : public ServerPresenter {
  public:
    std::vector<std::string> shown;
    std::deque<bool> answers;
    std::string tooltip;
    bool iconShown = false;
    // Runs in the middle of the next question, once: it is taken out before it is called, so a
    // question asked from within it would not start it again.
    std::function<void()> whileAsking;

    void ShowIcon(const std::string& text, MenuCommands) override {
        iconShown = true;
        tooltip = text;
    }
    void SetTooltip(const std::string& text) override { tooltip = text; }
    void RemoveIcon() override { iconShown = false; }
    void ShowBox(const std::string& caption, const std::string& text, BoxIcon) override {
        shown.push_back("box " + caption + ": " + text);
    }
    bool AskYesNo(const std::string& caption, const std::string&) override {
        shown.push_back("question " + caption);
        // What the main thread runs while the box waits for the user.
        if (auto work = std::exchange(whileAsking, nullptr)) work();
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ShowAbout(const std::string& versionLine, const std::string& notice) override {
        shown.push_back("about " + versionLine + " / " + notice);
    }
};

class ExeModuleTest : public ::testing::Test {
  protected:
    // Points this process at the temporary world before a test makes a module, so that settings
    // and runtime files stay out of the user's own folders.
    ExeModuleTest() {
        ::setenv("VANTOREL_HOME", world_.home().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", world_.runtime().c_str(), 1);
        // The folder of the program path that makeModule() passes; it becomes the install folder
        // when the settings store names none.
        std::filesystem::create_directory(world_.home() / "bin");
    }
    ~ExeModuleTest() override {
        // The count outlives the fixture. A test that stops early or keeps its locks would
        // otherwise change whether the next one sees an exit question.
        while (platform::com::Module::instance().lockCount() > 0) {
            platform::com::Module::instance().unlock();
        }
    }

    // The modules here get no class object host, and the program path names a file that is never
    // created.
    std::unique_ptr<CExeModule> makeModule() {
        return std::make_unique<CExeModule>(CExeModule::Options{
            &presenter_, nullptr, (world_.home() / "bin" / "OrvantaServe").string()});
    }
    // A module past its window creation and start-up.
    std::unique_ptr<CExeModule> startedModule() {
        world_.setApplicationPath(world_.install().string());
        auto module = makeModule();
        EXPECT_TRUE(module->CreateWindow());
        EXPECT_TRUE(module->StartUp());
        return module;
    }

    ServerWorld world_;
    ScriptedPresenter presenter_;
};

TEST_F(ExeModuleTest, TheInstallFolderComesFromTheSettingsStoreWithAClosingSlash) {
    // A slash and 250 letters make 251 characters. The expected folder is the first 191 of them
    // and a closing slash, 192 in all.
    const std::string longFolder = "/" + std::string(250, 'd');
    const struct {
        std::optional<std::string> stored;
        std::string expected;  // empty: start-up fails
    } cases[] = {
        {world_.install().string(), world_.install().string() + "/"},
        {world_.install().string() + "/", world_.install().string() + "/"},
        {std::nullopt, (world_.home() / "bin").string() + "/"},
        {"", ""},
        {longFolder, longFolder.substr(0, 191) + "/"},
    };
    for (const auto& c : cases) {
        // Deletes what the case before stored, so that the case without a value really finds none.
        std::filesystem::remove(world_.registry().hivePath(platform::RegHive::CurrentUser));
        if (c.stored) world_.setApplicationPath(*c.stored);
        auto module = makeModule();
        ASSERT_TRUE(module->CreateWindow());
        // A missing value and an empty one differ: the first falls back to the program's folder,
        // the second makes start-up fail and leaves the install folder empty.
        EXPECT_EQ(module->StartUp(), !c.expected.empty()) << c.expected;
        EXPECT_EQ(module->InstallFolder(), c.expected);
    }
}

TEST_F(ExeModuleTest, StartUpLoadsTheTextsOpensTheLogAndAnnouncesItself) {
    // Start-up succeeds without this library too, as the other tests show; it is put here for the
    // texts checked below.
    std::filesystem::copy_file(QUORIL_LIBRARY, world_.install() / "libQuoril.so");
    auto module = startedModule();
    EXPECT_EQ(module->Texts().deviceTypeMask, 3932160u);
    EXPECT_EQ(presenter_.tooltip, "Orvanta Protocol Server");
    EXPECT_EQ(world_.logMessages(), std::vector<std::string>{"Initialized"});
    EXPECT_TRUE(module->Locator().IsActive());

    // A second module of the user gets no window: the first holds the lock.
    auto second = makeModule();
    EXPECT_FALSE(second->CreateWindow());
    EXPECT_FALSE(second->StartUp());

    module->Shutdown();
    // The second call must do nothing more: the log below still has a single "Terminated".
    module->Shutdown();
    EXPECT_EQ(world_.logMessages(), (std::vector<std::string>{"Initialized", "Terminated"}));
    EXPECT_FALSE(presenter_.iconShown);
    EXPECT_FALSE(module->Locator().IsActive());
    // Shutdown() alone gives up the lock, for the first module object still exists at this point.
    EXPECT_TRUE(second->CreateWindow());
}

TEST_F(ExeModuleTest, TheExitQuestionIsAskedOnlyWhileClientsHoldObjects) {
    // Result 1 means the module has shut down, 0 that it stays up. A single lock is not enough for
    // a question. With two locks and asking set, the answer decides; with asking off, the module
    // ends at once whatever the count.
    const struct {
        int locks;
        bool asking;
        std::optional<bool> answer;  // nothing: no question expected
        int result;
    } cases[] = {
        {0, true, std::nullopt, 1}, {1, true, std::nullopt, 1},  {2, true, false, 0},
        {2, true, true, 1},         {2, false, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        auto module = startedModule();
        for (int i = 0; i < c.locks; ++i) platform::com::Module::instance().lock();
        // Cleared so that the size checked below counts this case's question alone.
        presenter_.shown.clear();
        if (c.answer) presenter_.answers = {*c.answer};
        EXPECT_EQ(module->ExitQuestion(c.asking), c.result) << c.locks << c.asking;
        EXPECT_EQ(presenter_.shown.size(), c.answer ? 1u : 0u);
        EXPECT_EQ(module->IsShutDown(), c.result == 1);
        // After the answer No the module is still up and holds the lock that admits one module per
        // user. It has to go before the next round, or CreateWindow() would fail there.
        module.reset();
        for (int i = 0; i < c.locks; ++i) platform::com::Module::instance().unlock();
        std::filesystem::remove(world_.logPath());
    }
}

TEST_F(ExeModuleTest, ACriticalReportShutsDownInOrderAndEndsWithCode1EvenOnNo) {
    auto module = startedModule();
    // Two locks are the fewest that bring up the question, and the test needs it asked to show
    // that No is overruled. The fixture's destructor gives them back.
    platform::com::Module::instance().lock();
    platform::com::Module::instance().lock();
    presenter_.answers = {false};
    LogMessage("KDPProtocol", "lost everything", 5);
    // The loop returns by itself with code 1; nothing else in the test asks it to end.
    EXPECT_EQ(module->Loop().run(), 1);
    ASSERT_EQ(presenter_.shown.size(), 2u);
    EXPECT_EQ(presenter_.shown[0],
              "box KDPProtocol: Critical: lost everything\t\t\n\nThe Orvanta Protocol Server "
              "cannot function and\n will terminate after you press the OK button.");
    EXPECT_EQ(presenter_.shown[1], "question Exit Orvanta");
    EXPECT_TRUE(module->IsShutDown());
    // "Terminated" must come after the critical record, so the log is still open while the failure
    // is being reported.
    EXPECT_EQ(world_.logMessages(),
              (std::vector<std::string>{"Initialized", "Critical: lost everything", "Terminated"}));
}

TEST_F(ExeModuleTest, ASecondEndOfSessionWhileTheQuestionIsOpenEndsWithoutAskingAgain) {
    auto module = startedModule();
    platform::com::Module::instance().lock();
    platform::com::Module::instance().lock();
    presenter_.shown.clear();
    presenter_.answers = {false};
    // The second call comes while the first still waits inside AskYesNo(). Only one question is
    // recorded, and the module ends although the first call then gets its scripted No.
    presenter_.whileAsking = [&] { module->EndSession(); };
    module->EndSession();
    EXPECT_EQ(presenter_.shown, std::vector<std::string>{"question Exit Orvanta"});
    EXPECT_TRUE(module->IsShutDown());
    module.reset();
    platform::com::Module::instance().unlock();
    platform::com::Module::instance().unlock();
}

}  // namespace

namespace {

// The module raises the service objects' events: ConnectionsChanged on its main
// thread after the locator announced a change, ClipboardChanged on the copying thread,
// AsyncFoundNetworkUnit through its event pool.
TEST_F(ExeModuleTest, TheServiceObjectsHearWhatTheModuleAnnounces) {
    namespace com = platform::com;
    auto module = startedModule();
    com::ComPtr<com::CachedObject<CCOMTANDUClipBoard>> clipboard;
    ASSERT_EQ(com::CachedObject<CCOMTANDUClipBoard>::create(&clipboard), com::S_OK);
    com::ComPtr<com::CachedObject<CCOMTANDULocator>> locator;
    ASSERT_EQ(com::CachedObject<CCOMTANDULocator>::create(&locator), com::S_OK);
    const auto clipEvents =
        service_tests::Advise(clipboard.get(), TANDUServeLib::DIID_ITANDUClipBoardEvents);
    const auto locatorEvents =
        service_tests::Advise(locator.get(), TANDUServeLib::DIID_ITANDULocatorEvents);

    // This event is at the sink as soon as the call returns, without a run of the loop in between.
    ObjectClipboard::NotifyChanged();
    EXPECT_EQ(clipEvents->Calls().size(), 1u);

    module->Locator().AddConnection("127.0.0.2:23", kConnTcp, 0x0200007F, 20, "", "", "127.0.0.2",
                                    0);
    // Posted: nothing reaches the sinks before the main thread runs it.
    EXPECT_TRUE(locatorEvents->Calls().empty());
    module->Loop().runPending();
    ASSERT_EQ(locatorEvents->Calls().size(), 1u);
    EXPECT_EQ(locatorEvents->Calls()[0].dispId, 1);

    EXPECT_EQ(module->Locator().FoundNetworkUnit("127.0.0.9", 0), 0);
    // Running the loop would not be enough for an event from the pool, so the test waits for it.
    // The 2 includes the ConnectionsChanged call received before.
    ASSERT_TRUE(locatorEvents->AwaitCalls(2));
    EXPECT_EQ(locatorEvents->Calls()[1].dispId, 2);
    module->Shutdown();
}

}  // namespace
