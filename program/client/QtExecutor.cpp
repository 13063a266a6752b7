#include "program/client/QtExecutor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <mutex>
#include <utility>

namespace client {
namespace {

const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class CallEvent final : public QEvent {
  public:
    explicit CallEvent(std::function<void()> call) : QEvent(kCallEvent), call_(std::move(call)) {}
    std::function<void()> call_;
};

}  // namespace

// Lives on the GUI thread; the calls are events posted to it, so deleting it drops
// every call still queued.
class CallReceiver final : public QObject {
  public:
    bool event(QEvent* event) override {
        if (event->type() != kCallEvent) return QObject::event(event);
        if (closed || QCoreApplication::closingDown()) return true;
        ++running;
        static_cast<CallEvent*>(event)->call_();
        --running;
        return true;
    }
    int running = 0;
    bool closed = false;
};

struct QtExecutor::State {
    std::mutex mutex;
    CallReceiver* receiver = nullptr;  // null once closed

    void post(std::function<void()> call) {
        std::lock_guard lock(mutex);
        if (!receiver || QCoreApplication::closingDown()) return;
        // postEvent is safe from any thread and never waits for the GUI thread.
        QCoreApplication::postEvent(receiver, new CallEvent(std::move(call)));
    }
};

QtExecutor::QtExecutor() : state_(std::make_shared<State>()) {
    state_->receiver = new CallReceiver;
    if (auto* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, state_->receiver,
                         [this] { close(); });
    }
}

QtExecutor::~QtExecutor() {
    close();
}

platform::rpc::Executor QtExecutor::executor() const {
    return [state = state_](std::function<void()> call) { state->post(std::move(call)); };
}

void QtExecutor::close() {
    CallReceiver* receiver = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        receiver = std::exchange(state_->receiver, nullptr);
    }
    if (!receiver) return;
    receiver->closed = true;
    // Closed from inside one of its own calls: it goes once that call has returned.
    if (receiver->running > 0) {
        receiver->deleteLater();
    } else {
        delete receiver;
    }
}

}  // namespace client
