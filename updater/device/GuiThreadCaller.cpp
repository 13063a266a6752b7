#include "updater/device/GuiThreadCaller.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace updater {

std::atomic<GuiThreadCaller*> GuiThreadCaller::current_{nullptr};
std::atomic<int> GuiThreadCaller::sending_{0};
std::atomic<bool> GuiThreadCaller::closed_{false};
std::atomic<int> GuiThreadCaller::endRequests_{0};
std::atomic<int> GuiThreadCaller::givenUp_{0};
int GuiThreadCaller::actDepth_ = 0;
bool GuiThreadCaller::actCounted_ = false;

GuiThreadCaller::GuiThreadCaller() {
    current_.store(this);
}

GuiThreadCaller::~GuiThreadCaller() {
    Close();
    current_.store(nullptr);
}

bool GuiThreadCaller::OnGuiThread() {
    GuiThreadCaller* caller = current_.load();
    return !caller || QThread::currentThread() == caller->thread();
}

void GuiThreadCaller::Send(const std::function<void()>& work) {
    // Counted before the flag is read, so Close sees every sender it lets in.
    sending_.fetch_add(1);
    GuiThreadCaller* caller = current_.load();
    if (closed_.load()) {
        // Dropped: the window it was for is going or gone.
    } else if (!caller || QThread::currentThread() == caller->thread()) {
        work();
    } else {
        // Qt's own hand-over is a semaphore the thread sanitizer cannot see into; this
        // release/acquire pair says the same, so real races stay visible among its reports.
        std::atomic<int> stage{1};
        stage.store(1, std::memory_order_release);
        QMetaObject::invokeMethod(
            caller,
            [&work, &stage] {
                stage.load(std::memory_order_acquire);
                work();
                stage.store(2, std::memory_order_release);
            },
            Qt::BlockingQueuedConnection);
        stage.load(std::memory_order_acquire);
    }
    sending_.fetch_sub(1);
}

void GuiThreadCaller::Post(std::function<void()> work) {
    GuiThreadCaller* caller = current_.load();
    if (closed_.load()) return;
    if (!caller) {
        work();
        return;
    }
    QMetaObject::invokeMethod(caller, std::move(work), Qt::QueuedConnection);
}

void GuiThreadCaller::Close() {
    closed_.store(true);
    GuiThreadCaller* caller = current_.load();
    if (!caller || QThread::currentThread() != caller->thread()) return;
    // Senders already queued are answered here; new ones return at once.
    while (sending_.load() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::removePostedEvents(caller);
}

bool GuiThreadCaller::RunWhileHandlingEvents(const std::function<void()>& work,
                                             platform::Clock::Duration quiet) {
    GuiThreadCaller* caller = current_.load();
    if (!caller || QThread::currentThread() != caller->thread()) {
        work();
        return true;
    }
    // A program on its way out starts no more calls that might never come back.
    if (EndAsked()) return false;
    return RunAndWait(work, 1, quiet);
}

bool GuiThreadCaller::RunOnThreadHandlingEvents(const std::function<void()>& work) {
    return RunAndWait(work, 2, platform::Clock::Duration::zero());
}

namespace {

// What the worker thread and the waiting GUI thread share; the worker holds it too,
// so a wait given up leaves it nothing dangling.
struct Call {
    std::function<void()> work;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool givenUp = false;
};

// Wakes a GUI thread waiting for more events.
void wakeGuiThread() {
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application, [] {}, Qt::QueuedConnection);
}

}  // namespace

bool GuiThreadCaller::RunAndWait(const std::function<void()>& work, int givenUpAt,
                                 platform::Clock::Duration quiet) {
    auto call = std::make_shared<Call>();
    call->work = work;
    std::thread thread([call] {
        call->work();
        std::lock_guard guard(call->lock);
        call->done = true;
        // Once given up, the program may be gone from under it: nothing more is touched.
        if (call->givenUp) {
            givenUp_.fetch_sub(1);
        } else {
            call->ended.notify_all();
            wakeGuiThread();
        }
    });
    if (quiet > platform::Clock::Duration::zero()) {
        std::unique_lock guard(call->lock);
        platform::Clock::current().waitFor(guard, call->ended, quiet, [&] { return call->done; });
    }
    if (QCoreApplication::instance()) {
        for (;;) {
            {
                std::lock_guard guard(call->lock);
                if (call->done) break;
                if (endRequests_.load() >= givenUpAt) {
                    call->givenUp = true;
                    givenUp_.fetch_add(1);
                    break;
                }
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    bool givenUp = false;
    {
        std::lock_guard guard(call->lock);
        givenUp = call->givenUp;
    }
    if (givenUp) {
        thread.detach();
    } else {
        thread.join();
    }
    return !givenUp;
}

void GuiThreadCaller::EndWaits() {
    if (actDepth_ > 0) {
        if (actCounted_) return;
        actCounted_ = true;
    }
    endRequests_.fetch_add(1);
    wakeGuiThread();
}

int GuiThreadCaller::EndRequests() {
    return endRequests_.load();
}

GuiThreadCaller::EndAct::EndAct() {
    if (actDepth_++ == 0) actCounted_ = false;
}

GuiThreadCaller::EndAct::~EndAct() {
    --actDepth_;
}

bool GuiThreadCaller::EndAsked() {
    return endRequests_.load() > 0;
}

int GuiThreadCaller::CallsGivenUp() {
    return givenUp_.load();
}

void GuiThreadCaller::Open() {
    closed_.store(false);
    endRequests_.store(0);
}

}  // namespace updater
