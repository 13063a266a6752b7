#pragma once

#include <cstddef>

// Empty PUTGET replies in a row: each asks the unit again, a few times at most. A request
// of the object's own starts a new count; one asked again after an empty reply does not.
// The unit, its blocks and its phone book take every record reply through Take.
namespace rows {

class EmptyReplies {
  public:
    static constexpr int kMax = 3;

    // What a record reply came to before its data is read.
    enum class Reply { Data, AskedAgain, GivenUp };

    // At the start of a request.
    void Requesting() {
        if (!askingAgain_) count_ = 0;
    }
    // The first step of a record reply of `length` bytes: one with data ends the run; an
    // empty one asks again through `request` unless the run is at its most.
    template <class F>
    Reply Take(std::size_t length, F&& request) {
        if (length != 0) {
            count_ = 0;
            return Reply::Data;
        }
        if (count_ >= kMax) return Reply::GivenUp;
        ++count_;
        askingAgain_ = true;
        request();
        askingAgain_ = false;
        return Reply::AskedAgain;
    }

  private:
    int count_ = 0;
    bool askingAgain_ = false;
};

}  // namespace rows
