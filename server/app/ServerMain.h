#pragma once

#include <memory>

class ClassObjectHost;
class ServerPresenter;

// The server process from its command line to its exit code, with the presenter and
// the class objects the program chose. Call SignalWatcher::BlockEndSignals() first.
int runServerProcess(int argc, const char* const* argv, ServerPresenter& presenter,
                     ClassObjectHost& classObjects);
