/*
 * Drives a CVTSocket over real TCP on the loopback address and checks return values, state,
 * received bytes and the status pairs it reports. Link ties the parts together: its constructor
 * registers the listener, and open() connects the socket and then accepts on the peer's side, so
 * the peer can send, read or close only after that. Reports may come later than the peer's action
 * that causes them, so tests wait on the listener before comparing whole lists. Clearing the
 * statuses after opening leaves just those of the step under test.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"

#include "server/core/threads/VTErrors.h"
#include "server/core/threads/VTLibrary.h"
#include "server/core/transport/VTSocket.h"
#include "server/core/tests/TransportTestSupport.h"

namespace {

using namespace std::chrono_literals;
using transport_test::RecordingListener;
using transport_test::Status;

// A listening socket on 127.0.0.1 with an ephemeral port, playing the unit.
class Peer {
  public:
    Peer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in where = transport_test::loopback(0);
        ::bind(listen_, reinterpret_cast<const sockaddr*>(&where), sizeof where);
        ::listen(listen_, 4);
        // Binding to port 0 lets the system choose, so the real port is known only after the bind.
        port = transport_test::portOf(listen_);
    }
    ~Peer() {
        if (client_ >= 0) ::close(client_);
        ::close(listen_);
    }
    void accept() { client_ = ::accept(listen_, nullptr, nullptr); }
    void send(const std::string& text) {
        // MSG_NOSIGNAL turns a broken connection into an error result instead of a SIGPIPE. A
        // failed assertion leaves only this helper, and the calling test goes on.
        ASSERT_EQ(::send(client_, text.data(), text.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.size()));
    }
    std::string read(std::size_t count) {
        std::string got;
        // TCP may split or join what was written, hence the loop. Five seconds of silence, an end
        // of stream or an error ends it early with a short result, and a result may exceed
        // `count`, as up to 256 bytes are taken at a time.
        while (got.size() < count) {
            pollfd fds = {client_, POLLIN, 0};
            if (::poll(&fds, 1, 5000) <= 0) break;
            char buffer[256];
            const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    void close(bool reset) {
        if (reset) {
            // Lingering for zero seconds makes the close send a reset instead of an orderly end of
            // stream.
            const linger abort{1, 0};
            ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::close(client_);
        // Keeps the destructor from closing the same descriptor number again.
        client_ = -1;
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }

    std::uint16_t port = 0;

  private:
    int listen_ = -1;
    int client_ = -1;
};

// A socket transport with its recording listener, connected to a peer by open().
struct Link {
    Link() { socket.SetCallback(&listener); }
    bool open() {
        if (!socket.Open(peer.address().c_str())) return false;
        // One thread can do both sides: the kernel completes the connection from the listen
        // backlog, so Open can return before accept is called.
        peer.accept();
        return true;
    }

    // Members are destroyed in reverse order, so the socket goes before the listener it reports
    // to. The structured bindings in the tests follow this order too.
    Peer peer;
    RecordingListener listener;
    CVTSocket socket;
};

TEST(VTSocket, ReportsOpeningAndCarriesBytesBothWays) {
    Link link;
    auto& [peer, listener, socket] = link;
    ASSERT_TRUE(link.open());
    EXPECT_EQ(socket.GetState(), kVTStateOpen);
    EXPECT_EQ(listener.statuses(), (std::vector<Status>{{1, 101}, {1, 202}, {1, 203}}));
    EXPECT_EQ(socket.GetReplyTimeout(), 1000);
    EXPECT_EQ(socket.GetPeerAddress(), htonl(INADDR_LOOPBACK));

    peer.send("hello");
    EXPECT_TRUE(listener.waitReceived("hello"));
    EXPECT_EQ(socket.Write("ping", 4), 4);
    // The text ends at its first NUL: of the 5 bytes given only "AB" goes out. With the 4 bytes of
    // "ping" before it, the peer has 6 to read.
    EXPECT_EQ(socket.WriteText("AB\0CD", 5), 2);
    EXPECT_EQ(socket.WriteText(""), 0);
    EXPECT_EQ(peer.read(6), "pingAB");

    listener.clearStatuses();
    EXPECT_TRUE(socket.Close());
    EXPECT_EQ(listener.statuses(), (std::vector<Status>{{2, 103}}));
    EXPECT_EQ(socket.GetState(), kVTStateClosed);
    // A closed socket answers 0, which differs from the -1 of a write that fails on an open link.
    EXPECT_EQ(socket.Write("x", 1), 0);
    EXPECT_TRUE(socket.Close());  // closed: true, nothing reported
    EXPECT_EQ(listener.statuses().size(), 1u);
}

TEST(VTSocket, ResolvesAHostName) {
    Peer peer;
    RecordingListener listener;
    CVTSocket socket;
    socket.SetCallback(&listener);
    ASSERT_TRUE(socket.Open(("localhost:" + std::to_string(peer.port)).c_str()));
    // A name adds status 201 between 101 and 202; the numeric address in the first test goes
    // without it.
    EXPECT_EQ(listener.statuses(), (std::vector<Status>{{1, 101}, {1, 201}, {1, 202}, {1, 203}}));
}

TEST(VTSocket, UnconsumedBytesComeAgainAheadOfNewOnes) {
    Link link;
    auto& [peer, listener, socket] = link;
    int calls = 0;
    listener.consume = [&](const std::string& offered) {
        // The first call takes "ab" of "abcde" and leaves "cde"; later calls take all they are
        // offered.
        return ++calls == 1 ? 2 : static_cast<int>(offered.size());
    };
    ASSERT_TRUE(link.open());
    peer.send("abcde");
    // The second delivery must come before "fg" is sent, which shows that leftover bytes are
    // offered again without new ones to prompt it.
    ASSERT_TRUE(listener.waitFor([&] { return listener.deliveries().size() >= 2; }));
    peer.send("fg");
    EXPECT_TRUE(listener.waitReceived("abcdefg"));
    const auto deliveries = listener.deliveries();
    EXPECT_EQ(deliveries[0], "abcde");
    EXPECT_EQ(deliveries[1].substr(0, 3), "cde");
}

TEST(VTSocket, PeerCloseEndsTheConnection) {
    Link link;
    auto& [peer, listener, socket] = link;
    ASSERT_TRUE(link.open());
    listener.clearStatuses();
    peer.close(false);
    // This is the later of the two expected statuses, so the list is complete once it is there.
    ASSERT_TRUE(listener.waitStatus({4, 205}));
    EXPECT_EQ(listener.statuses(), (std::vector<Status>{{2, 103}, {4, 205}}));
    EXPECT_EQ(socket.GetState(), kVTStateClosed);
    EXPECT_EQ(socket.Write("late", 4), 0);
    EXPECT_TRUE(socket.Close());
    EXPECT_EQ(listener.statuses().size(), 2u);
    // A closed transport opens again.
    Peer second;
    EXPECT_TRUE(socket.Open(second.address().c_str()));
}

TEST(VTSocket, WritingAfterAResetDoesNotKillTheProcess) {
    Link link;
    auto& [peer, listener, socket] = link;
    ASSERT_TRUE(link.open());
    peer.close(true);
    int result = 1;
    // The first writes may still succeed, before the reset is noticed. The loop stops at the first
    // result of 0 or -1; either will do, as the reader may close the link first.
    for (int i = 0; i < 200 && result > 0; ++i) result = socket.Write("data", 4);
    EXPECT_LE(result, 0);
    EXPECT_TRUE(listener.waitStatus({4, 205}));
}

TEST(VTSocket, FullBufferIsAnOverflowNotAPeerClose) {
    Link link;
    auto& [peer, listener, socket] = link;
    listener.consume = [](const std::string&) { return 0; };
    ASSERT_TRUE(link.open());
    // Ten bytes beyond kReceiveSize, with none consumed, cannot all be held.
    peer.send(std::string(CVTSocket::kReceiveSize + 10, 'x'));
    EXPECT_TRUE(listener.waitFor([&] { return !listener.errors().empty(); }));
    EXPECT_EQ(listener.errors().front(), kVTErrorBufferOverflow);
    EXPECT_EQ(socket.GetState(), kVTStateOpen);
}

TEST(VTSocket, AWriteThatCannotGoOutWholeWithinFiveSecondsClosesTheLink) {
    platform::ManualClock clock;
    // Installed before the Link, so the socket is destroyed while this clock is still in force.
    platform::ScopedClock scoped(clock);
    Link link;
    auto& [peer, listener, socket] = link;
    ASSERT_TRUE(link.open());
    listener.clearStatuses();
    // The peer reads nothing: more than every buffer on the way holds.
    const std::vector<std::uint8_t> big(32 << 20, 0x5A);
    auto written = std::async(std::launch::async,
                              [&] { return socket.Write(big.data(), static_cast<int>(big.size())); });
    // The writer's bound runs on the clock, from whenever the write began.
    for (int second = 0; second < 100 && written.wait_for(20ms) != std::future_status::ready;
         ++second) {
        // Each round gives the writer 20 ms of real time and then one second of clock time. The
        // five-second bound thus passes after a few rounds, and 100 rounds cost about two real
        // seconds.
        clock.advance(1s);
    }
    ASSERT_EQ(written.wait_for(0s), std::future_status::ready);
    // Not a part of a frame with the link left open for the next: the link is lost.
    EXPECT_EQ(written.get(), -1);
    EXPECT_TRUE(listener.waitStatus({4, 205}));
    EXPECT_EQ(socket.GetState(), kVTStateClosed);
    EXPECT_EQ(socket.Write("next", 4), 0);
}

TEST(VTSocket, FailedOpens) {
    // Bound but never listening: connections are refused, and no other program can take the port
    // meanwhile.
    const int unused = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in where = transport_test::loopback(0);
    ::bind(unused, reinterpret_cast<const sockaddr*>(&where), sizeof where);
    const std::string closedPort = "127.0.0.1:" + std::to_string(transport_test::portOf(unused));
    struct Case {
        std::string connection;
        std::uint16_t error;
    };
    // A port past 65535 that would wrap onto a live one.
    Peer live;
    // For a live port of 40000 the last case asks for 105536, whose low 16 bits are 40000 again. A
    // port cut to 16 bits would therefore connect, and the open would wrongly succeed.
    const Case cases[] = {
        {closedPort, kVTErrorUnableToConnect},
        {"127.0.0.1", kVTErrorUnableToConnect},  // no port: port 0
        {"127.0.0.1:" + std::string(60, '1'), kVTErrorInvalidParams},
        {"127.0.0.1:" + std::to_string(live.port + 65536), kVTErrorInvalidParams},
    };
    for (const auto& c : cases) {
        CVTSocket socket;
        // Cleared so that the code left by the case before cannot pass for this one's.
        vtSetLastError(0);
        EXPECT_FALSE(socket.Open(c.connection.c_str())) << c.connection;
        EXPECT_EQ(vtLastError(), c.error) << c.connection;
        EXPECT_EQ(socket.GetState(), kVTStateClosed);
        EXPECT_TRUE(socket.Close());
    }
    ::close(unused);
}

}  // namespace
