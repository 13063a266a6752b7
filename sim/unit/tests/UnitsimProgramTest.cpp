#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/unit/tests/UnitsimProcess.h"

namespace {

using sim::testing::UnitsimProcess;

// Reads from `fd` until `text` has arrived or the time is up.
std::string readUntil(int fd, const std::string& text, int limitMs = 5000) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (got.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd fds = {fd, POLLIN, 0};
        if (left <= 0 || ::poll(&fds, 1, static_cast<int>(left)) <= 0) break;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// Reads from `fd` until `done` holds for what arrived or the time is up.
std::string readWhile(int fd, const std::function<bool(const std::string&)>& done) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done(got)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd fds = {fd, POLLIN, 0};
        if (left <= 0 || ::poll(&fds, 1, static_cast<int>(left)) <= 0) break;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(UnitsimProgram, PrintsItsPortAndServesALoginAndAUidRequest) {
    UnitsimProcess unitsim({"--model", "Q45", "--port", "0", "--udp-port", "0", "--uid", "1A2B"});
    ASSERT_TRUE(unitsim.started()) << std::strerror(errno);

    const std::string banner = readUntil(unitsim.output(), "\n");
    const auto colon = banner.find(':');
    ASSERT_EQ(banner.rfind("tcp 127.0.0.1:", 0), 0u) << banner;
    const int port = std::stoi(banner.substr(colon + 1));

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer), 0);
    EXPECT_NE(readUntil(fd, "user: ").find("user: "), std::string::npos);
    ASSERT_EQ(::write(fd, "anyone\r\n", 8), 8);
    EXPECT_NE(readUntil(fd, "pass: ").find("pass: "), std::string::npos);
    ASSERT_EQ(::write(fd, "anything\r\n", 10), 10);
    EXPECT_NE(readUntil(fd, "Text Mode Engaged").find("Text Mode Engaged"), std::string::npos);
    ASSERT_EQ(::write(fd, "BinaryMode\r\n", 12), 12);
    EXPECT_NE(readUntil(fd, "Binary\r\n").find("Binary\r\n"), std::string::npos);
    const unsigned char uidRequest[] = {0x40, 0, 0,    0x40, 0xFF, 0xFE, 0, 0x0D,
                                        0,    1, 0x40, 0x4C, 0,    0,    0, 0};
    ASSERT_EQ(::write(fd, uidRequest, sizeof uidRequest), 16);
    const std::string answer = readUntil(fd, std::string("\x00\x00\x1A\x2B", 4));
    ASSERT_EQ(answer.size(), 16u);
    EXPECT_EQ(static_cast<unsigned char>(answer[4]), 20);  // Q45
    EXPECT_EQ(static_cast<unsigned char>(answer[7]), 13);  // UID
    ::close(fd);

    const int status = unitsim.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(UnitsimProgram, AnswersTheProbeWithItsOwnAddressOverUdpAndTcp) {
    UnitsimProcess unitsim({"--address", "127.0.0.4", "--port", "0", "--udp-address", "127.0.0.4",
                            "--udp-port", "0", "--answer-size", "140"});
    ASSERT_TRUE(unitsim.started()) << std::strerror(errno);
    const std::string udpLine = readWhile(unitsim.output(), [](const std::string& got) {
        return std::count(got.begin(), got.end(), '\n') >= 2;
    });
    const auto tcpAt = udpLine.find("tcp 127.0.0.4:");
    const auto udpAt = udpLine.find("udp 127.0.0.4:");
    ASSERT_NE(tcpAt, std::string::npos) << udpLine;
    ASSERT_NE(udpAt, std::string::npos) << udpLine;
    const auto tcpPort = static_cast<std::uint16_t>(std::stoi(udpLine.substr(tcpAt + 14)));
    const auto discoveryPort = static_cast<std::uint16_t>(std::stoi(udpLine.substr(udpAt + 14)));

    sockaddr_in unit{};
    unit.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.4", &unit.sin_addr);
    const unsigned char itsAddress[] = {127, 0, 0, 4};

    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    unit.sin_port = htons(discoveryPort);
    ASSERT_EQ(::sendto(udp, "TANDU?\r\n", 8, 0, reinterpret_cast<sockaddr*>(&unit), sizeof unit),
              8);
    pollfd fds = {udp, POLLIN, 0};
    ASSERT_EQ(::poll(&fds, 1, 5000), 1);
    unsigned char datagram[512];
    ASSERT_EQ(::recv(udp, datagram, sizeof datagram, 0), 140);
    EXPECT_EQ(datagram[9], 20);  // the answer proper begins after 9 bytes
    EXPECT_EQ(std::memcmp(datagram + 9 + 23, itsAddress, 4), 0);
    ::close(udp);

    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    unit.sin_port = htons(tcpPort);
    ASSERT_EQ(::connect(tcp, reinterpret_cast<sockaddr*>(&unit), sizeof unit), 0);
    ASSERT_EQ(::write(tcp, "TANDU?\r\n", 8), 8);
    const std::string prompt = "user: ";
    const std::string stream =
        readWhile(tcp, [&](const std::string& got) { return got.size() >= prompt.size() + 140; });
    ASSERT_EQ(stream.size(), prompt.size() + 140);
    EXPECT_EQ(std::memcmp(stream.data() + prompt.size() + 9 + 23, itsAddress, 4), 0);
    ::close(tcp);
}

// Refused its discovery port at the start, the unit says it waits for it, and once the
// other program lets the port go it says so and answers the probe.
TEST(UnitsimProgram, AnswersDiscoveryOnceItsHeldPortIsFree) {
    // Not handed on to the unit, which would then hold the port itself.
    const int held = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in unit{};
    unit.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.5", &unit.sin_addr);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&unit), sizeof unit), 0);
    socklen_t length = sizeof unit;
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&unit), &length), 0);
    std::string discoveryPort = std::to_string(ntohs(unit.sin_port));

    UnitsimProcess unitsim({"--address", "127.0.0.5", "--port", "0", "--udp-address", "127.0.0.5",
                            "--udp-port", discoveryPort},
                           true);
    ASSERT_TRUE(unitsim.started()) << std::strerror(errno);
    const std::string waiting = readUntil(unitsim.errors(), "once the port is free");
    EXPECT_NE(waiting.find("once the port is free"), std::string::npos) << waiting;

    ::close(held);
    // The whole line, address and port included: standard error may bring it in pieces.
    const std::string free =
        "the discovery port is free now: the unit answers discovery on 127.0.0.5:" + discoveryPort;
    const std::string answering = readUntil(unitsim.errors(), free, 15000);
    EXPECT_NE(answering.find(free), std::string::npos) << answering;
    const std::string lines = readUntil(unitsim.output(), "udp 127.0.0.5:" + discoveryPort);
    EXPECT_NE(lines.find("udp 127.0.0.5:" + discoveryPort), std::string::npos) << lines;

    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(::sendto(udp, "TANDU?\r\n", 8, 0, reinterpret_cast<sockaddr*>(&unit), sizeof unit),
              8);
    pollfd fds = {udp, POLLIN, 0};
    EXPECT_EQ(::poll(&fds, 1, 5000), 1);
    ::close(udp);

    const int status = unitsim.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 0x0F];
    }
    return text;
}

// A simulator's TCP port from its first line, logged in and in binary mode; -1 when not.
int LoggedInLink(UnitsimProcess& unitsim) {
    const std::string banner = readUntil(unitsim.output(), "\n");
    if (banner.rfind("tcp 127.0.0.1:", 0) != 0) return -1;
    const int port = std::stoi(banner.substr(banner.find(':') + 1));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        ::close(fd);
        return -1;
    }
    readUntil(fd, "user: ");
    if (::write(fd, "u\r\n", 3) != 3) return -1;
    readUntil(fd, "pass: ");
    if (::write(fd, "p\r\nBinaryMode\r\n", 15) != 15) return -1;
    readUntil(fd, "Binary\r\n");
    return fd;
}

// The PUTGET read request of the unit's own record (channel 0, group 9, page 1) of a
// model, with its checksum.
std::string OwnRecordRead(unsigned char model) {
    const unsigned char read[] = {0x40, 0, 1,    0x60, model, 0,    0, 0x12,
                                  0,    1, 0x00, 0x00, 0,     0x09, 0, 0x01};
    std::string request(reinterpret_cast<const char*>(read), sizeof read);
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < request.size(); i += 2) {
        if (i != 10)
            sum = static_cast<std::uint16_t>(sum + ((static_cast<unsigned char>(request[i]) << 8) |
                                                    static_cast<unsigned char>(request[i + 1])));
    }
    request[10] = static_cast<char>(sum >> 8);
    request[11] = static_cast<char>(sum & 0xFF);
    return request;
}

// Asks a logged-in link for a Q47's own record and reads the reply, up to `size` bytes.
std::string AskQ47Record(int fd, std::size_t size) {
    const std::string request = OwnRecordRead(0x13);
    if (::write(fd, request.data(), request.size()) != 16) return {};
    return readWhile(fd, [&](const std::string& got) { return got.size() >= size; });
}

// The faults of the record read are chosen by name, as the other faults are.
TEST(UnitsimProgram, TheRecordReadFaultsAreChosenByName) {
    struct Case {
        const char* fault;
        std::size_t replySize;     // header, address word, data
        unsigned char deviceType;  // byte 4
        unsigned char command;     // byte 7
    };
    const Case cases[] = {
        {"recordaddress", 16, 0x13, 0x12},      {"recordcommand", 16, 0x13, 0x03},
        {"recordmodel", 16 + 364, 0x14, 0x12},  {"recordshort", 16 + 4, 0x13, 0x12},
        {"recordfailed", 16 + 364, 0x13, 0x12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        UnitsimProcess unitsim(
            {"--model", "Q47", "--port", "0", "--udp-port", "-1", "--fault", c.fault});
        ASSERT_TRUE(unitsim.started()) << std::strerror(errno);
        const int fd = LoggedInLink(unitsim);
        ASSERT_GE(fd, 0);
        const std::string reply = AskQ47Record(fd, c.replySize);
        ::close(fd);
        ASSERT_EQ(reply.size(), c.replySize);
        EXPECT_EQ(static_cast<unsigned char>(reply[4]), c.deviceType);
        EXPECT_EQ(static_cast<unsigned char>(reply[7]), c.command);
        const int status = unitsim.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// A Q47 serves its record on PUTGET and logs both frames, bytes as they went.
TEST(UnitsimProgram, AQ47LogsEveryFrameOnItsWireAsHex) {
    const auto log = std::filesystem::temp_directory_path() /
                     ("unitsim-wire-" + std::to_string(::getpid()) + ".log");
    UnitsimProcess unitsim({"--model", "Q47", "--port", "0", "--udp-port", "-1", "--wire-log",
                            log.string(), "--label", "Board room"});
    ASSERT_TRUE(unitsim.started()) << std::strerror(errno);
    const int fd = LoggedInLink(unitsim);
    ASSERT_GE(fd, 0);
    // PUTGET read request: channel 0, group 9, page 1. The reply: the 12-byte header, the
    // address word and the 363-byte record padded to whole words.
    const std::string request = OwnRecordRead(0x13);
    const std::string reply = AskQ47Record(fd, 12 + 4 + 364);
    ASSERT_EQ(reply.size(), 12u + 4 + 364);
    EXPECT_EQ(reply.substr(16 + 4, 10), std::string("Boardroom\0", 10));
    ::close(fd);
    unitsim.stop();

    std::ifstream file(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    std::filesystem::remove(log);
    EXPECT_EQ(lines, (std::vector<std::string>{"recv " + hex(request), "sent " + hex(reply)}));
}

// A test that ends however it ends (here killed, as CTest does at its time limit) takes
// the simulator it started with it: none lives on, orphaned, holding its address.
TEST(UnitsimProgram, EndsWithTheTestThatStartedIt) {
    // The simulator, once its test is gone, becomes this process's child, to be awaited.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0) << std::strerror(errno);
    int told[2];
    ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0) << std::strerror(errno);
    const pid_t test = ::fork();
    if (test == 0) {
        // The stand-in test: starts a simulator and, once it serves (it prints nothing
        // more then), tells its number and waits to be killed.
        UnitsimProcess unitsim({"--port", "0", "--udp-port", "-1"});
        const pid_t pid = unitsim.line().empty() ? -1 : unitsim.pid();
        if (::write(told[1], &pid, sizeof pid) != sizeof pid) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(told[1]);
    ASSERT_GT(test, 0) << std::strerror(errno);
    pid_t child = 0;
    const bool heard = ::read(told[0], &child, sizeof child) == sizeof child;
    ::close(told[0]);
    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    ASSERT_TRUE(heard && child > 0) << "the stand-in test started no simulator";
    bool ended = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(ended = ::waitpid(child, nullptr, WNOHANG) == child) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_TRUE(ended) << "the simulator " << child << " lived on after its test was killed";
}

}  // namespace
