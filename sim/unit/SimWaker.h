#pragma once

namespace sim {

// An eventfd that a simulator thread polls beside its socket, so stopping it never
// waits for a poll slice to run out.
class SimWaker {
  public:
    SimWaker();
    ~SimWaker();
    SimWaker(const SimWaker&) = delete;
    SimWaker& operator=(const SimWaker&) = delete;

    int fd() const { return fd_; }
    void wake();

  private:
    int fd_;
};

}  // namespace sim
