#pragma once

#include <memory>

#include "platform/rpc/RpcClient.h"

namespace client {

// The rpc client's executor in the program: each event call is posted to the GUI
// thread and runs there from the event loop (a nested wait that processes events
// included), in the order the calls arrived. Calls posted once the application is
// ending, or after close(), are dropped, as are those still queued then.
class QtExecutor {
  public:
    // Made on the GUI thread.
    QtExecutor();
    ~QtExecutor();  // close()
    QtExecutor(const QtExecutor&) = delete;
    QtExecutor& operator=(const QtExecutor&) = delete;

    // What the rpc client is given; may outlive this object (its calls are dropped).
    platform::rpc::Executor executor() const;
    // Stops running calls. On the GUI thread.
    void close();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace client
