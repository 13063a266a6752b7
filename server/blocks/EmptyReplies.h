#pragma once

// Empty PUTGET replies in a row: each asks the unit again, a few times at most. A request
// of the block's own starts a new count; one asked again after an empty reply does not.
namespace blocks {

class EmptyReplies {
  public:
    static constexpr int kMax = 3;

    // At the start of a request.
    void Requesting() {
        if (!askingAgain_) count_ = 0;
    }
    // A reply with data ends the run.
    void Reset() { count_ = 0; }
    // After an empty reply: asks again through `request` unless the run is at its most;
    // false once given up.
    template <class F>
    bool AskAgain(F&& request) {
        if (count_ >= kMax) return false;
        ++count_;
        askingAgain_ = true;
        request();
        askingAgain_ = false;
        return true;
    }

  private:
    int count_ = 0;
    bool askingAgain_ = false;
};

}  // namespace blocks
