/*
 * Drives CVTSerial over a pseudo-terminal, covering connection strings, line settings, data in
 * both directions, exclusive use and the modem line watch. The fixture points several COM names at
 * one slave device through ComPortTable; the transport opens that side while the test reads,
 * writes and inspects the line from the master. Because those names share one device, a line must
 * be closed before another can open. The name overrides are static state shared by all tests, so
 * they are set before each test and cleared after it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/clock/ManualClock.h"
#include "server/core/tests/TransportTestSupport.h"
#include "server/core/threads/VTErrors.h"
#include "server/core/threads/VTLibrary.h"
#include "server/core/transport/ComPortTable.h"
#include "server/core/transport/VTSerial.h"

namespace {

using transport_test::RecordingListener;
using transport_test::Status;
using namespace std::chrono_literals;

// A pseudo-terminal standing in for a serial port: the transport opens the slave side
// through the name table, the test plays the line on the master side.
class SerialLine : public ::testing::Test {
  protected:
    void SetUp() override {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        // The slave cannot be opened until it has been unlocked, so this comes before any Open.
        ASSERT_EQ(::unlockpt(master_), 0);
        char name[128];
        ASSERT_EQ(::ptsname_r(master_, name, sizeof name), 0);
        path_ = name;
        // All three names lead to the same slave. COM1 is needed for the empty connection string,
        // which falls back to it.
        for (const char* port : {"COM1", "COM3", "COM12"}) ComPortTable::setOverride(port, path_);
    }
    void TearDown() override {
        // Also removes the names that single tests add, such as COM5 or COM7, so they do not reach
        // the next test.
        ComPortTable::clearOverrides();
        ::close(master_);
    }
    // On Linux, asking the master returns the settings of the slave, so the transport's setup can
    // be read without opening its side.
    termios lineSettings() {
        termios settings{};
        EXPECT_EQ(::tcgetattr(master_, &settings), 0);
        return settings;
    }
    // Gathers pieces until the wanted count is there, since one read may return less than was
    // written. Five seconds of silence or a read error ends it early with what has come so far,
    // and the caller's comparison then fails.
    std::string readMaster(std::size_t count) {
        std::string got;
        while (got.size() < count) {
            pollfd fds = {master_, POLLIN, 0};
            if (::poll(&fds, 1, 5000) <= 0) break;
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    int master_ = -1;
    std::string path_;
};

TEST_F(SerialLine, OpensRaw8N1AtTheGivenSpeed) {
    RecordingListener listener;
    CVTSerial serial;
    serial.SetCallback(&listener);
    ASSERT_TRUE(serial.Open("COM3:9600"));
    EXPECT_EQ(listener.statuses(), (std::vector<Status>{{1, 101}, {1, 102}, {1, 104}, {1, 105}}));
    EXPECT_EQ(serial.GetPortNumber(), 3);
    EXPECT_EQ(serial.GetReplyTimeout(), 500);
    EXPECT_FALSE(serial.IsModemWatchOn());
    const termios line = lineSettings();
    EXPECT_EQ(::cfgetospeed(&line), static_cast<speed_t>(B9600));
    EXPECT_EQ(::cfgetispeed(&line), static_cast<speed_t>(B9600));
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // No PARENB means no parity, and no CSTOPB means one stop bit.
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // ICANON would hold input back until a line end, ECHO would send it back to the peer, and ISIG
    // would turn some control bytes into signals.
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    // Each of these would alter binary data: ICRNL turns a carriage return into a newline, IXON
    // swallows the XON and XOFF bytes, and ISTRIP clears the eighth bit.
    EXPECT_EQ(line.c_iflag & (ICRNL | IXON | ISTRIP), 0u);

    // Drops the opening statuses so that the next comparison sees only what Close reports.
    listener.clearStatuses();
    EXPECT_TRUE(serial.Close());
    EXPECT_EQ(listener.statuses(), (std::vector<Status>{{2, 103}}));
    EXPECT_TRUE(serial.Close());
}

TEST_F(SerialLine, ConnectionStrings) {
    // A pseudo-terminal always keeps 8 data bits without parity, so those two fields
    // cannot be read back here; speed, stop bits and flow control can.
    struct Case {
        const char* connection;
        int port;
        // Follows the speed, but not in proportion at the ends: 19200 gives 1000 and 38400 gives
        // 2000, yet 115200 gives 4000 and not 6000, and 2400 gives 200 and not 125.
        int timeout;
        speed_t speed;
        bool twoStops;
        bool xonXoff;
        bool hardware;
    };
    // After the speed come parity, data bits, stop bits and flow control, where S selects XON/XOFF
    // and H hardware. Fields may be left out, letters may be in either case, and an empty string
    // means COM1 at 19200.
    const Case cases[] = {
        {"", 1, 1000, B19200, false, false, false},
        {"COM3:38400", 3, 2000, B38400, false, false, false},
        {"COM12:115200", 12, 4000, B115200, false, false, false},
        {"COM3:2400", 3, 200, B2400, false, false, false},
        {"com3:19200,e,7,2,S", 3, 1000, B19200, true, true, false},
        {"COM3:19200,O,8,1,H", 3, 1000, B19200, false, false, true},
    };
    for (const auto& c : cases) {
        CVTSerial serial;
        ASSERT_TRUE(serial.Open(c.connection)) << c.connection;
        EXPECT_EQ(serial.GetPortNumber(), c.port) << c.connection;
        EXPECT_EQ(serial.GetReplyTimeout(), c.timeout) << c.connection;
        // The modem watch is expected exactly when hardware flow control was asked for.
        EXPECT_EQ(serial.IsModemWatchOn(), c.hardware) << c.connection;
        const termios line = lineSettings();
        EXPECT_EQ(::cfgetospeed(&line), c.speed) << c.connection;
        EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.twoStops) << c.connection;
        EXPECT_EQ((line.c_iflag & IXON) != 0, c.xonXoff) << c.connection;
        EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, c.hardware) << c.connection;
        // The next case opens the same device and would be refused while this line holds it.
        EXPECT_TRUE(serial.Close());
    }
}

TEST_F(SerialLine, CarriesBytesInOrderBothWays) {
    RecordingListener listener;
    CVTSerial serial;
    serial.SetCallback(&listener);
    ASSERT_TRUE(serial.Open("COM3:57600"));
    std::string incoming;
    // The values 0 to 250 include control bytes and bytes with the eighth bit set, which a line
    // not in raw mode would change. Since 251 does not divide 700, the pieces start at different
    // values (0, 198, 145, 92, 39), so a lost or swapped piece shows.
    for (int i = 0; i < 3000; ++i) incoming.push_back(static_cast<char>(i % 251));
    for (std::size_t at = 0; at < incoming.size(); at += 700) {
        const std::string piece = incoming.substr(at, 700);
        ASSERT_EQ(::write(master_, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
    EXPECT_TRUE(listener.waitReceived(incoming));

    std::string outgoing;
    for (int packet = 0; packet < 5; ++packet) {
        // Each packet has its own letter, 'a' to 'e', so the joined text also proves the order of
        // the writes.
        const std::string bytes(400, static_cast<char>('a' + packet));
        EXPECT_EQ(serial.Write(bytes.data(), static_cast<int>(bytes.size())), 400);
        outgoing += bytes;
    }
    EXPECT_EQ(readMaster(outgoing.size()), outgoing);
}

TEST_F(SerialLine, WritesTakeAWholeBlockOrNothing) {
    CVTSerial serial;
    EXPECT_EQ(serial.Write("x", 1), 0);  // not open
    ASSERT_TRUE(serial.Open("COM3:9600"));
    const std::string tooBig(12000, 'z');
    vtSetLastError(0);
    EXPECT_EQ(serial.Write(tooBig.data(), static_cast<int>(tooBig.size())), 0);
    EXPECT_EQ(vtLastError(), kVTErrorBufferOverflow);
    // Nothing of the refused block was queued, not even the part that would have fitted.
    EXPECT_EQ(serial.GetPendingTransmit(), 0);
}

TEST_F(SerialLine, SecondOpenIsRefusedEvenForRoot) {
    CVTSerial first;
    ASSERT_TRUE(first.Open("COM3:9600"));
    CVTSerial second;
    vtSetLastError(0);
    EXPECT_FALSE(second.Open("COM3:9600"));
    EXPECT_EQ(vtLastError(), kVTErrorUnableToConnect);
    EXPECT_EQ(second.GetState(), kVTStateClosed);
    EXPECT_TRUE(second.Close());
    EXPECT_TRUE(first.Close());
    // A refused line can be opened later with the same object, once the holder has closed.
    EXPECT_TRUE(second.Open("COM3:9600"));
}

// A pseudo-terminal keeps its exclusive-use flag past the close of the one who set it,
// and a user who is not root is then refused every open. Watched through a descriptor
// taken before the line set the flag, so the check holds whoever runs it.
TEST_F(SerialLine, ExclusiveUseLastsOnlyWhileTheLineIsOpen) {
    const int watcher = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watcher, 0);
    const auto exclusive = [&] {
        // Starts at -1 so that a failed ioctl cannot pass for either flag value.
        int flag = -1;
        EXPECT_EQ(::ioctl(watcher, TIOCGEXCL, &flag), 0);
        return flag;
    };
    // The second round shows that the port can be taken again after the flag was cleared.
    for (int round = 0; round < 2; ++round) {
        CVTSerial serial;
        ASSERT_TRUE(serial.Open("COM3:9600")) << round;
        EXPECT_EQ(exclusive(), 1) << round;
        EXPECT_TRUE(serial.Close());
        EXPECT_EQ(exclusive(), 0) << round;
    }
    // A line that fails its setup after taking the port clears the flag as well.
    ComPortTable::setOverride("COM5", path_);
    // COM5 leads to the same device, so the watcher sees whatever this attempt does to the flag.
    CVTSerial failing;
    EXPECT_FALSE(failing.Open("COM5:12345"));
    EXPECT_EQ(exclusive(), 0);
    ::close(watcher);
}

// A second line the lock refuses leaves the holder's flag alone. Only root reaches the
// lock: the kernel refuses anyone else's open of a line in exclusive use before it.
TEST_F(SerialLine, ALineTheLockRefusesLeavesTheHoldersFlagAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the kernel refuses the open before the lock";
    CVTSerial serial;
    ASSERT_TRUE(serial.Open("COM3:9600"));
    // Opened while the flag is set, which succeeds only because root is exempt from exclusive use.
    const int watcher = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watcher, 0);
    CVTSerial second;
    EXPECT_FALSE(second.Open("COM3:9600"));
    // Closed before the flag is read, so the check covers both the failed Open and the Close after
    // it.
    EXPECT_TRUE(second.Close());
    int flag = -1;
    EXPECT_EQ(::ioctl(watcher, TIOCGEXCL, &flag), 0);
    EXPECT_EQ(flag, 1);
    ::close(watcher);
}

TEST_F(SerialLine, MissingPortOrLineSettingsRefused) {
    ComPortTable::setOverride("COM7", "/nonexistent/tty");
    // /dev/null can be opened but has no terminal settings, so this case gets past the open and
    // fails at the setup.
    ComPortTable::setOverride("COM8", "/dev/null");
    struct Case {
        const char* connection;
        std::uint16_t error;
    };
    const Case cases[] = {
        {"COM7:9600", kVTErrorUnableToConnect},
        {"LPT1:9600", kVTErrorUnableToConnect},
        {"COM8:9600", kVTErrorInvalidParams},   // not a terminal
        {"COM3:12345", kVTErrorInvalidParams},  // no such speed
    };
    for (const auto& c : cases) {
        CVTSerial serial;
        vtSetLastError(0);
        EXPECT_FALSE(serial.Open(c.connection)) << c.connection;
        EXPECT_EQ(vtLastError(), c.error) << c.connection;
        EXPECT_TRUE(serial.Close());
    }
}

TEST_F(SerialLine, ModemWatchReportsLostAndReturningLines) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    std::atomic<int> lines{TIOCM_CTS | TIOCM_DSR};
    RecordingListener listener;
    CVTSerial serial;
    serial.SetCallback(&listener);
    // Replaces the query of the real lines, which a pseudo-terminal does not have. The lambda
    // refers to lines, which is declared before serial and therefore outlives it.
    serial.SetModemLineReader([&](int) { return std::optional<int>(lines.load()); });
    ASSERT_TRUE(serial.Open("COM3:19200,N,8,1,H"));
    ASSERT_TRUE(serial.IsModemWatchOn());
    serial.PollModemStatus(true);  // lines seen on
    listener.clearStatuses();

    lines = 0;
    // Time moves only through advance. Four seconds after the lines were last seen on, the loss is
    // not yet reported and they still count as present.
    clock.advance(4s);
    serial.PollModemStatus(true);
    EXPECT_TRUE(listener.statuses().empty());
    EXPECT_TRUE(serial.AreLinesPresent());

    // Six seconds in all since the lines were last seen on; now the loss is reported.
    clock.advance(2s);
    serial.PollModemStatus(true);
    EXPECT_TRUE(listener.waitStatus({4, 206}));
    EXPECT_FALSE(serial.AreLinesPresent());

    lines = TIOCM_CTS | TIOCM_DSR;
    // The clock has not moved since the loss was reported: a return is announced at once, without
    // the delay a loss has.
    serial.PollModemStatus(true);
    EXPECT_TRUE(listener.waitStatus({4, 207}));
    // The exact list also shows that each change was reported only once.
    EXPECT_EQ(listener.statuses(), (std::vector<Status>{{4, 206}, {4, 207}}));
    EXPECT_TRUE(serial.Close());
}

}  // namespace
