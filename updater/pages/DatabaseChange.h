#pragma once

#include <functional>

namespace updater::pages {

// Runs a change of the hardware database (an Add, Update or Delete) and tells the
// user what went wrong: "Database Error." when the change failed (with the reason when
// the file is read-only), or that it was saved when only reading the file back failed. True when
// the file holds the change.
bool ApplyDatabaseChange(const std::function<void()>& change);

}  // namespace updater::pages
