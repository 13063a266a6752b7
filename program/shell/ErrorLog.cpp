/*
 * Holds the log's lines and two flags, and tells the registered listeners of each change. The
 * state is updated before the listeners run, so one that reads the log back sees the new line or
 * the emptied log.
 */
#include "program/shell/ErrorLog.h"

#include <vector>

namespace shell {

void ErrorLog::addLine(const QString& line) {
    // Set before addNote, which already calls the listeners.
    holdsErrors_ = true;
    addNote(line);
}

void ErrorLog::addNote(const QString& line) {
    buttonVisible_ = true;
    lines_.append(line);
    notify(Change::LineAdded, line);
}

void ErrorLog::clear() {
    lines_.clear();
    buttonVisible_ = false;
    holdsErrors_ = false;
    notify(Change::Cleared, QString());
}

int ErrorLog::addListener(Listener listener) {
    const int token = nextToken_++;
    listeners_.emplace(token, std::move(listener));
    return token;
}

void ErrorLog::removeListener(int token) {
    listeners_.erase(token);
}

void ErrorLog::notify(Change change, const QString& line) {
    // A listener may remove itself or others while it runs.
    std::vector<int> tokens;
    for (const auto& [token, listener] : listeners_) tokens.push_back(token);
    for (int token : tokens) {
        auto found = listeners_.find(token);
        // A listener removed earlier in this round is skipped; one added meanwhile waits for the
        // next change.
        if (found != listeners_.end()) {
            // The copy keeps the function alive if the listener removes itself while running.
            Listener listener = found->second;
            listener(change, line);
        }
    }
}

ErrorLog& ErrorLog::instance() {
    static ErrorLog log;
    return log;
}

void AddErrorLogLine(const QString& line) {
    ErrorLog::instance().addLine(line);
}

void AddLogNote(const QString& line) {
    ErrorLog::instance().addNote(line);
}

}  // namespace shell
