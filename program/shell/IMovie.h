#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace shell {

// What the program asks of a movie: the native view that stands for one movie of
// the resource library. The program talks to it in text commands: it writes
// "command|arg1|arg2" into the variable InCmd (which acts at once), may name the
// answer it expects in OutCmd and reads the answer from OutArg; the movie's own
// commands reach the program through the command handler.
class IMovie {
  public:
    using CommandHandler = std::function<void(const QString& command, const QString& args)>;

    virtual ~IMovie() = default;

    virtual void SetVariable(const QString& name, const QString& value) = 0;
    // Empty for a variable the movie does not have.
    virtual QString GetVariable(const QString& name) const = 0;
    virtual void GotoLabel(const QString& label) = 0;
    virtual void Play() = 0;
    virtual void SetCommandHandler(CommandHandler handler) = 0;

    // The view to place in a window.
    virtual QWidget* Widget() = 0;
};

}  // namespace shell
