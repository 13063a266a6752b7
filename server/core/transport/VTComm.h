#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "server/core/transport/VTCommCallback.h"

// Connection types of the transports.
inline constexpr int kVTConnectionTcp = 1;
inline constexpr int kVTConnectionSerial = 3;
inline constexpr int kVTConnectionDatagram = 5;
inline constexpr int kVTConnectionUsb = 12;

// Transport states.
inline constexpr int kVTStateOpening = 0;
inline constexpr int kVTStateOpen = 1;
inline constexpr int kVTStateClosing = 2;
inline constexpr int kVTStateClosed = 3;
// The state of a status report that tells of the link itself (lost, back).
inline constexpr int kVTStateLink = 4;

// Status codes reported with the states above.
inline constexpr int kVTStatusOpenBegin = 101;
inline constexpr int kVTStatusOpeningPort = 102;
inline constexpr int kVTStatusCloseBegin = 103;
inline constexpr int kVTStatusSettingTimeouts = 104;
inline constexpr int kVTStatusSettingLine = 105;
inline constexpr int kVTStatusResolving = 201;
inline constexpr int kVTStatusCreatingSocket = 202;
inline constexpr int kVTStatusConnecting = 203;
inline constexpr int kVTStatusConnectionEnded = 205;
inline constexpr int kVTStatusLinesLost = 206;
inline constexpr int kVTStatusLinesBack = 207;

// The transport base: opens a channel from a connection string, writes bytes, reads
// on a reader thread of its own and reports what it reads and every change of its
// state to one listener.
class CVTComm {
  public:
    explicit CVTComm(int connectionType);
    virtual ~CVTComm();
    CVTComm(const CVTComm&) = delete;
    CVTComm& operator=(const CVTComm&) = delete;

    virtual bool Open(const char* connection) = 0;
    virtual bool Close() = 0;
    virtual int Write(const void* data, int length) = 0;
    // Writes the text up to its NUL (and within `maximumLength` when that is not 0).
    virtual int WriteText(const char* text, int maximumLength = 0);
    virtual int GetState() const { return state_.load(); }
    // How long a caller should wait for an answer on this transport, in ms.
    virtual int GetReplyTimeout() const { return 1000; }
    virtual int Release();
    virtual std::uint16_t GetTag() const { return tag_; }
    virtual int NotifyData(const std::uint8_t* data, int length);
    virtual void NotifyError(int code);
    virtual void NotifyStatus(int state, int code);
    // Why the last Open failed, naming what was tried and the system's cause, where the
    // transport knows more than its error code; empty otherwise.
    virtual std::string GetOpenFailure() const { return {}; }

    // The owner sets the listener directly; it is not owned.
    void SetCallback(CVTCommCallback* callback) { callback_.store(callback); }
    CVTCommCallback* GetCallback() const { return callback_.load(); }
    int GetConnectionType() const { return connectionType_; }

  protected:
    void setState(int state) { state_.store(state); }
    // Moves from `expected` to `next`; false when another thread moved first.
    bool moveState(int expected, int next) {
        return state_.compare_exchange_strong(expected, next);
    }

  private:
    std::atomic<CVTCommCallback*> callback_{nullptr};
    const int connectionType_;
    std::atomic<int> state_{kVTStateClosed};
    std::uint16_t tag_ = 0;
};
