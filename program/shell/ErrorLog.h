#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>

namespace shell {

// The lines of the error log: errors that need no answer (failures the device
// server reports, failed disconnects, time-outs). Adding a line shows the error-log
// button of the main window's status bar; clearing hides it. The window and the
// button listen; the lines last until the program ends. Used on the user-interface
// thread only.
class ErrorLog {
  public:
    enum class Change { LineAdded, Cleared };
    using Listener = std::function<void(Change, const QString& line)>;

    // Appends `line` as it stands: texts of the device server are never taken as a
    // format.
    void addLine(const QString& line);
    // A line that records a success (a finished firmware update): it shows the button
    // like any line, but no error is told by it.
    void addNote(const QString& line);
    void clear();

    const QStringList& lines() const { return lines_; }
    bool buttonVisible() const { return buttonVisible_; }
    // Whether a line since the last clear tells of an error, not only of successes.
    bool holdsErrors() const { return holdsErrors_; }

    // Returns a token for removeListener.
    int addListener(Listener listener);
    void removeListener(int token);

    // The program's one log.
    static ErrorLog& instance();

  private:
    void notify(Change change, const QString& line);

    QStringList lines_;
    bool buttonVisible_ = false;
    bool holdsErrors_ = false;
    std::map<int, Listener> listeners_;
    int nextToken_ = 1;
};

// Adds a line to the program's error log, as it stands.
void AddErrorLogLine(const QString& line);
// Adds a line that records a success to the program's log.
void AddLogNote(const QString& line);

}  // namespace shell
