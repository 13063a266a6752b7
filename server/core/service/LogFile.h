#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// The server's log: a flat file of fixed 92-byte records (90 bytes of Windows-1252
// text padded with spaces, then CR LF) in the install folder. Fixed records let the
// record count be the file size / 92 and the purge seek straight to the records it
// keeps. Past 600 records the log is cut back to its last 400.
//
// Any failure disables the log until the server starts again and is reported as a
// level-4 trouble report titled "Log File"; failing to open it is not reported.
// Writers may call from any thread: record writes and the purge run one at a time.
class CLogFile {
  public:
    static constexpr std::size_t kTextBytes = 90;
    static constexpr std::size_t kRecordBytes = 92;
    static constexpr std::uint32_t kPurgeAbove = 600;
    static constexpr std::uint32_t kPurgeKeep = 400;

    // Opens (creating when missing) "<installFolder>/<name>.LOG" for appending.
    CLogFile(std::string_view installFolder, std::string_view name);
    ~CLogFile();

    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Writes `text` (UTF-8) as one record, unchanged apart from the encoding and
    // the cut to 90 bytes.
    void WriteRecord(std::string_view text);
    // Writes "[MM/DD/YYYY hh:mm:ss]-<message>" with the clock's local wall time.
    void WriteTimedRecord(std::string_view message);

    // printf-style lines (formatted into at most 1023 bytes first).
    void LogLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LogPlainLine(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool IsEnabled() const;
    std::uint32_t RecordCount() const;
    const std::string& Path() const { return path_; }
    const std::string& PurgePath() const { return purgePath_; }

    // The 92 bytes a text becomes in the file.
    static std::string FormatRecord(std::string_view text);

  private:
    // Each returns a failure text for the trouble report, or nullptr on success.
    const char* writeLocked(std::string_view text);
    const char* purgeLocked();
    void disableLocked();
    void reportFailure(const char* text);

    std::string path_;
    std::string purgePath_;
    mutable std::mutex mutex_;
    int fd_ = -1;
    std::uint32_t records_ = 0;
    bool enabled_ = false;
};
