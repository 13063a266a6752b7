/*
 * Keeps a table of rows, each pairing ordinals with a routine that fills controls, and runs the
 * matching ones under the busy flag. `Write` refuses to run under that flag and falls back on
 * `Refresh` after a failure.
 */
#include "program/dialogs/shared/OrdinalRefresh.h"

#include <algorithm>

#include "program/client/RunServerCommand.h"

namespace dialogs {

void OrdinalRefresh::Add(std::initializer_list<Ordinal> ordinals, std::function<void()> show) {
    rows_.push_back({std::vector<Ordinal>(ordinals), std::move(show)});
}

void OrdinalRefresh::Refresh(Ordinal ordinal) {
    LoadingFlag::Hold hold(busy_);
    for (const Row& row : rows_) {
        if (ordinal != TANDUServeLib::PRP_ALL &&
            std::find(row.ordinals.begin(), row.ordinals.end(), ordinal) == row.ordinals.end())
            continue;
        // Each row is a server command of its own, so a refusal in one does not keep the later
        // rows from running.
        client::runServerCommand(presenter_, row.show);
    }
}

bool OrdinalRefresh::Write(Ordinal reread, const std::function<void()>& write) {
    if (Busy()) return false;
    if (client::runServerCommand(presenter_, write)) return true;
    Refresh(reread);
    return false;
}

}  // namespace dialogs
