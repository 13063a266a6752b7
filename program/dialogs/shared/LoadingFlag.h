#pragma once

namespace dialogs {

// Set while a dialog writes values from the server into its controls, so that no
// control sends them back. Holds nest: a refresh inside a refresh keeps it set.
class LoadingFlag {
  public:
    class Hold {
      public:
        explicit Hold(LoadingFlag& flag) : flag_(flag) { ++flag_.depth_; }
        ~Hold() { --flag_.depth_; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        LoadingFlag& flag_;
    };

    bool IsSet() const { return depth_ > 0; }
    explicit operator bool() const { return IsSet(); }

  private:
    int depth_ = 0;
};

}  // namespace dialogs
