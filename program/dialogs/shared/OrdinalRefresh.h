#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "program/dialogs/shared/LoadingFlag.h"

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

// The table every channel frame and row is built on: which ordinal refreshes which
// controls, refreshed under the busy flag so that no control sends what it is shown,
// and writes that read their controls back from the unit when the server refuses them.
class OrdinalRefresh {
  public:
    using Ordinal = TANDUServeLib::EPropertyOrd;

    explicit OrdinalRefresh(shell::MessageBoxPresenter& presenter) : presenter_(presenter) {}

    // `show` puts the unit's value into its controls; it runs for any of `ordinals` and
    // for PRP_ALL.
    void Add(std::initializer_list<Ordinal> ordinals, std::function<void()> show);

    // Runs the rows of `ordinal` (every row for PRP_ALL) with the busy flag set; a refusal
    // is shown and the rest of that row is left out. Nothing for an ordinal of no row.
    void Refresh(Ordinal ordinal);

    bool Busy() const { return busy_.IsSet(); }
    LoadingFlag& BusyFlag() { return busy_; }

    // Runs `write` unless busy (false then). A refusal is shown with the server's text and
    // the rows of `reread` show the unit's value again.
    bool Write(Ordinal reread, const std::function<void()>& write);

    shell::MessageBoxPresenter& Presenter() const { return presenter_; }

  private:
    struct Row {
        std::vector<Ordinal> ordinals;
        std::function<void()> show;
    };

    shell::MessageBoxPresenter& presenter_;
    LoadingFlag busy_;
    std::vector<Row> rows_;
};

}  // namespace dialogs
