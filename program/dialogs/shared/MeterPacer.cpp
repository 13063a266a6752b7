/*
 * Collects display updates by key and runs them together at one tick. The timer runs only while
 * something waits: `Post` starts it and `Tick` stops it.
 */
#include "program/dialogs/shared/MeterPacer.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

namespace dialogs {

MeterPacer& MeterPacer::instance() {
    // The QPointer turns null when the application object deletes its child, so no dangling
    // pointer stays behind.
    static QPointer<MeterPacer> pacer;
    if (!pacer) pacer = new MeterPacer(QCoreApplication::instance());
    return *pacer;
}

MeterPacer::MeterPacer(QObject* parent) : QObject(parent), timer_([this] { Tick(); }) {}

void MeterPacer::Post(const void* key, std::function<void()> show) {
    auto found = std::find_if(waiting_.begin(), waiting_.end(),
                              [key](const Waiting& entry) { return entry.key == key; });
    if (found != waiting_.end()) {
        found->show = std::move(show);
    } else {
        waiting_.push_back({key, std::move(show)});
    }
    // A running timer is left alone, as restarting it at every reading would keep putting the tick
    // off.
    if (!timer_.isActive()) timer_.start(kTick);
}

void MeterPacer::Cancel(const void* key) {
    std::erase_if(waiting_, [key](const Waiting& entry) { return entry.key == key; });
}

void MeterPacer::Tick() {
    timer_.stop();
    std::vector<Waiting> due;
    // Swapped out first, so that a `show` which posts again fills the new list and not the one
    // being walked.
    due.swap(waiting_);
    for (const Waiting& entry : due) entry.show();
}

}  // namespace dialogs
