/*
 * Runs simulated units behind their real transports, TCP, UDP and a serial line, and talks to them
 * as a client would. Over TCP a test starts a server on a free port, logs in through text prompts,
 * and from then on exchanges binary frames; StreamClient buffers what arrives so that text and
 * frames can be taken in turn. Discovery tests send a probe datagram or contend for its port.
 * Waits for an expected answer have a time limit, so a missing one fails a test instead of hanging
 * it.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/Eventually.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "sim/unit/SimFrame.h"
#include "sim/unit/SimSerialPort.h"
#include "sim/unit/SimTcpServer.h"
#include "sim/unit/SimUdpResponder.h"
#include "sim/unit/SimUnit.h"

namespace {

using sim::Bytes;
using sim::SimFrame;
using namespace std::chrono_literals;

// A plain client on a byte stream: reads with a bounded real-time wait.
class StreamClient {
  public:
    // Takes over the descriptor and closes it in the destructor, so the caller must not close it
    // as well.
    explicit StreamClient(int fd) : fd_(fd) {}
    ~StreamClient() {
        if (fd_ >= 0) ::close(fd_);
    }

    static StreamClient connectTo(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The function returns a value, so a fatal ASSERT cannot be used here. After a failed
        // connect the test goes on and fails at its first read.
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer), 0);
        return StreamClient(fd);
    }
    // Lets a client be returned by value and moved when a vector grows. The source's descriptor
    // becomes -1, otherwise its destructor would close the connection under the new owner.
    StreamClient(StreamClient&& other) noexcept : fd_(other.fd_), got_(std::move(other.got_)) {
        other.fd_ = -1;
    }

    void write(const std::string& text) { write(Bytes(text.begin(), text.end())); }
    void write(const Bytes& bytes) {
        // A failed ASSERT leaves only this function; the calling test carries on.
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads until `count` bytes are there (or the time is up); takes them.
    Bytes take(std::size_t count, std::chrono::milliseconds limit = 3000ms) {
        fill([&] { return got_.size() >= count; }, limit);
        // When time runs out or the peer closes first, fewer bytes than asked for come back,
        // possibly none, so callers check the size.
        const std::size_t n = std::min(count, got_.size());
        Bytes out(got_.begin(), got_.begin() + static_cast<long>(n));
        got_.erase(got_.begin(), got_.begin() + static_cast<long>(n));
        return out;
    }
    // Reads until `text` has arrived; takes everything up to and including it.
    bool expect(const std::string& text, std::chrono::milliseconds limit = 3000ms) {
        auto found = [&] {
            // Searches the whole buffer, so a text split over two reads is still found.
            return std::search(got_.begin(), got_.end(), text.begin(), text.end()) != got_.end();
        };
        fill(found, limit);
        auto at = std::search(got_.begin(), got_.end(), text.begin(), text.end());
        if (at == got_.end()) return false;
        // Bytes behind the text stay buffered. They may be the start of the next prompt or frame.
        got_.erase(got_.begin(), at + static_cast<long>(text.size()));
        return true;
    }
    bool closedByPeer(std::chrono::milliseconds limit = 3000ms) {
        // Data that arrives before the end goes on being collected and can still be taken
        // afterwards.
        fill([&] { return eof_; }, limit);
        return eof_;
    }
    SimFrame frame() {
        // The stream must stand at the start of a frame, with earlier text already taken.
        Bytes header = take(12);
        EXPECT_EQ(header.size(), 12u);
        if (header.size() < 12) return {};
        // Bytes 8 and 9 count the body's 32-bit words, high byte first: a count of 1 means 4 more
        // bytes, 16 in all.
        const std::size_t words = (header[8] << 8) | header[9];
        Bytes body = take(words * 4);
        header.insert(header.end(), body.begin(), body.end());
        auto frame = SimFrame::decode(header.data(), header.size());
        EXPECT_TRUE(frame.has_value());
        return frame.value_or(SimFrame{});
    }

  private:
    template <typename Done>
    void fill(Done done, std::chrono::milliseconds limit) {
        // One deadline for the whole wait: a peer that sends a byte now and then cannot stretch
        // it.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // done() is asked first, so data already buffered is used without touching the descriptor.
        while (!done() && !eof_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            pollfd fds = {fd_, POLLIN, 0};
            // A timeout and a failed poll both end the wait without marking the stream as closed.
            if (::poll(&fds, 1, static_cast<int>(left.count())) <= 0) return;
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // 0 means the peer closed; an error, such as a reset connection, is counted as closed
            // too.
            if (n <= 0) {
                eof_ = true;
                return;
            }
            got_.insert(got_.end(), buffer, buffer + n);
        }
    }

    int fd_;
    Bytes got_;
    bool eof_ = false;
};

// Goes through the prompts in order and ends after "Binary\r\n", from where the stream carries
// frames. A failed step returns only from this helper, so the calling test goes on.
void login(StreamClient& client, const std::string& user = "admin",
           const std::string& password = "secret") {
    ASSERT_TRUE(client.expect("user: "));
    client.write(user + "\r\n");
    ASSERT_TRUE(client.expect("pass: "));
    client.write(password + "\r\n");
    ASSERT_TRUE(client.expect("Text Mode Engaged"));
    client.write("BinaryMode\r\n");
    ASSERT_TRUE(client.expect("Binary\r\n"));
}

SimFrame uidRequest() {
    SimFrame frame;
    frame.flags = SimFrame::kFlagRequest;
    // The units tested here answer with type 20 and id 0, so 255 with 254 reaches a unit without
    // knowing its own address.
    frame.deviceType = 255;
    frame.deviceId = 254;
    frame.command = kdp::cmd::UID;
    frame.setWord(0, 0);
    return frame;
}

SimFrame gainSet(std::uint8_t channel, std::uint8_t group, std::uint16_t value) {
    SimFrame frame;
    frame.flags = SimFrame::kFlagAbsolute;
    frame.deviceType = sim::kModelQ45;
    frame.deviceId = 0;
    frame.command = kdp::cmd::GAIN;
    // Channel 1, group 3 and value 300 give 0x0103012C.
    frame.setWord(0, (std::uint32_t{channel} << 24) | (std::uint32_t{group} << 16) | value);
    return frame;
}

TEST(SimFrame, EncodesAndFindsByteExact) {
    const Bytes uid = uidRequest().encode();
    // Bytes 10 and 11 are the sum of the frame's other 16-bit words, cut to 16 bits: 0x4000 +
    // 0x0040 + 0xFFFE + 0x000D + 0x0001 = 0x1404C, kept as 0x404C.
    EXPECT_EQ(uid, (Bytes{0x40, 0, 0, 0x40, 0xFF, 0xFE, 0, 0x0D, 0, 1, 0x40, 0x4C, 0, 0, 0, 0}));
    Bytes stream = {'x', 'y'};
    stream.insert(stream.end(), uid.begin(), uid.end());
    auto found = SimFrame::find(stream.data(), stream.size());
    EXPECT_EQ(found.scan, SimFrame::Scan::kFrame);
    EXPECT_EQ(found.start, 2u);
    EXPECT_EQ(found.length, 16u);
    // One byte short is reported as incomplete, not as bad, so that a reader can wait for the
    // rest.
    EXPECT_EQ(SimFrame::find(stream.data(), stream.size() - 1).scan, SimFrame::Scan::kIncomplete);
    // Index 13 is byte 11 of the frame, behind the two stray bytes.
    stream[13] ^= 1;  // damage the checksum
    EXPECT_EQ(SimFrame::find(stream.data(), stream.size()).scan, SimFrame::Scan::kBad);
}

TEST(SimUnit, AnswersLoginUidAndEchoesGainOverTcp) {
    sim::SimUnitConfig config;
    config.uid = 0x00C0FFEE;
    sim::SimUnit unit(config);
    sim::SimTcpServer server(unit);
    // Port 0 lets the system choose a free port, which server.port() then tells.
    ASSERT_TRUE(server.start("127.0.0.1", 0));
    auto client = StreamClient::connectTo(server.port());
    login(client);

    client.write(uidRequest().encode());
    const SimFrame uid = client.frame();
    // The reply carries the unit's own type, 20. Its checksum covers the body too: the header
    // words give 0x542E, and 0x00C0 + 0xFFEE adds 0x00AE, which makes 0x54DC.
    EXPECT_EQ(uid.encode(),
              (Bytes{0x40, 0, 0, 0x20, 20, 0, 0, 0x0D, 0, 1, 0x54, 0xDC, 0x00, 0xC0, 0xFF, 0xEE}));

    const Bytes gain = gainSet(1, 3, 300).encode();
    client.write(gain);
    EXPECT_EQ(client.frame().encode(), gain);
    EXPECT_EQ(unit.stored(kdp::cmd::GAIN, 1, 3), (std::vector<std::uint32_t>{0x0103012C}));

    // A request for the same gain is answered from the state.
    SimFrame ask = gainSet(1, 3, 0);
    ask.flags = SimFrame::kFlagRequest;
    client.write(ask.encode());
    EXPECT_EQ(client.frame().word(0), 0x0103012Cu);
    // Both the set and the request count as received.
    EXPECT_EQ(unit.receivedCount(kdp::cmd::GAIN), 2u);
    EXPECT_EQ(unit.loginAttempts(), 1u);
}

TEST(SimUnit, RefusesWrongCredentialsThreeTimesThenCloses) {
    sim::SimUnitConfig config;
    config.user = "admin";
    config.password = "secret";
    sim::SimUnit unit(config);
    sim::SimTcpServer server(unit);
    ASSERT_TRUE(server.start("127.0.0.1", 0));
    auto client = StreamClient::connectTo(server.port());
    // A refusal leads back to the user prompt on the same connection; after the third the server
    // closes it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(client.expect("user: "));
        client.write("admin\r\n");
        ASSERT_TRUE(client.expect("pass: "));
        client.write("wrong\r\n");
        ASSERT_TRUE(client.expect("Invalid"));
    }
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_EQ(unit.loginAttempts(), 3u);

    // The refusals belong to the connection that made them: a new one can log in at once.
    auto second = StreamClient::connectTo(server.port());
    login(second);
}

TEST(SimUnit, FaultModes) {
    sim::SimUnit unit;
    sim::SimTcpServer server(unit);
    ASSERT_TRUE(server.start("127.0.0.1", 0));

    // Set before the client connects, because this fault shows at the change to binary mode, where
    // "Too many" comes in place of the confirmation.
    unit.setFault(sim::SimFault::kTooMany);
    {
        auto client = StreamClient::connectTo(server.port());
        ASSERT_TRUE(client.expect("user: "));
        client.write("a\r\n");
        ASSERT_TRUE(client.expect("pass: "));
        client.write("b\r\n");
        ASSERT_TRUE(client.expect("Text Mode Engaged"));
        client.write("BinaryMode\r\n");
        EXPECT_TRUE(client.expect("Too many"));
        EXPECT_TRUE(client.closedByPeer());
    }

    unit.setFault(sim::SimFault::kNone);
    auto client = StreamClient::connectTo(server.port());
    login(client);

    unit.setFault(sim::SimFault::kError);
    unit.setErrorCode(0x80000005);
    client.write(gainSet(2, 3, 100).encode());
    const SimFrame error = client.frame();
    EXPECT_EQ(error.command, kdp::cmd::ERROR);
    // The high half of word 0 names the command that failed, and word 1 carries the code.
    EXPECT_EQ(error.word(0) >> 16, kdp::cmd::GAIN);
    EXPECT_EQ(error.word(1), 0x80000005u);

    unit.setFault(sim::SimFault::kSilent);
    client.write(uidRequest().encode());
    // Waits until the request has arrived. Without this, the silence checked next could just mean
    // that the unit had not read it yet.
    EXPECT_TRUE(unit.awaitReceived(kdp::cmd::UID, 1));
    EXPECT_TRUE(client.take(1, 200ms).empty());

    unit.setFault(sim::SimFault::kDropLink);
    client.write(uidRequest().encode());
    EXPECT_TRUE(client.closedByPeer());
    // The request met with silence and the one that dropped the link are both counted.
    EXPECT_EQ(unit.receivedCount(kdp::cmd::UID), 2u);
}

TEST(SimUnit, ServesAndStoresPutGetPages) {
    sim::SimUnitConfig config;
    // Pages of 8 bytes split the 10-byte block below into 8 and 2, so a second page exists to ask
    // for.
    config.pageSize = 8;
    sim::SimUnit unit(config);
    unit.setBlock(1, 3, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    sim::SimTcpServer server(unit);
    ASSERT_TRUE(server.start("127.0.0.1", 0));
    auto client = StreamClient::connectTo(server.port());
    login(client);

    SimFrame request;
    request.flags = SimFrame::kFlagRequest;
    request.deviceType = 255;
    request.deviceId = 254;
    request.command = kdp::cmd::PUTGET;
    request.setWord(0, 0x01030102);  // channel 1, group 3, 1 page expected, item 2
    client.write(request.encode());
    const SimFrame page = client.frame();
    // The request expected one page; the answer puts the real total, 2, in that place.
    EXPECT_EQ(page.word(0), 0x01030202u);  // two pages in all, item 2
    // The last page is padded only to a whole word, two zeros here, and not to the page size.
    EXPECT_EQ(Bytes(page.body.begin() + 4, page.body.end()), (Bytes{9, 10, 0, 0}));

    SimFrame write;
    write.deviceType = sim::kModelQ45;
    write.command = kdp::cmd::PUTGET;
    // Channel 2, group 7, page 1 of 1. No block was set there before, so the write creates it.
    write.setWord(0, 0x02070101);
    write.setWord(1, 0xAABBCCDD);
    client.write(write.encode());
    EXPECT_EQ(client.frame().encode(), write.encode());
    EXPECT_EQ(unit.block(2, 7), (Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
}

TEST(SimUnit, SendsReportsToAttachedLinks) {
    sim::SimUnit unit;
    sim::SimTcpServer server(unit);
    ASSERT_TRUE(server.start("127.0.0.1", 0));
    auto client = StreamClient::connectTo(server.port());
    // The login must be complete, or its text would still stand in front of the report's frame.
    login(client);
    const SimFrame report = gainSet(4, 2, 0xFF00);
    unit.sendReport(report);
    EXPECT_EQ(client.frame().encode(), report.encode());
}

TEST(SimUnit, ReportsWhileLinksDropNeverReachASessionThatIsGone) {
    sim::SimUnit unit;
    sim::SimTcpServer server(unit);
    ASSERT_TRUE(server.start("127.0.0.1", 0));
    std::vector<StreamClient> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(StreamClient::connectTo(server.port()));
        login(clients.back());
    }
    // Checked without a wait: a link has to be attached by the time its client has read "Binary".
    ASSERT_EQ(unit.linkCount(), 4u);
    // The links are taken for a report, then every session goes before it is sent.
    unit.setReportHook([&] { server.dropAll(); });
    unit.sendReport(gainSet(1, 3, 7));
    // The hook refers to `server`, which is destroyed before `unit`, so it is taken out again.
    unit.setReportHook({});
    EXPECT_EQ(unit.linkCount(), 0u);
    for (auto& client : clients) EXPECT_TRUE(client.closedByPeer());
}

// A server's network hunter holds the discovery port on every address (or a program
// on 127.0.0.1), sharing it: a unit joining it there would take the answers meant for
// the hunter, so it refuses with a message that says what to do; on an address of its
// own it shares the port, as a unit on another host would.
TEST(SimUnit, JoinsAHeldDiscoveryPortOnlyOnAnAddressOfItsOwn) {
    for (const char* holder : {"0.0.0.0", "127.0.0.1"}) {
        SCOPED_TRACE(holder);
        const int held = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Sharing a UDP port needs this option on the holder's socket as well as on the one that
        // joins.
        const int on = 1;
        ::setsockopt(held, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, holder, &local.sin_addr);
        // The port is still 0 here, so the system picks one and getsockname below tells which.
        ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        socklen_t length = sizeof local;
        ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&local), &length), 0);
        const auto port = ntohs(local.sin_port);

        struct Case {
            const char* address;
            bool joins;
        };
        for (const Case& c :
             {Case{"0.0.0.0", false}, Case{"127.0.0.1", false}, Case{"127.0.0.2", true}}) {
            SCOPED_TRACE(c.address);
            // A new unit and responder for each address, so that no socket from one case is still
            // bound in the next.
            sim::SimUnit unit(sim::SimUnitConfig{});
            sim::SimUdpResponder responder(unit);
            EXPECT_EQ(responder.start(c.address, port), c.joins);
            if (c.joins) {
                EXPECT_EQ(responder.failure(), "");
                continue;
            }
            EXPECT_EQ(responder.failure(),
                      "discovery port " + std::to_string(port) +
                          " is held by another program (a server's network hunter?) on every "
                          "address or on 127.0.0.1; listening on " +
                          c.address + ":" + std::to_string(port) +
                          " would take the units' answers meant for it. Give the unit an "
                          "address of its own: --address 127.0.0.2 --udp-address 127.0.0.2");
        }
        ::close(held);
    }
}

// A UDP port on `address` held by another program, as `local` says: its socket, or -1
// when none could be had.
int holdUdpPort(const char* address, sockaddr_in& local) {
    // SO_REUSEADDR is left off, unlike in the test above, so the port is held exclusively. The
    // caller closes the returned descriptor.
    const int held = ::socket(AF_INET, SOCK_DGRAM, 0);
    local = sockaddr_in{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &local.sin_addr);
    socklen_t length = sizeof local;
    // The checks run left to right, so a failed socket is not bound. On success `local` holds the
    // port the system chose.
    if (held < 0 || ::bind(held, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(held, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        if (held >= 0) ::close(held);
        return -1;
    }
    return held;
}

// A unit refused its discovery port is asked for again, as the server's hunter asks for
// its own, and answers once the other program has let the port go.
TEST(SimUnit, AnswersDiscoveryOnceAHeldPortIsFreeAgain) {
    sockaddr_in local{};
    const int held = holdUdpPort("127.0.0.2", local);
    ASSERT_GE(held, 0);
    const std::uint16_t port = ntohs(local.sin_port);

    sim::SimUnit unit(sim::SimUnitConfig{});
    sim::SimUdpResponder responder(unit);
    // Atomic because the callback may run on another thread while this one sleeps or polls.
    std::atomic<int> answering{0};
    // Returns false because the port is not bound yet, although the responder goes on trying every
    // 20 ms.
    EXPECT_FALSE(responder.startOrWait("127.0.0.2", port, std::chrono::milliseconds(20),
                                       [&] { ++answering; }));
    EXPECT_TRUE(responder.waitingForPort());
    EXPECT_NE(responder.failure().find("Address already in use"), std::string::npos)
        << responder.failure();
    // Still held after a few of its tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(answering.load(), 0);

    ::close(held);
    ASSERT_TRUE(platform::testing::eventually([&] { return answering.load() > 0; }));
    // The callback comes once, when the port is gained, and not once per try.
    EXPECT_EQ(answering.load(), 1);
    EXPECT_EQ(responder.port(), port);

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // `local` still names the address and port that were held, now the responder's.
    ASSERT_EQ(::sendto(fd, "TANDU?\r\n", 8, 0, reinterpret_cast<sockaddr*>(&local), sizeof local),
              8);
    pollfd fds = {fd, POLLIN, 0};
    ASSERT_EQ(::poll(&fds, 1, 3000), 1);
    std::uint8_t answer[512];
    EXPECT_EQ(::recv(fd, answer, sizeof answer, 0), 131);
    ::close(fd);
}

// Only a held port is waited for; a responder that waits ends with its stop.
TEST(SimUnit, WaitsOnlyForAHeldDiscoveryPortAndStopsWaitingWhenStopped) {
    sim::SimUnit unit(sim::SimUnitConfig{});
    {
        sim::SimUdpResponder responder(unit);
        // An address that cannot be parsed will not get better with time, so the start fails
        // outright.
        EXPECT_FALSE(
            responder.startOrWait("no.such.address", 0, std::chrono::milliseconds(20), {}));
        EXPECT_FALSE(responder.waitingForPort());
    }
    sockaddr_in local{};
    const int held = holdUdpPort("127.0.0.2", local);
    ASSERT_GE(held, 0);
    sim::SimUdpResponder responder(unit);
    // With an hour between tries, stop() can return quickly only if it wakes the waiting
    // responder. The five seconds below leave room for a slow machine.
    EXPECT_FALSE(responder.startOrWait("127.0.0.2", ntohs(local.sin_port), std::chrono::hours(1),
                                       [] { ADD_FAILURE() << "answers a held port"; }));
    EXPECT_TRUE(responder.waitingForPort());
    const auto before = std::chrono::steady_clock::now();
    responder.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    ::close(held);
}

TEST(SimUnit, AnswersTheDiscoveryProbeOverUdp) {
    sim::SimUnitConfig config;
    config.model = sim::kModelQ47;
    config.label = "Board Room";
    config.uid = 0x12345678;
    config.ipAddress = 0x7F000001;
    config.unitFlags = 0x5A;
    sim::SimUnit unit(config);
    sim::SimUdpResponder responder(unit);
    ASSERT_TRUE(responder.start("127.0.0.1", 0));

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(responder.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char probe[] = "TANDU?\r\n";
    // The length is 8 and not sizeof probe, which would send the terminating NUL too.
    ASSERT_EQ(::sendto(fd, probe, 8, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 8);
    pollfd fds = {fd, POLLIN, 0};
    ASSERT_EQ(::poll(&fds, 1, 3000), 1);
    // Larger than the answer, so a datagram that is too long shows in the byte count instead of
    // being cut to fit.
    std::uint8_t answer[512];
    ASSERT_EQ(::recv(fd, answer, sizeof answer, 0), 131);
    ::close(fd);

    // Type at offset 0, label from 2, id at 19 to 22, IP address at 23 to 26, and the flags in the
    // last byte; the rest is zero.
    Bytes expected(131, 0);
    expected[0] = 19;
    std::memcpy(&expected[2], "Board Room", 10);
    const std::uint8_t tail[] = {0x12, 0x34, 0x56, 0x78, 127, 0, 0, 1};
    std::memcpy(&expected[19], tail, sizeof tail);
    expected[130] = 0x5A;
    EXPECT_EQ(Bytes(answer, answer + 131), expected);
    EXPECT_EQ(unit.probesAnswered(), 1u);

    // A longer answer carries the same 131 bytes at its end.
    config.probeAnswerSize = 200;
    const Bytes longer = sim::SimUnit(config).probeAnswer();
    ASSERT_EQ(longer.size(), 200u);
    // 200 - 131 = 69 zero bytes come first.
    EXPECT_EQ(Bytes(longer.begin(), longer.begin() + 69), Bytes(69, 0));
    EXPECT_EQ(Bytes(longer.begin() + 69, longer.end()), expected);
}

TEST(SimUnit, AnswersTextProbesAndFramesOnASerialLine) {
    sim::SimUnitConfig config;
    config.model = sim::kModelQ45;
    config.uid = 0xAB;
    config.label = "Lobby";
    sim::SimUnit unit(config);
    sim::SimSerialPort port(unit);
    ASSERT_TRUE(port.start());
    // O_NOCTTY keeps the line from becoming the test process's controlling terminal.
    const int fd = ::open(port.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // Raw mode turns off echo and the translation of line ends, which would change both the text
    // and the binary frames.
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    // At another speed than its own the unit hears only noise.
    ::cfsetspeed(&raw, B57600);
    ::tcsetattr(fd, TCSANOW, &raw);
    // The client now owns the descriptor, but `fd` is still used below to change the speed.
    StreamClient line(fd);
    line.write("\n#.. UID\n");
    EXPECT_TRUE(line.take(1, 300ms).empty());
    ::cfsetspeed(&raw, B19200);
    ::tcsetattr(fd, TCSANOW, &raw);
    line.write("\n#.. UID\n");
    // The id is printed as eight hex digits, 0xAB as 000000AB.
    EXPECT_TRUE(line.expect("#K0 UID 000000AB\r\n"));
    line.write("\n#.. FLOW\n");
    EXPECT_TRUE(line.expect("#K0 FLOW 0\r\n"));
    line.write("\n#.. LABEL 0 U\n");
    EXPECT_TRUE(line.expect("#K0 LABEL 0 U Lobby\r\n"));
    // Binary frames work on the same line straight after text commands, with no login or change of
    // mode.
    line.write(uidRequest().encode());
    EXPECT_EQ(line.frame().word(0), 0xABu);
}

}  // namespace
