#pragma once

#include <unistd.h>

#include <QProcess>

#include "platform/testing/SpawnTied.h"

namespace platform::testing {

// A QProcess whose program the kernel kills when the thread that started it ends, as
// spawnTied's children: a test killed alone (CTest's time limit, a crash) leaves no
// program running on, holding its lock files. Start it from the test's main thread.
class TiedProcess : public QProcess {
  public:
    explicit TiedProcess(QObject* parent = nullptr) : QProcess(parent) {
        setChildProcessModifier([parent = ::getpid()] {
            if (tieToParent(parent) != 0) ::_exit(127);
        });
    }
};

}  // namespace platform::testing
