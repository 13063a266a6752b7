#include <gtest/gtest.h>
#include <poll.h>

#include <string>

#include "server/core/tests/TransportTestSupport.h"
#include "server/core/threads/VTErrors.h"
#include "server/core/threads/VTLibrary.h"
#include "server/core/transport/VTDatagram.h"

namespace {

using transport_test::RecordingListener;

// Binding to port 0 makes the kernel choose the port, which is read back before the socket closes.
// The number is not reserved after return, so callers open it straight away.
std::uint16_t freeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in where = transport_test::loopback(0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where);
    const std::uint16_t port = transport_test::portOf(fd);
    ::close(fd);
    return port;
}

// The caller owns the returned descriptor and closes it. Port 0 gives a sender any free port while
// fixing its source address, which is what the transport filters on.
int udpSocket(const char* address, std::uint16_t port, bool reuse = false) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (reuse) {
        // Must be set before bind, which is where the kernel decides whether the port may be
        // shared.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    const sockaddr_in where = transport_test::loopback(port, address);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
    return fd;
}

// Gives an empty string on a time-out, an error or an empty datagram, so a broadcast that never
// comes fails the comparison after five seconds instead of hanging the test.
std::string receive(int fd) {
    pollfd fds = {fd, POLLIN, 0};
    if (::poll(&fds, 1, 5000) <= 0) return {};
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The result is in network byte order, the form in which GetLastSender and SendTo exchange
// addresses here.
std::uint32_t addressOf(const char* dotted) {
    in_addr address{};
    ::inet_pton(AF_INET, dotted, &address);
    return address.s_addr;
}

TEST(VTDatagram, TheDiscoveryPortIsBoundOnce) {
    const std::uint16_t port = freeUdpPort();
    const std::string connection = "255.255.255.255:" + std::to_string(port);
    RecordingListener listener;
    CVTDatagram first;
    first.SetCallback(&listener);
    ASSERT_TRUE(first.Open(connection.c_str()));
    EXPECT_EQ(listener.statuses(),
              (std::vector<transport_test::Status>{{1, 101}, {1, 202}, {1, 203}}));
    EXPECT_EQ(first.GetReplyTimeout(), 2000);
    EXPECT_TRUE(first.Configure(1, 2));

    CVTDatagram second;
    // Cleared so that the code read below can only come from the refused Open.
    vtSetLastError(0);
    EXPECT_FALSE(second.Open(connection.c_str()));
    EXPECT_EQ(vtLastError(), kVTErrorSocketBind);
    EXPECT_EQ(second.GetState(), kVTStateClosed);
    EXPECT_FALSE(second.SetBroadcast(true));

    // "Any peer": every sender is heard.
    const int sender = udpSocket("127.0.0.3", 0);
    const sockaddr_in to = transport_test::loopback(port);
    ::sendto(sender, "answer", 6, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    EXPECT_TRUE(listener.waitReceived("answer"));
    EXPECT_EQ(first.GetLastSender(), addressOf("127.0.0.3"));
    ::close(sender);
    EXPECT_TRUE(first.Close());
    // The object refused above opens once the port is released, so a failed Open leaves it usable.
    EXPECT_TRUE(second.Open(connection.c_str()));
}

TEST(VTDatagram, AFixedDestinationDropsOtherSenders) {
    const std::uint16_t port = freeUdpPort();
    RecordingListener listener;
    CVTDatagram datagram;
    datagram.SetCallback(&listener);
    ASSERT_TRUE(datagram.Open(("127.0.0.2:" + std::to_string(port)).c_str()));
    const int stranger = udpSocket("127.0.0.1", 0);
    const int unit = udpSocket("127.0.0.2", 0);
    // The stranger sends first. Once "two" has arrived, "one" would already have been delivered if
    // it were accepted, so the exact list below shows that it was dropped and is not merely late.
    const sockaddr_in to = transport_test::loopback(port);
    ::sendto(stranger, "one", 3, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::sendto(unit, "two", 3, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    EXPECT_TRUE(listener.waitReceived("two"));
    EXPECT_EQ(listener.deliveries(), (std::vector<std::string>{"two"}));

    // The fixed destination filters reception only: SendTo still takes another address and returns
    // the byte count.
    EXPECT_EQ(datagram.SendTo(addressOf("127.0.0.1"), "hi", 2), 2);
    ::close(stranger);
    ::close(unit);
}

TEST(VTDatagram, ABroadcastReachesEveryListenerOnThePort) {
    const std::uint16_t port = freeUdpPort();
    CVTDatagram datagram;
    ASSERT_TRUE(datagram.Open(("127.0.0.1:" + std::to_string(port)).c_str()));
    // Needs an open transport, as the first test shows, and must come before the send: the kernel
    // refuses a broadcast destination on a socket without that permission.
    ASSERT_TRUE(datagram.SetBroadcast(true));
    const int first = udpSocket("0.0.0.0", port, true);
    const int second = udpSocket("0.0.0.0", port, true);
    EXPECT_EQ(datagram.SendTo(addressOf("127.255.255.255"), "TANDU?\r\n", 8), 8);
    EXPECT_EQ(receive(first), "TANDU?\r\n");
    EXPECT_EQ(receive(second), "TANDU?\r\n");
    ::close(first);
    ::close(second);
}

// The read is sized to each datagram: one longer than the first buffer arrives whole,
// up to the largest a UDP datagram can be.
TEST(VTDatagram, ADatagramIsDeliveredWholeWhateverItsLength) {
    const std::uint16_t port = freeUdpPort();
    RecordingListener listener;
    CVTDatagram datagram;
    datagram.SetCallback(&listener);
    ASSERT_TRUE(datagram.Open(("255.255.255.255:" + std::to_string(port)).c_str()));
    const int sender = udpSocket("127.0.0.3", 0);
    const sockaddr_in to = transport_test::loopback(port);
    std::size_t delivered = 0;
    // 8192 and 8193 are neighbours, to show an error of one byte. 65507 is 65535 less 20 bytes of
    // IP header and 8 of UDP header. The final 100 checks that a short datagram after the longest
    // carries nothing over from it.
    for (const std::size_t size : {std::size_t{1}, std::size_t{8192}, std::size_t{8193},
                                   std::size_t{20000}, std::size_t{65507}, std::size_t{100}}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        // The pattern shifts with the size, so stale bytes from an earlier round do not match:
        // size 1 starts at 'b', 8192 at 'c' and 8193 at 'd'.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i + size) % 26);
        ASSERT_EQ(::sendto(sender, bytes.data(), size, 0, reinterpret_cast<const sockaddr*>(&to),
                           sizeof to),
                  static_cast<ssize_t>(size));
        ASSERT_TRUE(listener.waitFor([&] { return listener.deliveries().size() > delivered; }));
        const auto deliveries = listener.deliveries();
        // Exactly one more delivery: a datagram handed over in pieces would raise the count
        // further or fail the size check.
        ASSERT_EQ(deliveries.size(), delivered + 1);
        EXPECT_EQ(deliveries.back().size(), size);
        EXPECT_TRUE(deliveries.back() == bytes);
        delivered = deliveries.size();
    }
    ::close(sender);
}

TEST(VTDatagram, WritesOnlyWhenOpen) {
    CVTDatagram datagram;
    EXPECT_EQ(datagram.Write("x", 1), 0);
    EXPECT_TRUE(datagram.Close());
    // Borrows a port number from the kernel and frees it again, because the transport binds the
    // port named in its connection string itself.
    const int unit = udpSocket("127.0.0.1", 0);
    const std::uint16_t unitPort = transport_test::portOf(unit);
    ::close(unit);
    ASSERT_TRUE(datagram.Open(("127.0.0.1:" + std::to_string(unitPort)).c_str()));
    EXPECT_EQ(datagram.Write("ping", 4), 4);
    EXPECT_TRUE(datagram.Close());
    EXPECT_EQ(datagram.Write("x", 1), 0);
}

}  // namespace
