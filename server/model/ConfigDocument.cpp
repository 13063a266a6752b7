#include "server/model/ConfigDocument.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/files/FilePath.h"
#include "platform/text/Utf.h"
#include "server/core/service/MemObjCollection.h"
#include "server/core/text/TextConvert.h"
#include "server/model/BaseObjTexts.h"
#include "server/model/TANDUBaseObj.h"

using namespace TANDUServeLib;

namespace {

std::uint32_t getU32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

std::uint16_t getU16(const std::uint8_t* in) {
    return static_cast<std::uint16_t>(in[0] | in[1] << 8);
}

void putU32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putU16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

std::mutex observerMutex;
std::shared_ptr<const std::function<void(std::size_t)>> writeObserver;

std::shared_ptr<const std::function<void(std::size_t)>> currentObserver() {
    std::lock_guard guard(observerMutex);
    return writeObserver;
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Documents are regular files. A pipe without a writer would hold the caller for good
// and a device without end would fill memory, so neither is opened.
bool isReadableKind(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
}

// The folder part of a path, slash included; empty for a bare name.
std::string folderPartOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a save replaces: symbolic links are followed to their final target, so
// the document a link points to is the one written and the link stays a link. Empty
// for a chain of links that does not end.
std::string followLinks(const std::string& path) {
    constexpr int kMostLinks = 40;  // what the kernel itself follows
    std::string current = path;
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) +
                                 1);
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) return current;
        if (static_cast<std::size_t>(length) >= target.size()) continue;  // grew: read again
        const std::string read(target.data(), static_cast<std::size_t>(length));
        current = !read.empty() && read[0] == '/' ? read : folderPartOf(current) + read;
    }
    return std::string();
}

// The process id in a temporary's name "NAME.~PID-N"; 0 when the name is not one.
pid_t temporaryOwner(const std::string& entry, const std::string& prefix) {
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string rest = entry.substr(prefix.size());
    const auto dash = rest.find('-');
    if (dash == std::string::npos || dash == 0 || dash > 9 || dash + 1 == rest.size()) return 0;
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (i != dash && (rest[i] < '0' || rest[i] > '9')) return 0;
    return static_cast<pid_t>(std::stol(rest.substr(0, dash)));
}

// A save killed part-way leaves its temporary beside the document; the next save of
// that name removes it. Only a file by our temporaries' name whose process is gone here
// and which has not changed for a minute goes: a save in another container or on
// another host sharing the folder has a process id that means nothing here, but it
// writes its temporary within moments. The age is taken from file times alone (against
// this save's own new temporary), so no clock of this machine is compared with the
// folder's. Nothing that is not a plain file is touched.
constexpr std::chrono::seconds kAbandonedAfter{60};

void removeAbandonedTemporaries(int folderFd, const std::string& prefix, int ownFd) {
    struct stat own {};
    if (::fstat(ownFd, &own) != 0) return;
    const int listed = ::dup(folderFd);
    if (listed < 0) return;
    DIR* listing = ::fdopendir(listed);
    if (listing == nullptr) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        const pid_t owner = temporaryOwner(name, prefix);
        if (owner <= 0 || owner == ::getpid()) continue;
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        // A file time ahead of ours (another host's clock) is young too.
        if (own.st_mtim.tv_sec - info.st_mtim.tv_sec < kAbandonedAfter.count()) continue;
        ::unlinkat(folderFd, name.c_str(), 0);
    }
    ::closedir(listing);
}

// What a temporary adds to the document's name: ".~", a process id and a count.
constexpr std::size_t kTemporaryMarkBytes = 2 + 10 + 1 + 10;

// The start of the temporaries' names of the document `name`: the name itself, or,
// where the mark would make it longer than a name can be, as much of it as leaves
// room, never half a character.
std::string temporaryPrefix(const std::string& name) {
    std::string stem = name;
    if (stem.size() + kTemporaryMarkBytes > platform::kMaxNameBytes) {
        std::size_t keep = platform::kMaxNameBytes - kTemporaryMarkBytes;
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
        stem.resize(keep);
    }
    return stem + ".~";
}

// A new file in the folder that no one else has; -1 when the folder takes none.
int createTemporary(int folderFd, const std::string& prefix, std::string& tmpName) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        tmpName = prefix + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const int fd =
            ::openat(folderFd, tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

std::array<std::uint8_t, CConfigDocument::kHeaderBytes> CConfigDocument::MakeHeader(
    std::uint8_t kind) {
    std::array<std::uint8_t, kHeaderBytes> header{};
    putU32(header.data(), kMagic);
    header[4] = kVersion;
    header[5] = kind;
    putU16(header.data() + 6, kFormat);
    putU16(header.data() + 8, kPayloadOffset);
    putU32(header.data() + 10, kSecondMagic);
    return header;
}

bool CConfigDocument::CheckDocumentHeader(std::span<const std::uint8_t> header) {
    if (header.size() < kProbeBytes) return false;
    return getU32(header.data()) == kMagic && header[4] == kVersion &&
           TypeOfKind(header[5]) != ID_TANDUNone && getU16(header.data() + 6) == kFormat;
}

std::uint8_t CConfigDocument::KindOfType(eObjectType type) {
    switch (type) {
        case ID_TANDUQ45:
            return 1;
        case ID_TANDUQ47:
            return 2;
        case ID_TANDUNimbra:
            return 3;
        default:
            return 0;
    }
}

eObjectType CConfigDocument::TypeOfKind(std::uint8_t kind) {
    switch (kind) {
        case 1:
            return ID_TANDUQ45;
        case 2:
            return ID_TANDUQ47;
        case 3:
            return ID_TANDUNimbra;
        default:
            return ID_TANDUNone;
    }
}

eObjectType CConfigDocument::ProbeDocumentType(const std::string& path) {
    if (!isReadableKind(path)) return ID_TANDUNone;
    std::ifstream file(path, std::ios::binary);
    std::array<std::uint8_t, kProbeBytes> header{};
    if (!file.read(reinterpret_cast<char*>(header.data()), header.size())) return ID_TANDUNone;
    return CheckDocumentHeader(header) ? TypeOfKind(header[5]) : ID_TANDUNone;
}

std::uint8_t CConfigDocument::KindOfObject(CTANDUBaseObj& object) {
    if (const std::uint8_t kind = KindOfType(object.GetTypeID())) return kind;
    // A block saved on its own carries the model of its unit; a block without a unit
    // gets the first model, so that its document still opens.
    if (const std::uint8_t kind = KindOfType(object.Root()->GetTypeID())) return kind;
    return 1;
}

CConfigDocument::Result CConfigDocument::DocumentPath(platform::UStringView name,
                                                      std::string& path) {
    path.clear();
    platform::FilePath taken = platform::filePathOf(name);
    if (!taken.refusal.empty()) return {kRefusedCode, {}, std::move(taken.refusal)};
    if (taken.taken() && taken.bytes.front() != '/') {
        return {kRefusedCode,
                {},
                u"The document name \"" + platform::UString(name) +
                    u"\" is not a full path (one that starts with \"/\"): the server's "
                    u"working folder is not the program's."};
    }
    path = std::move(taken.bytes);
    return {};
}

CConfigDocument::Result CConfigDocument::PathOf(CTANDUBaseObj& object, platform::UStringView name,
                                                std::string& path) {
    if (name.empty()) {
        path = object.DocumentName();
        return {};
    }
    return DocumentPath(name, path);
}

namespace {

// A file that could not be written or read: the refusal's own text, then the system's
// reason, then the path, which can be long enough to fill a box.
CConfigDocument::Result failedOnFile(const char* text, const std::string& reason,
                                     const std::string& path) {
    std::string message = text;
    if (!message.empty() && message.back() == '.') message.pop_back();
    message += ": " + reason + ": \"" + path + "\"";
    return {kFailedCode, {}, platform::utf8ToUtf16(message)};
}

std::string reasonOf(int error) {
    char buffer[256] = {};
    return ::strerror_r(error, buffer, sizeof buffer);
}

// Why `path` cannot be read as a document; empty when it can be tried.
std::string unreadableReason(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return reasonOf(errno);
    if (S_ISDIR(info.st_mode)) return reasonOf(EISDIR);
    if (!S_ISREG(info.st_mode)) return "Not a regular file";
    return {};
}

}  // namespace

CConfigDocument::Result CConfigDocument::Save(CTANDUBaseObj& object, platform::UStringView name) {
    std::string path;
    if (Result refused = PathOf(object, name, path); !refused.ok()) return refused;
    if (path.empty()) return {kRefusedCode, kNoNameToSaveText};

    // The whole tree stays as it is while its document is written, so the dirty
    // flags cleared at the end belong to exactly what reached the file.
    CTreeGuard guard(object);
    std::shared_ptr<CMemObjCollection> document = object.OwnDocument();
    const bool made = !document;
    if (made) {
        document = std::make_shared<CMemObjCollection>();
    } else {
        document->RemoveAll();
    }
    object.SaveToDocument(object.GetDepth(), 1, document);
    document->IsLoaded(1);

    const std::array<std::uint8_t, kHeaderBytes> header = MakeHeader(KindOfObject(object));
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.resize(kHeaderBytes + document->GetStreamSize());
    if (document->Write(std::span(bytes).subspan(kHeaderBytes)) == 0) {
        if (made) object.SetOwnDocument(document);
        return {kFailedCode, kCopyToStreamFailedText};
    }
    int error = 0;
    if (!WriteFileAtomically(path, bytes, &error)) {
        // The file is as it was, the name too, and every object keeps its dirty flag.
        return failedOnFile(kOpenForWritingFailedText, reasonOf(error), path);
    }
    if (made) object.SetOwnDocument(document);
    if (!name.empty()) object.SetDocumentName(path);
    object.MarkSaved(1);
    return {};
}

CConfigDocument::Result CConfigDocument::Open(CTANDUBaseObj& object, platform::UStringView name,
                                              bool forChildren) {
    std::string path;
    if (Result refused = PathOf(object, name, path); !refused.ok()) return refused;
    if (path.empty()) return {kRefusedCode, kNoNameToLoadText};
    if (const std::string reason = unreadableReason(path); !reason.empty())
        return failedOnFile(kOpenForReadingFailedText, reason, path);
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) return failedOnFile(kOpenForReadingFailedText, reasonOf(errno ? errno : EIO), path);
    std::vector<std::uint8_t> bytes;
    char piece[kPieceSize];
    while (file.read(piece, sizeof piece) || file.gcount() > 0) {
        bytes.insert(bytes.end(), piece, piece + file.gcount());
        if (file.eof()) break;
    }
    if (file.bad())
        return failedOnFile(kOpenForReadingFailedText, reasonOf(errno ? errno : EIO), path);
    // A connected unit takes the values; its document stays the one it had.
    const bool import = object.IsConnected();
    Result result = Load(object, bytes, forChildren, import);
    // Read whole and taken (a record refused by its check aside): the object's document.
    const bool taken = result.ok() || result.message.rfind(kRecordsRefusedText, 0) == 0;
    if (!import && taken && !name.empty()) object.SetDocumentName(path);
    return result;
}

CConfigDocument::Result CConfigDocument::OpenBytes(CTANDUBaseObj& object,
                                                   std::span<const std::uint8_t> bytes,
                                                   bool forChildren) {
    return Load(object, bytes, forChildren, false);
}

CConfigDocument::Result CConfigDocument::Load(CTANDUBaseObj& object,
                                              std::span<const std::uint8_t> bytes, bool forChildren,
                                              bool import) {
    if (!CheckDocumentHeader(bytes)) return {kFailedCode, kCorruptFileText};
    const std::uint16_t offset = getU16(bytes.data() + 8);
    // The payload must follow the header and start within the file.
    if (offset < kHeaderBytes) return {kFailedCode, kCorruptFileText};
    if (offset > bytes.size()) return {kFailedCode, kCopyFromStreamFailedText};

    // Read aside: a payload that fails anywhere leaves the object's document and
    // values as they were.
    auto document = std::make_shared<CMemObjCollection>();
    if (!document->Read(bytes.subspan(offset))) return {kFailedCode, kCopyFromStreamFailedText};
    document->IsLoaded(1);

    CTANDUBaseObj::RefusedRecords refused;
    {
        CTreeGuard guard(object);
        if (!import) object.SetOwnDocument(document);
        object.LoadFromDocument(object.GetDepth(), forChildren ? -1 : 0, document);
        // What the unit now holds is no longer what its document (if any) holds.
        if (import) object.SetDirty(true);
    }
    if (!refused.Names().empty()) return {kFailedCode, kRecordsRefusedText + refused.Text()};
    return {};
}

void CConfigDocument::SetWriteObserver(std::function<void(std::size_t)> observer) {
    auto held = observer
                    ? std::make_shared<const std::function<void(std::size_t)>>(std::move(observer))
                    : nullptr;
    std::lock_guard guard(observerMutex);
    writeObserver = std::move(held);
}

bool CConfigDocument::WriteFileAtomically(const std::string& name,
                                          std::span<const std::uint8_t> bytes, int* error) {
    int failure = 0;
    const bool written = WriteAtomically(name, bytes, failure);
    if (error != nullptr) *error = written ? 0 : failure;
    return written;
}

bool CConfigDocument::WriteAtomically(const std::string& name, std::span<const std::uint8_t> bytes,
                                      int& error) {
    error = EINVAL;
    if (name.empty()) return false;
    const std::string path = followLinks(name);
    error = ELOOP;
    if (path.empty()) return false;
    // The folder is held open and everything in it is named from there: a temporary
    // beside a document whose path is as long as a path can be still has room.
    const std::string folder = folderPartOf(path);
    const std::string file = path.substr(folder.size());
    error = EISDIR;
    if (file.empty()) return false;
    const int folderFd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        error = errno;
        return false;
    }
    const std::string prefix = temporaryPrefix(file);
    std::string tmpName;
    const int fd = createTemporary(folderFd, prefix, tmpName);
    if (fd < 0) {
        error = errno;
        ::close(folderFd);
        return false;
    }
    removeAbandonedTemporaries(folderFd, prefix, fd);
    bool ok = true;
    const auto observer = currentObserver();
    std::size_t written = 0;
    // The first failure's reason is the one told.
    auto failed = [&error](bool step) {
        if (!step && error == 0) error = errno != 0 ? errno : EIO;
        return step;
    };
    error = 0;
    while (ok && written < bytes.size()) {
        const std::size_t piece = std::min(kPieceSize, bytes.size() - written);
        errno = 0;
        ok = failed(writeAll(fd, bytes.data() + written, piece));
        written += piece;
        if (ok && observer) (*observer)(written);
    }
    // The replaced document keeps its permissions.
    struct stat existing {};
    if (ok && ::fstatat(folderFd, file.c_str(), &existing, 0) == 0)
        ::fchmod(fd, existing.st_mode & 07777);
    ok = ok && failed(::fsync(fd) == 0);
    ok = failed(::close(fd) == 0) && ok;
    ok = ok && failed(::renameat(folderFd, tmpName.c_str(), folderFd, file.c_str()) == 0);
    if (!ok) {
        ::unlinkat(folderFd, tmpName.c_str(), 0);
    } else {
        ::fsync(folderFd);
    }
    ::close(folderFd);
    return ok;
}
