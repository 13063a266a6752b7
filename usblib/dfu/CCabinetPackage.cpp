#include "usblib/dfu/CCabinetPackage.h"

#include <mspack.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "usblib/dfu/CDfuFile.h"

namespace dfu {
namespace {

namespace fs = std::filesystem;

struct Decompressor {
    Decompressor() : cab(mspack_create_cab_decompressor(nullptr)) {}
    ~Decompressor() {
        if (cab && cabinet) cab->close(cab, cabinet);
        if (cab) mspack_destroy_cab_decompressor(cab);
    }
    bool open(const std::string& path) {
        if (!cab) return false;
        cabinet = cab->open(cab, const_cast<char*>(path.c_str()));
        return cabinet != nullptr;
    }
    mscab_decompressor* cab;
    mscabd_cabinet* cabinet = nullptr;
};

void removeQuietly(const std::string& path) {
    std::error_code error;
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
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    if (error || folder.empty()) return {};
    std::string text = folder.string();
    if (text.back() != '/') text += '/';
    return text;
}

std::string CCabinetPackage::ExtractionFolderFor(const std::string& packagePath,
                                                 const std::string& folder) {
    std::size_t slash = packagePath.find_last_of('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = packagePath.find_last_of('.');
    std::size_t nameEnd = dot == std::string::npos || dot < nameStart ? packagePath.size() : dot;
    std::string base = packagePath.substr(nameStart, nameEnd - nameStart);
    std::string result = folder.empty() ? packagePath.substr(0, nameStart) + base : folder + base;
    if (result.empty() || result.back() != '/') result += '/';
    return result;
}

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
    std::error_code error;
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
    for (mscabd_file* file = cab.cabinet->files; file; file = file->next) {
        if (!IsSafeMemberName(file->filename ? file->filename : "")) {
            error_ = packagePath_ + ": member name refused: '" +
                     std::string(file->filename ? file->filename : "") + "'";
            return false;
        }
    }
    for (mscabd_file* file = cab.cabinet->files; file; file = file->next) {
        std::string target = folder_ + file->filename;
        if (cab.cab->extract(cab.cab, file, const_cast<char*>(target.c_str())) != MSPACK_ERR_OK) {
            error_ = target + ": cannot be extracted";
            removeQuietly(target);
            // A half-extracted package is no package: take back what was written.
            for (auto it = files_.rbegin(); it != files_.rend(); ++it) removeQuietly(*it);
            files_.clear();
            return false;
        }
        files_.push_back(target);
    }
    list.insert(list.end(), files_.begin(), files_.end());
    return true;
}

bool CCabinetPackage::Validate(std::uint16_t vendor, std::uint16_t product, std::uint16_t bcd) {
    std::string temporary = TemporaryFolder();
    if (temporary.empty()) return false;
    std::vector<std::string> list;
    if (!Extract(temporary, list)) return false;
    bool result = false;
    for (const std::string& path : files_)
        result = CDfuFile(path).CheckSuffix(vendor, product, bcd, kDfuVersion);
    cleanUp();
    return result;
}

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
