#pragma once

#include <optional>
#include <string>

#include "server/core/service/TroubleReport.h"
#include "server/core/service/TroubleReportPresenter.h"

class CLogFile;

// Handles one trouble report on the server's main thread, by level:
//   0 nothing; 1 log line; 2 information box; 3 "Warning: " box and log line;
//   4 "Error: " box and log line; 5 "Critical: " error box and log line, then the
//   exit question and the end of the server with exit code 1; any other level a
//   log line only.
class TroubleReportHandler {
  public:
    static constexpr std::size_t kMaxBoxChars = 256;
    static constexpr int kCriticalExitCode = 1;

    // `log` may be null (no log); it must stay valid until setLog() replaces it.
    TroubleReportHandler(CLogFile* log, TroubleReportPresenter& presenter, std::string serverTitle);

    void setLog(CLogFile* log) { log_ = log; }
    void setServerTitle(std::string title) { serverTitle_ = std::move(title); }

    // Returns the exit code the process must end with, after its orderly shutdown
    // (which the exit question may already have run), or nothing to carry on.
    std::optional<int> handle(const TroubleReport& report);

  private:
    CLogFile* log_;
    TroubleReportPresenter& presenter_;
    std::string serverTitle_;
};
