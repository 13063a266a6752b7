/*
 * Runs the write as one server command and, if that fails, the reread as a second, returning true
 * only for an accepted write.
 */
#include "program/dialogs/shared/ServerWrite.h"

#include "program/client/RunServerCommand.h"

namespace dialogs {

bool ServerWrite::Send(shell::MessageBoxPresenter& presenter, bool idle,
                       const std::function<void()>& write, const std::function<void()>& reread) {
    if (idle) return false;
    if (client::runServerCommand(presenter, write)) return true;
    client::runServerCommand(presenter, reread);
    return false;
}

}  // namespace dialogs
