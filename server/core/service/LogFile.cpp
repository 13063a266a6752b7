/*
 * Appends fixed-size text records to a log file and keeps it from growing without limit. The
 * constructor opens the log and counts its whole records, and every logging method ends in
 * WriteRecord, which formats and appends under the mutex. When the count reaches kPurgeAbove, the
 * newest records are first copied to a second file that then takes the log's place. A failed write
 * or purge closes the file and turns logging off, and the failure text goes to LogMessage.
 */
#include "server/core/service/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/text/Cp1252.h"
#include "platform/text/Utf.h"
#include "server/core/text/DateText.h"
#include "server/core/text/FormatText.h"
#include "server/core/service/LogMessage.h"

namespace {

constexpr int kReportLevel = 4;
constexpr const char* kReportTitle = "Log File";

std::string joinPath(std::string_view folder, std::string_view file) {
    std::string path(folder);
    if (!path.empty() && path.back() != '/') path += '/';
    path += file;
    return path;
}

// Loops because write may accept only part of the data or be interrupted by a signal.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        ssize_t n = ::pread(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before all the requested bytes were read, which counts as a
        // failure too.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

int openForAppend(const std::string& path) {
    // O_APPEND sends each write to the current end of the file; read access is needed because
    // purgeLocked copies records back through this same descriptor.
    return ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

}  // namespace

CLogFile::CLogFile(std::string_view installFolder, std::string_view name)
    : path_(joinPath(installFolder, std::string(name) + ".LOG")),
      purgePath_(joinPath(installFolder, std::string(name) + ".$$$")) {
    fd_ = openForAppend(path_);
    if (fd_ < 0) return;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // A crash may have left part of a record behind: cut back to whole records so
    // every later record stays aligned.
    off_t whole = info.st_size - info.st_size % static_cast<off_t>(kRecordBytes);
    // If a record were 100 bytes, a file of 250 bytes would be cut to 200 and counted as 2
    // records.
    if (whole != info.st_size && ::ftruncate(fd_, whole) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    records_ = static_cast<std::uint32_t>(whole / static_cast<off_t>(kRecordBytes));
    enabled_ = true;
}

CLogFile::~CLogFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string CLogFile::FormatRecord(std::string_view text) {
    // Encoding comes before sizing because the fixed length is counted in Cp1252 bytes, not in
    // UTF-8 bytes.
    std::string record = platform::encodeCp1252(platform::utf8ToUtf16(text));
    // Pads short text with spaces and cuts long text, so every record has the same length.
    record.resize(kTextBytes, ' ');
    record += "\r\n";
    return record;
}

void CLogFile::WriteRecord(std::string_view text) {
    const char* failure;
    {
        std::lock_guard guard(mutex_);
        failure = writeLocked(text);
    }
    // Reported outside the lock: a sink that logs the report must not deadlock.
    if (failure) reportFailure(failure);
}

void CLogFile::WriteTimedRecord(std::string_view message) {
    std::string text = "[" + currentDateTimeText() + "]-";
    text += message;
    WriteRecord(text);
}

void CLogFile::LogLine(const char* format, ...) {
    // Only spares the formatting work; writeLocked checks again under the lock, since logging may
    // be turned off in between.
    if (!IsEnabled()) return;
    va_list args;
    va_start(args, format);
    std::string line = formatTextV(format, args);
    va_end(args);
    WriteTimedRecord(line);
}

void CLogFile::LogPlainLine(const char* format, ...) {
    if (!IsEnabled()) return;
    va_list args;
    va_start(args, format);
    std::string line = formatTextV(format, args);
    va_end(args);
    WriteRecord(line);
}

bool CLogFile::IsEnabled() const {
    std::lock_guard guard(mutex_);
    return enabled_;
}

std::uint32_t CLogFile::RecordCount() const {
    std::lock_guard guard(mutex_);
    return records_;
}

const char* CLogFile::writeLocked(std::string_view text) {
    // A disabled log drops the record silently, so the failure that disabled it is not reported
    // again for each later record.
    if (!enabled_ || fd_ < 0) return nullptr;
    if (records_ >= kPurgeAbove) {
        // Purging comes before the append, so the new record lands in the trimmed file and is
        // counted on top of the kept ones.
        if (const char* failure = purgeLocked()) return failure;
    }
    std::string record = FormatRecord(text);
    struct stat info {};
    // With -1 the old size is unknown, and a failed write is then not cut back.
    off_t before = ::fstat(fd_, &info) == 0 ? info.st_size : -1;
    if (!writeAll(fd_, record.data(), record.size())) {
        // Take back a partial record so the file stays whole records.
        if (before >= 0 && ::ftruncate(fd_, before) != 0) {
            // Nothing more to do: the next open trims it.
        }
        disableLocked();
        return "Unable to Append to Log File!!!";
    }
    ++records_;
    return nullptr;
}

const char* CLogFile::purgeLocked() {
    int copy = ::open(purgePath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (copy < 0) {
        disableLocked();
        return "Unable to open temp KDP log purge file!!!";
    }
    // Shared exit for failures once the copy exists: closes and removes the copy, turns logging
    // off and passes the text through for the report.
    auto fail = [&](const char* text) {
        if (copy >= 0) ::close(copy);
        ::unlink(purgePath_.c_str());
        disableLocked();
        return text;
    };

    struct stat info {};
    if (::fstat(fd_, &info) != 0) return fail("Unable to Append to KDP Log File!!!");
    const off_t keepBytes = static_cast<off_t>(kPurgeKeep) * static_cast<off_t>(kRecordBytes);
    // Start of the newest kPurgeKeep records. Keeping 100 out of 150, for example, would start at
    // record 50; a file with no more than that is copied from the beginning.
    off_t offset = info.st_size > keepBytes ? info.st_size - keepBytes : 0;
    std::uint32_t kept = 0;
    char record[kRecordBytes];
    while (offset + static_cast<off_t>(kRecordBytes) <= info.st_size) {
        if (!readAll(fd_, record, kRecordBytes, offset) || !writeAll(copy, record, kRecordBytes)) {
            return fail("Unable to Append to KDP Log File!!!");
        }
        offset += static_cast<off_t>(kRecordBytes);
        ++kept;
    }
    // The copy is flushed to disk before the rename, so the log's name never passes to data that
    // is still unwritten.
    if (::fsync(copy) != 0 || ::close(copy) != 0) {
        copy = -1;
        return fail("Unable to Append to KDP Log File!!!");
    }
    copy = -1;

    // The trimmed copy replaces the log in one step, so a failure at any point
    // leaves the full log in place.
    if (::rename(purgePath_.c_str(), path_.c_str()) != 0) {
        return fail("Unable to Append to KDP Log File!!!");
    }
    ::close(fd_);
    // The old descriptor still refers to the replaced file, so the log must be reopened by path
    // for new records to reach the trimmed one.
    fd_ = openForAppend(path_);
    if (fd_ < 0) {
        disableLocked();
        return "Unable to reopen KDP Log file!!!";
    }
    records_ = kept;
    return nullptr;
}

void CLogFile::disableLocked() {
    enabled_ = false;
    // The descriptor may already be -1 here, as after a failed reopen.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void CLogFile::reportFailure(const char* text) {
    LogMessage(kReportTitle, text, kReportLevel);
}
