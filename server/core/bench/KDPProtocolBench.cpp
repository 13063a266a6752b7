// One connection's exchanges with the unit simulator over loopback TCP, beside a plain
// ping-pong of the same frame sizes over a raw loopback socket: a gain set and its echo
// (16 bytes each way), and a whole block read of 255 pages (16 bytes out, 400 back per
// page).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "server/core/kdp/KDPCommandTables.h"
#include "server/core/kdp/KDPProtocol.h"
#include "server/core/service/LogMessage.h"
#include "sim/unit/SimTcpServer.h"
#include "sim/unit/SimUnit.h"

namespace {

constexpr std::size_t kGainFrame = 16;
// 384 data bytes behind the 12-byte header and the 4-byte address word.
constexpr std::size_t kPageFrame = 400;
// A page number takes one byte of the value word, so 255 is the highest there can be.
constexpr int kPages = 255;

// Turns two callbacks into a running count that the benchmark thread waits on: OnAsyncFinish,
// which reports the connection attempt, and OnPacket for block packets. The other callbacks do
// nothing.
class QuietUnit : public kdp::CKDPProtocolCallback {
  public:
    void OnAsyncUpdate(int, const std::string&) override {}
    void OnAsyncError(int, const std::string&) override {}
    void OnAnimateComm() override {}
    void OnAsyncFinish(bool success, const std::string&) override { signal(success); }
    void OnRequestUserPassword() override {}
    void OnConnectionLost(const std::string&) override {}
    void GetUserPassword(std::string&, std::string&) override {}
    void OnPacket(std::shared_ptr<kdp::CKDPBinPacket> packet) override {
        // Other commands, such as a gain echo, must not count, or a wait for a block would end
        // early.
        if (packet->GetCommand() == kdp::cmd::PUTGET) signal(true);
    }

    void signal(bool value) {
        std::lock_guard lock(mutex_);
        ++count_;
        ok_ = value;
        changed_.notify_all();
    }
    // The count is a total since construction, not a number of further signals. A signal that
    // comes before the wait isn't lost, because the condition is tested before sleeping.
    bool wait(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return count_ >= count; });
        return ok_;
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    bool ok_ = false;
};

// Reports itself valid, so CKDPBinPacket::SetSourceQuality gets through to it, and each quality
// call counts as one finished exchange.
class Source : public kdp::IKDPPacketSource {
  public:
    bool IsValid() const override { return true; }
    void SetQuality(int, int) override {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    void wait(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return count_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// Member order matters: the server refers to the unit and the engine to the callback object, and
// reverse destruction takes down each user before what it uses.
struct EngineFixture {
    EngineFixture() : server(unit), engine(&quiet) {
        std::vector<std::uint8_t> record(kPages * 384);
        for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i);
        unit.setBlock(0, kdp::group::kMatrix, record);
        // Port 0 lets the system pick a free port, which is read back for the connect below.
        server.start("127.0.0.1", 0);
        engine.Connect(kVTConnectionTcp, "127.0.0.1:" + std::to_string(server.port()));
        // The first signal is the outcome of the connection attempt; false makes the benchmarks
        // skip.
        connected = quiet.wait(1);
    }
    sim::SimUnit unit;
    sim::SimTcpServer server;
    QuietUnit quiet;
    kdp::CKDPProtocol engine;
    bool connected = false;
};

void BM_EngineSetAndEcho(benchmark::State& state) {
    EngineFixture fixture;
    if (!fixture.connected) {
        state.SkipWithError("no connection to the simulator");
        return;
    }
    // Packets hold their source weakly, so this reference has to outlive the loop for the quality
    // calls to arrive.
    auto source = std::make_shared<Source>();
    int done = 0;
    std::uint16_t value = 0;
    for (auto _ : state) {
        std::shared_ptr<kdp::CKDPBinPacket> gain(kdp::NewKDPCommand(kdp::cmd::GAIN, 0));
        gain->SetDeviceType(20);
        gain->SetAddress(1, kdp::group::kMic, ++value);
        gain->SetSource(source);
        fixture.engine.SendKDP(gain, 1);
        // Waits for the running total, so pass n ends at the n-th quality call.
        source->wait(++done);
    }
}
// The benchmark thread mostly sleeps while other threads work, so wall-clock time is the measure;
// CPU time would leave the waiting out.
BENCHMARK(BM_EngineSetAndEcho)->UseRealTime();

void BM_EngineBlockRead(benchmark::State& state) {
    EngineFixture fixture;
    if (!fixture.connected) {
        state.SkipWithError("no connection to the simulator");
        return;
    }
    for (auto _ : state) {
        std::shared_ptr<kdp::CKDPBinPacket> request(
            kdp::NewKDPPutGetRequest(0, kdp::group::kMatrix, 1, 1));
        request->SetDeviceType(20);
        // Read before sending, so an answer that arrives ahead of the wait below is still counted.
        const int before = fixture.quiet.count();
        fixture.engine.SendKDP(request, 1);
        fixture.quiet.wait(before + 1);
    }
    state.SetBytesProcessed(state.iterations() * kPages * 384);
}
BENCHMARK(BM_EngineBlockRead)->UseRealTime();

// A raw loopback pair: the peer answers each request of `out` bytes with `back` bytes.
class RawPeer {
  public:
    RawPeer(std::size_t out, std::size_t back) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        // Connecting before accepting works on one thread because the kernel completes the
        // handshake into the listen queue.
        client_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        const int server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        // The socket and sizes are captured by value because the thread outlives the constructor.
        peer_ = std::thread([server, out, back] {
            std::vector<std::uint8_t> in(out), reply(back, 0x40);
            while (readAll(server, in.data(), out)) {
                if (::send(server, reply.data(), back, MSG_NOSIGNAL) <= 0) break;
            }
            ::close(server);
        });
    }
    // The shutdown has to come first: it makes the peer's read return 0 and its loop end, and
    // without it the join would not return.
    ~RawPeer() {
        ::shutdown(client_, SHUT_RDWR);
        peer_.join();
        ::close(client_);
    }
    bool exchange(const std::uint8_t* request, std::size_t out, std::uint8_t* reply,
                  std::size_t back) {
        return ::send(client_, request, out, MSG_NOSIGNAL) == static_cast<ssize_t>(out) &&
               readAll(client_, reply, back);
    }

    // TCP keeps no message borders, so a 400-byte reply may come as 150 and then 250 bytes. A
    // closed connection or an error gives false.
    static bool readAll(int fd, std::uint8_t* into, std::size_t size) {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::recv(fd, into + got, size - got, 0);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

  private:
    int client_ = -1;
    std::thread peer_;
};

void BM_RawPingPong(benchmark::State& state) {
    RawPeer peer(kGainFrame, kGainFrame);
    std::uint8_t request[kGainFrame] = {0x40};
    std::uint8_t reply[kGainFrame];
    for (auto _ : state)
        benchmark::DoNotOptimize(peer.exchange(request, kGainFrame, reply, kGainFrame));
}
BENCHMARK(BM_RawPingPong)->UseRealTime();

void BM_RawBlockRead(benchmark::State& state) {
    RawPeer peer(kGainFrame, kPageFrame);
    std::uint8_t request[kGainFrame] = {0x40};
    std::vector<std::uint8_t> reply(kPageFrame);
    for (auto _ : state) {
        // Each page waits for its reply before the next request, so one iteration is 255 round
        // trips, to set against one block read by the engine.
        for (int page = 0; page < kPages; ++page) {
            benchmark::DoNotOptimize(peer.exchange(request, kGainFrame, reply.data(), kPageFrame));
        }
    }
    // Counts the 384 data bytes of a page and not its 16 header and address bytes, as the engine
    // benchmark does, so the two rates compare.
    state.SetBytesProcessed(state.iterations() * kPages * 384);
}
BENCHMARK(BM_RawBlockRead)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
