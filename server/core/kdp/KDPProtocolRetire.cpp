// The hand-off of engines let go of on their own threads.

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "server/core/kdp/KDPProtocol.h"
#include "server/core/service/LogMessage.h"

namespace kdp {

namespace {

// Engines being destroyed on threads of their own. Threads that have ended are joined
// at the next hand-off, the rest by JoinRetired or at the end of the process.
class RetiredEngines {
  public:
    ~RetiredEngines() { JoinAll(); }

    void Add(std::unique_ptr<CKDPProtocol> engine) {
        std::lock_guard lock(mutex_);
        std::erase_if(threads_, [](Retiring& retiring) {
            if (!retiring.done->load()) return false;
            if (retiring.thread.joinable()) retiring.thread.join();
            return true;
        });
        Retiring& retiring = threads_.emplace_back();
        retiring.done = std::make_shared<std::atomic<bool>>(false);
        CKDPProtocol* raw = engine.release();
        try {
            retiring.thread = std::thread([raw, done = retiring.done] {
                delete raw;
                done->store(true);
            });
        } catch (const std::system_error&) {
            // Without a thread the engine is kept: its worker, told to stop, ends once
            // the callback returns, and its link is closed already.
            threads_.pop_back();
            LogMessage("KDPProtocol", "An engine let go of on its own thread is kept.", 1);
        }
    }

    void JoinAll() {
        std::list<Retiring> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (Retiring& retiring : threads) {
            if (retiring.thread.joinable()) retiring.thread.join();
        }
    }

  private:
    struct Retiring {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex_;
    std::list<Retiring> threads_;
};

RetiredEngines& Retired() {
    static RetiredEngines retired;
    return retired;
}

}  // namespace

void CKDPProtocol::Dispose(std::unique_ptr<CKDPProtocol> engine) {
    if (!engine) return;
    if (!engine->IsOwnThread()) {
        engine.reset();
        return;
    }
    // The callback this thread runs returns into the engine: it stays until then.
    engine->Detach();
    Retired().Add(std::move(engine));
}

void CKDPProtocol::JoinRetired() {
    Retired().JoinAll();
}

}  // namespace kdp
