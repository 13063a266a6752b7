#pragma once

#include <memory>
#include <string>

#include "server/core/service/ServerTexts.h"

class CLogFile;

// What the server process shares with the objects it serves: its install folder,
// its texts and device-type mask, its log, and the count of live clipboard and
// locator service objects. The process sets them at start-up and clears them at
// shutdown; everything here may be used from any thread.
class ServerProcess {
  public:
    static void SetInstallFolder(std::string folder);
    // Ends with "/" once the server has started; empty before.
    static std::string InstallFolder();

    static void SetTexts(ServerTexts texts);
    static ServerTexts Texts();

    // The log stays alive for a writer that took it while the server shuts down.
    static void SetLog(std::shared_ptr<CLogFile> log);
    static std::shared_ptr<CLogFile> Log();
    // printf-style log lines with and without the time stamp; nothing without a log.
    static void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void LogPlainLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Each clipboard and locator service object counts itself while it lives.
    static int AddServiceObject();
    static int RemoveServiceObject();
    static int LiveServiceObjects();
};
