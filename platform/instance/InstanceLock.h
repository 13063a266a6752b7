#pragma once

#include <filesystem>
#include <string>

namespace platform {

// A named lock held by at most one process of the user at a time: the stand-in for
// a named mutex, used to keep a program single-instance. It is a lock file under
// runtimeFolder() locked with flock, so the system frees it when the holding process
// ends, however it ends. Two objects of the same name in one process exclude each
// other as well.
class InstanceLock {
  public:
    enum class Result { kAcquired, kHeldElsewhere, kFailed };

    // `name` may hold any characters; those unfit for a file name are replaced.
    explicit InstanceLock(std::string name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Never blocks. kAcquired also when this object holds the lock already.
    Result tryAcquire();
    void release();
    bool held() const { return fd_ >= 0; }

    const std::filesystem::path& path() const { return path_; }
    // Why the last tryAcquire failed (kFailed), empty otherwise.
    const std::string& errorText() const { return error_; }

    // $XDG_RUNTIME_DIR/vantorel, else /tmp/vantorel-<uid>; created with mode 0700.
    // Throws std::runtime_error when it cannot be made or is not the user's own.
    static std::filesystem::path runtimeFolder();

  private:
    std::string name_;
    std::filesystem::path path_;
    std::string error_;
    int fd_ = -1;
};

}  // namespace platform
