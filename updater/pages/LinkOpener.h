#pragma once

#include <QUrl>
#include <functional>

namespace updater::pages {

// The one way the updater hands an address to the desktop: help topics, the maker's
// web pages and new e-mails. The desktop's handler opens them unless a test installed
// its own function.
class LinkOpener {
  public:
    // True when the address was handed over.
    using Function = std::function<bool(const QUrl&)>;

    static bool Open(const QUrl& address);
    // A null function goes back to the desktop's handler.
    static void SetFunction(Function function);
};

}  // namespace updater::pages
