#pragma once

#include "platform/clock/Clock.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/MeterEnableList.h"
#include "program/main/UnitLifeCycle.h"
#include "program/main/tests/RecordingParts.h"
#include "program/shell/tests/RecordingMovie.h"

namespace shell::test {

// Gives a life cycle under test the test's own boxes, clock, movie, window parts, log
// and meter list in place of the window's.
inline void UseRecordedParts(UnitLifeCycle::Dependencies& deps, MessageBoxPresenter& presenter,
                             platform::Clock& clock, RecordingMovie& movie, RecordingParts& parts,
                             ErrorLog& log, MeterEnableList& meters) {
    deps.presenter = &presenter;
    deps.clock = &clock;
    deps.movie = [&movie]() -> IMovie* { return &movie; };
    deps.parts = &parts;
    deps.log = &log;
    deps.meters = &meters;
}

}  // namespace shell::test
