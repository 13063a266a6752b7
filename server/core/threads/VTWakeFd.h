#pragma once

// An eventfd a transport's reader polls beside its descriptor, so a stop or a fresh
// write is seen at once rather than after the poll slice.
class VTWakeFd {
  public:
    VTWakeFd();
    ~VTWakeFd();
    VTWakeFd(const VTWakeFd&) = delete;
    VTWakeFd& operator=(const VTWakeFd&) = delete;

    int fd() const { return fd_; }
    void signal();
    void drain();

  private:
    int fd_;
};
