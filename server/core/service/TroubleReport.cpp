/*
 * Holds one process-wide report sink behind a mutex and hands reports to it, or prints them to
 * stderr while there is none.
 */
#include "server/core/service/TroubleReport.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<TroubleReportSink>& sinkSlot() {
    static std::shared_ptr<TroubleReportSink> sink;
    return sink;
}

}  // namespace

std::shared_ptr<TroubleReportSink> installTroubleReportSink(
    std::shared_ptr<TroubleReportSink> sink) {
    std::lock_guard guard(sinkMutex());
    // The swap leaves the previous sink in the parameter, which is then returned.
    sinkSlot().swap(sink);
    return sink;
}

void postTroubleReport(TroubleReport report) {
    std::shared_ptr<TroubleReportSink> sink;
    {
        std::lock_guard guard(sinkMutex());
        // The copied pointer keeps the sink alive for the call even if another thread replaces it
        // meanwhile.
        sink = sinkSlot();
    }
    // The sink is called outside the lock: it may install another sink itself.
    if (sink) {
        sink->post(std::move(report));
        return;
    }
    std::fprintf(stderr, "[%d] %s: %s\n", report.level, report.title.c_str(), report.text.c_str());
}
