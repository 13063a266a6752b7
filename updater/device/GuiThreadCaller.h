#pragma once

#include <QObject>
#include <atomic>
#include <functional>

#include "platform/clock/Clock.h"

namespace updater {

// Runs work on the GUI thread the way a blocking window message did: directly when
// called there, otherwise queued to the GUI thread while the caller waits for it to
// be done. One is made on the GUI thread once the application exists; before that
// work runs on the calling thread, and after Close it is dropped.
class GuiThreadCaller : public QObject {
    Q_OBJECT

  public:
    GuiThreadCaller();
    ~GuiThreadCaller() override;

    // Waits until `work` has run (or was dropped because the program is closing).
    static void Send(const std::function<void()>& work);
    // Queues `work` to the GUI thread and returns at once.
    static void Post(std::function<void()> work);

    // Drops new work and waits, handling events, until no sender is waiting. Called
    // on the GUI thread before the library goes, whose threads may be sending.
    static void Close();
    // Lets work through again (a library loaded anew).
    static void Open();

    // Runs `work` on a thread of its own while the GUI thread handles events, and
    // returns when it has ended or the program is ending (EndWaits): for calls into
    // the library that report back or may never return (a phone that stopped
    // answering), and which must never keep the program from ending. True when `work`
    // ran to its end; false when the wait was given up, or when the end was asked
    // already, in which case `work` is not started at all. For `quiet` (by the
    // process's clock) it is waited for without handling events, so that a call that
    // returns at once lets no other event in between.
    static bool RunWhileHandlingEvents(
        const std::function<void()>& work,
        platform::Clock::Duration quiet = platform::Clock::Duration::zero());
    // Always runs `work` on a new thread (std::system_error when none can be made),
    // the calling thread handling its events until the thread has ended. This holds
    // after QCoreApplication::exit too, which makes every event loop end at once while
    // the thread may still be waiting for an answer; only a second, distinct end
    // request (the user insisting) gives it up: a firmware download is not cut short
    // lightly. True when `work` ran to its end.
    static bool RunOnThreadHandlingEvents(const std::function<void()>& work);

    // The program is told to end: waits for library calls give up (the first request
    // those of RunWhileHandlingEvents, a second one every wait). A call given up goes
    // on in its thread, which then touches nothing of the program's. Within one EndAct
    // only the first call counts.
    static void EndWaits();
    // How many distinct end requests came.
    static int EndRequests();

    // One act of the user (a termination signal, a click on the window's close button)
    // reaches several handlers in turn: the signal's, the window's close, the end of
    // the last window. While an EndAct lives they count as one request. GUI thread.
    class EndAct {
      public:
        EndAct();
        ~EndAct();
        EndAct(const EndAct&) = delete;
        EndAct& operator=(const EndAct&) = delete;
    };
    // Whether the program was told to end: from then on no page opens and no box shows.
    static bool EndAsked();
    // Library calls still running that a wait gave up: the library must not be
    // unloaded under them, and the process ends without waiting for them.
    static int CallsGivenUp();

    static bool OnGuiThread();

  private:
    static bool RunAndWait(const std::function<void()>& work, int givenUpAt,
                           platform::Clock::Duration quiet);

    static std::atomic<GuiThreadCaller*> current_;
    static std::atomic<int> sending_;
    static std::atomic<bool> closed_;
    static std::atomic<int> endRequests_;
    static std::atomic<int> givenUp_;
    // The EndActs alive, and whether their act has counted (GUI thread only).
    static int actDepth_;
    static bool actCounted_;
};

}  // namespace updater
