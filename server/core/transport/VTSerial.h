#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/core/threads/VTCriticalSection.h"
#include "server/core/threads/VTThread.h"
#include "server/core/threads/VTWakeFd.h"
#include "server/core/transport/VTComm.h"

// The transport over a serial line. Writes go into a 10240-byte transmit buffer that
// the transport's thread drains; the same thread reads and, with hardware flow
// control, watches the modem lines CTS and DSR.
class CVTSerial : public CVTComm, public CVTThread {
  public:
    static constexpr int kBufferSize = 10240;
    static constexpr std::uint32_t kLinesLostAfterMs = 5000;

    // Reads the modem line bits (TIOCM_*) of an open port; none when it cannot.
    using ModemLineReader = std::function<std::optional<int>(int fd)>;

    CVTSerial();
    ~CVTSerial() override;

    // "COM3:9600,N,8,1,H": port name, baud, parity, data bits, stop bits, flow control.
    bool Open(const char* connection) override;
    bool Close() override;
    // Takes the whole block into the transmit buffer, or nothing when it does not fit.
    int Write(const void* data, int length) override;
    int GetReplyTimeout() const override;
    int NotifyData(const std::uint8_t* data, int length) override;
    // The port name and device tried, and why the open failed: in use by another
    // program, not permitted, no such device, or the line settings refused.
    std::string GetOpenFailure() const override;

    virtual int GetPortNumber() const { return portNumber_; }
    virtual int GetPendingTransmit();
    virtual void PollModemStatus(bool notify);

    int GetBaud() const { return baud_; }
    bool IsModemWatchOn() const { return modemWatch_; }
    bool AreLinesPresent();
    // Replaces how the modem lines are read (tests; lines a port cannot report).
    void SetModemLineReader(ModemLineReader reader);

  protected:
    void Run() override;

  private:
    struct Settings {
        std::string port = "COM1";
        int baud = 19200;
        char parity = 'N';
        int dataBits = 8;
        int stopBits = 1;
        char flow = 'N';
    };
    static bool parse(const char* connection, Settings& out);
    bool configure(const Settings& settings);
    bool failOpen(std::uint16_t code);
    bool failOpen(std::uint16_t code, std::string cause);
    void closePort();
    void stopThread();
    void transmit();

    CVTCriticalSection transmitLock_;
    std::atomic<int> port_{-1};
    // Whether this line set the port's exclusive-use flag, which it then clears on close.
    // A pseudo-terminal never gets it: there the flag outlives its holder (a server
    // killed with the line open), and would refuse every later open by a user who is
    // not root; the flock, which dies with its holder, keeps other servers off. Only
    // ever touched by Open and Close, which the owner never runs at once.
    bool exclusive_ = false;
    // Why the last Open failed; empty after one that succeeded. Open's and the owner's.
    std::string openFailure_;
    std::vector<std::uint8_t> receive_;
    std::vector<std::uint8_t> transmit_;
    int pending_ = 0;
    std::atomic<int> baud_{19200};
    std::atomic<int> portNumber_{1};
    std::atomic<bool> modemWatch_{false};

    std::mutex modemMutex_;
    bool linesPresent_ = true;
    bool linesSeen_ = false;
    std::uint32_t linesSeenTick_ = 0;
    ModemLineReader modemLineReader_;
    VTWakeFd wake_;
};
