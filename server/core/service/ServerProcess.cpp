/*
 * Holds the process-wide install folder, texts and log behind one mutex, plus a separate atomic
 * count of live service objects. Getters return copies, so callers use them without the lock. The
 * two line functions format their arguments and write to whichever log is set at that moment.
 */
#include "server/core/service/ServerProcess.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <utility>

#include "server/core/text/FormatText.h"
#include "server/core/service/LogFile.h"

namespace {

struct Shared {
    std::mutex mutex;
    std::string installFolder;
    ServerTexts texts;
    std::shared_ptr<CLogFile> log;
};

// Built on first use, which the language makes thread-safe, so it does not depend on the order in
// which static objects are initialised.
Shared& shared() {
    static Shared state;
    return state;
}

std::atomic<int> liveServiceObjects{0};

}  // namespace

void ServerProcess::SetInstallFolder(std::string folder) {
    std::lock_guard guard(shared().mutex);
    shared().installFolder = std::move(folder);
}

std::string ServerProcess::InstallFolder() {
    std::lock_guard guard(shared().mutex);
    return shared().installFolder;
}

void ServerProcess::SetTexts(ServerTexts texts) {
    std::lock_guard guard(shared().mutex);
    shared().texts = std::move(texts);
}

ServerTexts ServerProcess::Texts() {
    std::lock_guard guard(shared().mutex);
    return shared().texts;
}

void ServerProcess::SetLog(std::shared_ptr<CLogFile> log) {
    // Outlives the guard, so if this was the last owner the old log is destroyed after the unlock.
    std::shared_ptr<CLogFile> old;
    {
        std::lock_guard guard(shared().mutex);
        old = std::exchange(shared().log, std::move(log));
    }
}

std::shared_ptr<CLogFile> ServerProcess::Log() {
    std::lock_guard guard(shared().mutex);
    return shared().log;
}

namespace {

void writeLogLine(bool timed, const char* format, va_list args) {
    // This copy keeps the log alive while writing, even if SetLog swaps it meanwhile, and the
    // write runs without the shared mutex. With no log set the line is dropped unformatted.
    std::shared_ptr<CLogFile> log = ServerProcess::Log();
    if (!log) return;
    const std::string text = formatTextV(format, args);
    if (timed) {
        log->WriteTimedRecord(text);
    } else {
        log->WriteRecord(text);
    }
}

}  // namespace

void ServerProcess::LogLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLogLine(true, format, args);
    va_end(args);
}

void ServerProcess::LogPlainLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLogLine(false, format, args);
    va_end(args);
}

int ServerProcess::AddServiceObject() {
    return ++liveServiceObjects;
}

int ServerProcess::RemoveServiceObject() {
    // Returns the count after the decrement as one atomic step: of two threads releasing the last
    // two objects, one gets 1 and the other 0.
    return --liveServiceObjects;
}

int ServerProcess::LiveServiceObjects() {
    return liveServiceObjects.load();
}
