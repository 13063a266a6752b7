#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/Utf.h"
#include "updater/core/HeadlessMessagePresenter.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/GuiThreadCaller.h"
#include "updater/testing/FakePendrelScript.h"

namespace updater_test {

inline std::string utf8(std::u16string_view text) {
    return platform::utf16ToUtf8(text);
}

// The main window's messages as lines, each checked to arrive on the GUI thread.
class MessageRecorder : public updater::IMainWindowTarget {
  public:
    void OnDatabaseChanged(std::uint64_t wParam) override { add("8001 " + std::to_string(wParam)); }
    void OnDeviceChanged() override { add("8002"); }
    void OnDeviceFound(std::uint64_t wParam) override { add("8003 " + std::to_string(wParam)); }
    void OnUpdateStatus(const platform::UString& text) override { add("8004 " + utf8(text)); }
    void OnUpdateResult(std::int64_t result) override { add("8005 " + std::to_string(result)); }

    std::vector<std::string> lines() {
        std::lock_guard guard(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard guard(mutex_);
        lines_.clear();
    }
    bool allOnGuiThread() const { return allOnGui_; }

  private:
    void add(std::string line) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) allOnGui_ = false;
        std::lock_guard guard(mutex_);
        lines_.push_back(std::move(line));
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
    bool allOnGui_ = true;
};

// A modal re-plug box: Show handles events until Close, as a real box would.
class PromptRecorder : public updater::IReplugPrompt {
  public:
    void Show(const platform::UString& caption, const platform::UString& text) override {
        lines.push_back("show " + utf8(caption) + " | " + utf8(text));
        if (onShow) onShow();
        QEventLoop loop;
        loop_ = &loop;
        if (!closed_) loop.exec();
        loop_ = nullptr;
        closed_ = false;
    }
    void Close() override {
        // A box is closed only where it lives.
        const bool onGui = QThread::currentThread() == QCoreApplication::instance()->thread();
        lines.push_back(onGui ? "close" : "close off the GUI thread");
        closed_ = true;
        if (loop_) loop_->quit();
    }
    std::vector<std::string> lines;
    std::function<void()> onShow;

  private:
    QEventLoop* loop_ = nullptr;
    bool closed_ = false;
};

class ProgressRecorder : public updater::IProgressBar {
  public:
    void SetRange(int minimum, int maximum) override {
        lines.push_back("range " + std::to_string(minimum) + " " + std::to_string(maximum));
    }
    void SetPosition(int position) override { lines.push_back("pos " + std::to_string(position)); }
    std::vector<std::string> lines;
};

// Runs `work` on a thread of its own, as the library's threads run, while the GUI
// thread handles events; returns when it has ended.
inline void runOnLibraryThread(const std::function<void()>& work) {
    QEventLoop loop;
    std::thread thread([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    thread.join();
}

// A string in the library's layout for the duration of a call.
class TestBstr {
  public:
    explicit TestBstr(std::u16string_view text);
    ~TestBstr();
    TestBstr(const TestBstr&) = delete;
    TestBstr& operator=(const TestBstr&) = delete;
    PendrelBstr get() const { return text_; }

  private:
    PendrelBstr text_;
};

// The device manager on the fake library, with recorders for what it sends.
class FakeLibraryFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The fake's script of this load.
    updater_testing::FakePendrelScript& script() { return *script_; }

    static std::u16string description(std::u16string_view name, std::u16string_view product,
                                      std::u16string_view version);

    updater::GuiThreadCaller caller;
    MessageRecorder recorder;
    PromptRecorder prompt;
    std::shared_ptr<updater::HeadlessMessagePresenter> boxes;

  private:
    updater_testing::FakePendrelScript* script_ = nullptr;
};

}  // namespace updater_test
