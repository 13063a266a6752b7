/*
 * Keeps process-wide server state: folder, texts and log behind one mutex, and an atomic object
 * count apart from it. Getters return copies made under the lock, so a caller's copy stays usable
 * after another thread replaces the value. The two line writers fetch the log that way, then
 * format and write with the lock released.
 */
#include "server/core/ServerProcess.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <utility>

#include "server/core/FormatText.h"
#include "server/core/LogFile.h"

namespace {

struct Shared {
    std::mutex mutex;
    std::string installFolder;
    ServerTexts texts;
    std::shared_ptr<CLogFile> log;
};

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
    // Declared outside the locked block, so if this is the last reference the old log is destroyed
    // after the mutex is free.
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

void ServerProcess::LogLine(const char* format, ...) {
    std::shared_ptr<CLogFile> log = Log();
    if (!log) return;
    va_list args;
    va_start(args, format);
    std::string text = formatTextV(format, args);
    va_end(args);
    log->WriteTimedRecord(text);
}

void ServerProcess::LogPlainLine(const char* format, ...) {
    std::shared_ptr<CLogFile> log = Log();
    if (!log) return;
    va_list args;
    va_start(args, format);
    std::string text = formatTextV(format, args);
    va_end(args);
    log->WriteRecord(text);
}

int ServerProcess::AddServiceObject() {
    return ++liveServiceObjects;
}

// Returns the count after the atomic decrement, so the thread that takes it to 0 can tell from the
// result.
int ServerProcess::RemoveServiceObject() {
    return --liveServiceObjects;
}

int ServerProcess::LiveServiceObjects() {
    return liveServiceObjects.load();
}
