#include "updater/device/GuiThreadCaller.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <thread>

namespace updater {

std::atomic<GuiThreadCaller*> GuiThreadCaller::current_{nullptr};
std::atomic<int> GuiThreadCaller::sending_{0};
std::atomic<bool> GuiThreadCaller::closed_{false};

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

void GuiThreadCaller::RunWhileHandlingEvents(const std::function<void()>& work) {
    GuiThreadCaller* caller = current_.load();
    if (!caller || QThread::currentThread() != caller->thread()) {
        work();
        return;
    }
    RunOnThreadHandlingEvents(work);
}

void GuiThreadCaller::RunOnThreadHandlingEvents(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    QObject waker;  // its posted call wakes the wait below once the work is done
    std::thread thread([&] {
        work();
        done.store(true);
        QMetaObject::invokeMethod(&waker, [] {}, Qt::QueuedConnection);
    });
    if (QCoreApplication::instance()) {
        while (!done.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    thread.join();
}

void GuiThreadCaller::Open() {
    closed_.store(false);
}

}  // namespace updater
