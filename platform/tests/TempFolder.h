/*
 * Gives tests a temporary folder that lives as long as its object, and helpers that read and write
 * whole files byte for byte.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::testing {

// A fresh folder below the system's temporary folder, removed with its contents.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-XXXXXX").string();
        // mkdtemp replaces the X characters in place and creates the folder, hence the modifiable
        // string.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Two copies would both remove the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    // The stream is a temporary, closed at the end of this statement, so a read that follows sees
    // the whole text.
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace platform::testing
