#pragma once

#include <cstddef>
#include <string>

namespace dfu {

// A folder of our own in the system's temporary folder ("pendrel-XXXXXX", mode
// 0700) that lives as long as this object and goes with everything in it. A mark
// inside stays locked while its owner lives, so a later start can tell the
// folders of killed processes from those in use and clear them.
class PrivateFolder {
  public:
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // With a final '/'; empty when no folder could be made.
    const std::string& Path() const { return path_; }

    // The system's folder for temporary files with a final '/'; empty when unknown.
    static std::string TemporaryFolder();
    // Removes the folders of ours in the temporary folder whose owner is gone;
    // answers how many went.
    static std::size_t RemoveAbandoned();

    static constexpr const char* kPrefix = "pendrel-";
    static constexpr const char* kOwnerMark = ".pendrel-owner";

  private:
    std::string path_;
    int owner_ = -1;
};

}  // namespace dfu
