#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// One trouble report: where it came from, what happened and how serious it is.
// Title and text are UTF-8.
struct TroubleReport {
    // Title and text are each cut to this many characters.
    static constexpr std::size_t kMaxFieldChars = 127;

    int level = 0;
    std::string title;
    std::string text;
};

// Where LogMessage delivers reports: the server process installs one that hands
// each report to its main thread. post() may be called from any thread and must
// return at once.
class TroubleReportSink {
  public:
    virtual ~TroubleReportSink() = default;
    virtual void post(TroubleReport report) = 0;
};

// Installs the process-wide sink (nullptr removes it) and returns the previous one.
// Until a sink is installed, reports are written to stderr so none is lost silently.
std::shared_ptr<TroubleReportSink> installTroubleReportSink(
    std::shared_ptr<TroubleReportSink> sink);

// Delivers a report to the installed sink, or to stderr without one.
void postTroubleReport(TroubleReport report);

