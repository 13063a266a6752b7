/*
 * Unpacks a cabinet into one folder through libmspack and checks its members as DFU files. Every
 * operation opens the cabinet afresh; what carries over between calls is folder_ and files_, which
 * Extract sets and cleanUp uses up, so cleanUp takes back only the latest extraction. Validate
 * runs Extract, the suffix checks and cleanUp in one go, whereas files from a plain Extract stay
 * until destruction and go then only if cleanUp_ is set. Opening and extracting leave a text in
 * error_ when they fail, and a later success does not clear it.
 */
#include "usblib/dfu/CCabinetPackage.h"

#include <mspack.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "usblib/dfu/CDfuFile.h"
#include "usblib/dfu/CabinetFileSystem.h"
#include "usblib/dfu/FileRole.h"
#include "usblib/dfu/PrivateFolder.h"

namespace dfu {
namespace {

namespace fs = std::filesystem;

struct Decompressor {
    Decompressor() : cab(mspack_create_cab_decompressor(CabinetFileSystem())) {}
    ~Decompressor() {
        // The cabinet is closed through the decompressor, so it has to go first.
        if (cab && cabinet) cab->close(cab, cabinet);
        if (cab) mspack_destroy_cab_decompressor(cab);
    }
    bool open(const std::string& path) {
        if (!cab) return false;
        // libmspack keeps this pointer and opens the file by it again while extracting, so the
        // string must outlive the cabinet; packagePath_ does.
        cabinet = cab->open(cab, const_cast<char*>(path.c_str()));
        return cabinet != nullptr;
    }
    mscab_decompressor* cab;
    mscabd_cabinet* cabinet = nullptr;
};

// Errors are dropped and nothing throws, because this also runs from the destructor and one
// stubborn file must not stop the loop over the others.
void removeQuietly(const std::string& path) {
    std::error_code error;
    // Only a file of our own gets its attributes cleared; a link is removed as a link.
    if (fs::symlink_status(path, error).type() == fs::file_type::regular)
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                        error);
    fs::remove(path, error);
}

}  // namespace

CCabinetPackage::CCabinetPackage(std::string packagePath, bool cleanUp)
    : packagePath_(std::move(packagePath)), cleanUp_(cleanUp) {}

CCabinetPackage::~CCabinetPackage() {
    if (cleanUp_) cleanUp();
}

std::string CCabinetPackage::TemporaryFolder() {
    return PrivateFolder::TemporaryFolder();
}

// "a/b/pack.dfp" gives "a/b/pack/" with an empty folder, "out/pack/" with "out/" and "outpack/"
// with "out".
std::string CCabinetPackage::ExtractionFolderFor(const std::string& packagePath,
                                                 const std::string& folder) {
    std::size_t slash = packagePath.find_last_of('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = packagePath.find_last_of('.');
    // Only the last dot counts, so "fw.1.dfp" gives "fw.1"; a dot left of the name belongs to a
    // folder, so "a.b/pack" gives "pack".
    std::size_t nameEnd = dot == std::string::npos || dot < nameStart ? packagePath.size() : dot;
    std::string base = packagePath.substr(nameStart, nameEnd - nameStart);
    // "...dfp" would name the folder above the target, ".dfp" the target itself.
    if (base.empty() || base == "." || base == "..") return {};
    std::string result = folder.empty() ? packagePath.substr(0, nameStart) + base : folder + base;
    if (result.empty() || result.back() != '/') result += '/';
    return result;
}

// Members must lie flat in the one folder, so both kinds of separator are refused; ".." is refused
// anywhere, even in "a..b".
bool CCabinetPackage::IsSafeMemberName(const std::string& name) {
    return !name.empty() && name.find("..") == std::string::npos &&
           name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find(':') == std::string::npos;
}

bool CCabinetPackage::GetVersion(std::uint16_t& version) const {
    version = 0;
    Decompressor cab;
    if (!cab.open(packagePath_)) {
        error_ = packagePath_ + ": not a readable cabinet";
        return false;
    }
    version = cab.cabinet->set_id;
    return true;
}

bool CCabinetPackage::Extract(const std::string& folder, std::vector<std::string>& list) {
    folder_ = ExtractionFolderFor(packagePath_, folder);
    if (folder_.empty()) {
        error_ = packagePath_ + ": the package name gives no folder to extract into";
        return false;
    }
    std::error_code error;
    // The return value is no test here: it is false without an error when the folder already
    // exists.
    fs::create_directories(folder_, error);
    if (error || !fs::is_directory(folder_, error)) {
        error_ = folder_ + ": folder cannot be created";
        return false;
    }
    files_.clear();
    Decompressor cab;
    if (!cab.open(packagePath_)) {
        error_ = packagePath_ + ": not a readable cabinet";
        return false;
    }
    // All names are checked in a pass of their own, so a bad last member is found before the first
    // one is written.
    for (mscabd_file* file = cab.cabinet->files; file; file = file->next) {
        if (!IsSafeMemberName(file->filename ? file->filename : "")) {
            error_ = packagePath_ + ": member name refused: '" +
                     std::string(file->filename ? file->filename : "") + "'";
            return false;
        }
    }
    for (mscabd_file* file = cab.cabinet->files; file; file = file->next) {
        std::string target = folder_ + file->filename;
        int result = cab.cab->extract(cab.cab, file, const_cast<char*>(target.c_str()));
        if (result != MSPACK_ERR_OK) {
            error_ = target + ": cannot be extracted";
            // What could not even be opened (a link or a folder in the way) is not ours.
            if (result != MSPACK_ERR_OPEN) removeQuietly(target);
            // A half-extracted package is no package: take back what was written.
            for (auto it = files_.rbegin(); it != files_.rend(); ++it) removeQuietly(*it);
            files_.clear();
            return false;
        }
        // Recorded only after success, so the rollback above covers exactly the members completed
        // before the failing one.
        files_.push_back(target);
    }
    // The caller's list is touched only once all members are out; its earlier entries stay.
    list.insert(list.end(), files_.begin(), files_.end());
    return true;
}

bool CCabinetPackage::Validate(std::uint16_t vendor, std::uint16_t product, std::uint16_t bcd) {
    const PrivateFolder privateFolder;
    if (privateFolder.Path().empty()) {
        error_ = "no private temporary folder";
        return false;
    }
    // The update programs every member, so one unfit member makes the package unfit;
    // a package without members has nothing to program. The generic image is for
    // any of the maker's download-mode products, as its download checks it.
    bool result = false;
    std::vector<std::string> list;
    // all_of is true for an empty range, so the test of files_ is what fails a package without
    // members.
    if (Extract(privateFolder.Path(), list) && !files_.empty()) {
        result = std::all_of(files_.begin(), files_.end(), [&](const std::string& path) {
            const std::uint16_t forProduct =
                FileRoleOf(path) == FileRole::Generic ? kAnyDownloadProduct : product;
            return CDfuFile(path).CheckSuffix(vendor, forProduct, bcd, kDfuVersion);
        });
    }
    // Runs whatever cleanUp_ says, and after a failed Extract too, which may have left its folder
    // behind.
    cleanUp();
    return result;
}

// Can run twice, as after Validate and again on destruction: files_ is empty by then. A folder
// holding anything else is kept.
void CCabinetPackage::cleanUp() {
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) removeQuietly(*it);
    files_.clear();
    if (!folder_.empty()) {
        std::error_code error;
        if (fs::is_directory(folder_, error) && fs::is_empty(folder_, error))
            fs::remove(folder_, error);
    }
}

}  // namespace dfu
