#pragma once

#include <functional>

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

// One value a dialog writes to its unit. A refusal is shown with the server's text and
// the control is read again from the unit, so it never shows what the unit lacks.
class ServerWrite {
  public:
    // Does nothing (false) when `idle`: while loading, or with no unit bound.
    static bool Send(shell::MessageBoxPresenter& presenter, bool idle,
                     const std::function<void()>& write, const std::function<void()>& reread);
};

}  // namespace dialogs
