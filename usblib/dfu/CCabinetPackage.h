#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dfu {

// A firmware package (".dfp") or device database package (".hdp"): a cabinet file
// whose set id is the package's version and whose members are extracted into a
// folder named after the package.
class CCabinetPackage {
  public:
    // With `cleanUp`, destruction deletes what Extract wrote, and the folder when
    // it is left empty.
    CCabinetPackage(std::string packagePath, bool cleanUp);
    ~CCabinetPackage();
    CCabinetPackage(const CCabinetPackage&) = delete;
    CCabinetPackage& operator=(const CCabinetPackage&) = delete;

    // The cabinet's set id; `version` is 0 until it is read. Nothing is extracted.
    bool GetVersion(std::uint16_t& version) const;

    // Extracts every member into `folder` followed directly by the package's base
    // name (no separator is inserted), or into the package's own folder when
    // `folder` is empty; a final '/' is added. Appends the written paths, in order,
    // to `list`. A member name with "..", a separator or an absolute path refuses
    // the whole package before anything is written.
    bool Extract(const std::string& folder, std::vector<std::string>& list);

    // Extracts into a private folder made for the check, checks each member's DFU
    // suffix (the generic image for any download-mode product of the maker, the
    // others for `product`), answers true only when every member passes (false
    // without members) and deletes what it wrote with the folder.
    bool Validate(std::uint16_t vendor, std::uint16_t product, std::uint16_t bcd);

    const std::string& PackagePath() const { return packagePath_; }
    const std::string& ExtractionFolder() const { return folder_; }
    const std::vector<std::string>& ExtractedFiles() const { return files_; }
    const std::string& LastError() const { return error_; }

    // The system's folder for temporary files with a final '/'; empty when unknown.
    static std::string TemporaryFolder();
    // The rule for the extraction folder, on its own; empty when the package's base
    // name is empty, "." or "..".
    static std::string ExtractionFolderFor(const std::string& packagePath,
                                           const std::string& folder);
    static bool IsSafeMemberName(const std::string& name);

  private:
    void cleanUp();

    std::string packagePath_;
    bool cleanUp_;
    std::string folder_;
    std::vector<std::string> files_;
    mutable std::string error_;
};

}  // namespace dfu
