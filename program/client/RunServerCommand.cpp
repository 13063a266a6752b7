/*
 * Runs a window's command under a catch of std::exception, so that a failure becomes an error box
 * and a false result, with one file-wide flag that mutes the box for a lost connection.
 */
#include "program/client/RunServerCommand.h"

#include <exception>

#include "program/client/ServerError.h"
#include "program/shell/MessageBoxStyle.h"

namespace client {
namespace {

void showError(shell::MessageBoxPresenter& presenter, const QString& text) {
    // The text goes to the box as it stands: a "%s" from the unit stays "%s".
    const shell::MessageBoxRequest request{text, QStringLiteral("Error"),
                                           shell::BoxStyle::fromFlags(shell::kBoxFlagsError)};
    // With a box already up, the new one is shown modeless, so this call does not start a second
    // modal wait on top of the first.
    if (presenter.boxVisible()) {
        presenter.showModeless(request);
    } else {
        presenter.showModal(request);
    }
}

bool lostReportedElsewhere = false;

}  // namespace

void setLostConnectionReportedElsewhere(bool elsewhere) {
    lostReportedElsewhere = elsewhere;
}

bool runServerCommand(shell::MessageBoxPresenter& presenter, const std::function<void()>& command) {
    try {
        command();
        // ServerError derives from std::exception, so this handler has to come first, or the
        // muting would never apply.
        return true;
    } catch (const ServerError& error) {
        if (!(lostReportedElsewhere && error.disconnected())) showError(presenter, error.text());
    } catch (const std::exception& error) {
        showError(presenter, QString::fromUtf8(error.what()));
    }
    return false;
}

}  // namespace client
