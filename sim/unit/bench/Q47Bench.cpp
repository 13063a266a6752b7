// A Q47 end to end with real processes: the device server (started by activation), this
// process as its client, and the unit simulator in this process on loopback TCP.
//   - connect and read of a whole Q47, beside a raw loopback replay of the same
//     exchanges (the sizes recorded from the simulator's wire);
//   - a property put from this client to the frame on the simulator's wire, beside raw
//     cross-process (Unix socket) and loopback TCP ping-pongs;
//   - meters at 30 reports a second on every channel with two sinks advised on each:
//     the server's CPU time per second and the longest delay of an event.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "idl/TANDUServeLibProxy.h"
#include "platform/com/ComObject.h"
#include "platform/com/IConnectionPointContainer.h"
#include "platform/com/ObjectRoot.h"
#include "platform/registry/Registry.h"
#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/rpc/UnixSocket.h"
#include "platform/text/Utf.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "sim/unit/SimMeters.h"
#include "sim/unit/SimQ47.h"
#include "sim/unit/SimTcpServer.h"
#include "sim/unit/SimUnit.h"

// POSIX leaves this declaration to the program. World hands it to posix_spawn, so the registering
// child inherits the variables that setenv has just changed.
extern char** environ;

namespace {

namespace com = platform::com;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using TANDUServeLib::ITANDUMicProxy;
using TANDUServeLib::ITANDUQ47Proxy;

// Every 127.x.x.x address is loopback on Linux, so the traffic stays on this machine. The listener
// and the client's connection string are both built from this constant.
constexpr const char* kUnitAddress = "127.0.0.6";

// An event sink that hands every call to a function.
class Sink : public com::ObjectRoot, public com::IDispatch {
  public:
    using Interfaces = com::InterfaceList<com::IDispatch>;
    com::HRESULT Invoke(com::DispId dispId, com::InvokeKind, std::span<com::Variant> args,
                        com::Variant*) override {
        // A sink without a function accepts each event silently. The source gets S_OK whatever the
        // function made of the event.
        if (onEvent) onEvent(dispId, args);
        return com::S_OK;
    }
    std::function<void(com::DispId, std::span<com::Variant>)> onEvent;
};

// Subscribes onEvent to the events the object sends out under source: find the container, find its
// connection point, make a sink, advise it. The first step that fails gives false and leaves keep
// unchanged. The cookie is gone on return, so a caller cannot end the subscription with Unadvise;
// onEvent must own or share whatever it touches.
bool advise(const com::ComPtr<com::IDispatch>& object, const com::Guid& source,
            std::function<void(com::DispId, std::span<com::Variant>)> onEvent,
            std::vector<com::ComPtr<com::IDispatch>>& keep) {
    com::ComPtr<com::IConnectionPointContainer> container;
    com::ComPtr<com::IConnectionPoint> point;
    com::ComPtr<com::ComObject<Sink>> sink;
    if (com::failed(object.as(&container)) ||
        com::failed(container->FindConnectionPoint(source, &point)) ||
        com::failed(com::ComObject<Sink>::create(&sink))) {
        return false;
    }
    // The function is in place before Advise, because an event may arrive on another thread as
    // soon as the point knows the sink.
    sink->onEvent = std::move(onEvent);
    std::uint32_t cookie = 0;
    if (com::failed(point->Advise(static_cast<com::IDispatch*>(sink.get()), &cookie))) return false;
    keep.emplace_back(static_cast<com::IDispatch*>(sink.get()));
    return true;
}

// The user's world for this run: a private settings store and runtime folder, the
// server registered for activation, the simulated Q47 listening.
class World {
  public:
    // The order matters: folders and environment first, then the registration that inherits them,
    // then the simulator. A registration that fails does not throw; it leaves registered_ false
    // and the rest is built all the same.
    World() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "q47-bench-XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs a writable string, and it creates a
        // folder whose name was free. Runs side by side therefore do not share one.
        root_ = ::mkdtemp(pattern.data());
        for (const char* sub : {"home", "install", "run"})
            std::filesystem::create_directory(root_ / sub);
        // The XDG rules want the runtime folder open to its owner alone, mode 0700, while
        // create_directory leaves the mode to the umask.
        std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        ::setenv("VANTOREL_HOME", (root_ / "home").c_str(), 1);
        ::setenv("VANTOREL_HUNTERS", "off", 1);
        // This is the same home folder that VANTOREL_HOME names, and the value is written before
        // the program below is started.
        platform::Registry(root_ / "home")
            .writeString(platform::RegHive::CurrentUser, "Software\\Vantorel\\Orvanta\\",
                         "ApplicationPath", (root_ / "install").string());
        std::string program = ORVANTASERVE_PATH;
        char option[] = "/RegServer";
        char* argv[] = {program.data(), option, nullptr};
        pid_t pid = 0;
        int status = 0;
        // True only when the program started, was waited for, ended by itself and returned 0. One
        // killed by a signal already fails at WIFEXITED.
        registered_ = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0 &&
                      ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                      WEXITSTATUS(status) == 0;

        sim::SimUnitConfig config;
        config.model = sim::kModelQ47;
        config.label = "Bench room";
        unit_ = std::make_unique<sim::SimUnit>(config);
        sim::SimQ47::load(*unit_);
        // A received frame opens a new pair, and each later size in the other direction is added
        // to that pair. For example, 24 bytes in, then 24 and 300 out, give {24, 324}. Bytes sent
        // before the first received frame of a recording have no pair to go to and are dropped.
        unit_->setWireSink([this](const char* direction, const std::uint8_t*, std::size_t size) {
            std::lock_guard lock(wireMutex_);
            if (!recording_) return;
            if (direction[0] == 'r') {
                exchanges_.push_back({size, 0});
            } else if (!exchanges_.empty()) {
                exchanges_.back().second += size;
            }
        });
        server_ = std::make_unique<sim::SimTcpServer>(*unit_);
        // Port 0 lets the system choose a free port, so the real one can be read only after start.
        server_->start(kUnitAddress, 0);
        connection_ = std::string(kUnitAddress) + ":" + std::to_string(server_->port());
    }
    // The simulator is stopped here, in the body, while the mutex and the list its wire sink uses
    // still exist; members are destroyed only afterwards.
    ~World() {
        server_->stop();
        platform::rpc::closeAllConnections();
        // serverPid opens a short connection of its own, so it does not need the ones just closed.
        // Its 0 means no server and must not reach kill, where it would signal this whole process
        // group.
        if (const pid_t pid = serverPid(); pid > 0) ::kill(pid, SIGTERM);
        // The form with an error code reports a failed removal without throwing, and an exception
        // leaving a destructor would end the program.
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }

    bool registered() const { return registered_; }
    sim::SimUnit& unit() { return *unit_; }
    const std::string& connection() const { return connection_; }

    // Starting a recording forgets the one before; stopping keeps the pairs, so exchanges() can be
    // read afterwards.
    void record(bool on) {
        std::lock_guard lock(wireMutex_);
        recording_ = on;
        if (on) exchanges_.clear();
    }
    // (bytes to the unit, bytes back) of each frame the unit received while recording.
    std::vector<std::pair<std::size_t, std::size_t>> exchanges() {
        std::lock_guard lock(wireMutex_);
        return exchanges_;
    }

    // Asks the kernel which process is behind the server's socket, so no pid file or process name
    // is needed. Gives 0 when the connection fails or the credentials cannot be read.
    static pid_t serverPid() {
        const int fd = platform::rpc::connectUnixSocket(
            platform::rpc::socketPathForAppId(TANDUServeLib::APPID_TANDUServe), 2s);
        if (fd < 0) return 0;
        ucred peer{};
        socklen_t size = sizeof peer;
        const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
        ::close(fd);
        return known ? peer.pid : 0;
    }

  private:
    std::filesystem::path root_;
    bool registered_ = false;
    std::unique_ptr<sim::SimUnit> unit_;
    // Declared after unit_ and so destroyed before the unit it was built on.
    std::unique_ptr<sim::SimTcpServer> server_;
    std::string connection_;
    // Guards recording_ and exchanges_, which the wire sink and the benchmark's thread both use.
    std::mutex wireMutex_;
    bool recording_ = false;
    std::vector<std::pair<std::size_t, std::size_t>> exchanges_;
};

// Benchmark functions receive only a State, so they reach the world through this pointer. main
// sets it just for the run of the benchmarks.
World* world = nullptr;

// A Q47 object of the server connected to the simulator and read whole. Its sink may
// still be called after the object here is gone: what it touches is shared with it.
struct ConnectedQ47 {
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        // Both flags go only from false to true, so an event that comes before connect starts to
        // wait is not lost.
        bool current = false;
        bool failed = false;
        // QualityChanged to pending down: linked, logged in, the record asked for.
        Clock::time_point reading{};
    };
    ITANDUQ47Proxy q47;
    std::vector<com::ComPtr<com::IDispatch>> sinks;
    std::shared_ptr<State> state = std::make_shared<State>();

    // When the object existed with its sink and connection settings, and when the
    // whole read was current: the phases of a connect-and-read.
    Clock::time_point made{};
    Clock::time_point current{};

    // Activates the object, subscribes, sets the connection and waits until the sink reports a
    // result or 30 seconds pass. Use it once per object: current, failed and reading are not
    // reset, so a second call would return on the result of the first.
    bool connect(const std::string& connection) {
        com::ComPtr<com::IDispatch> object;
        if (com::failed(
                platform::rpc::activateRunningOrNew(TANDUServeLib::CLSID_TANDUQ47, &object)))
            return false;
        q47 = ITANDUQ47Proxy(object);
        // The sink is advised before AsyncConnect; a subscription made later could miss the first
        // quality changes.
        const bool advised = advise(
            object, TANDUServeLib::DIID_ITANDUSiteEvents,
            [shared = state](com::DispId id, std::span<com::Variant> args) {
                std::lock_guard lock(shared->mutex);
                // QualityChanged (11) to current (6); AsyncError (15).
                if (id == 11 && !args.empty()) {
                    std::int32_t quality = 0;
                    if (com::succeeded(com::fromVariant(args[0], quality)) && quality == 6)
                        shared->current = true;
                }
                if (id == 15) shared->failed = true;
                // Only the first change to quality 4 sets the time. A default time point means
                // that none has been seen yet.
                if (id == 11 && !args.empty()) {
                    std::int32_t quality = 0;
                    if (com::succeeded(com::fromVariant(args[0], quality)) && quality == 4 &&
                        shared->reading == Clock::time_point{})
                        shared->reading = Clock::now();
                }
                shared->changed.notify_all();
            },
            sinks);
        if (!advised) return false;
        q47.put_ConnectionType(TANDUServeLib::CONN_TCP);
        q47.put_ConnectionString(platform::utf8ToUtf16(connection));
        made = Clock::now();
        if (com::failed(q47.AsyncConnect())) return false;
        // The mutex is taken only after AsyncConnect has returned, so a handler called meanwhile
        // is not held up. The wait looks at the flags before it sleeps and releases the mutex
        // while it does.
        std::unique_lock lock(state->mutex);
        // An AsyncError ends the wait early instead of using up the 30 seconds. The test behind
        // the wait then tells the two apart; if both flags are set, the read counts as done.
        const bool read = state->changed.wait_for(lock, 30s, [this] {
            return state->current || state->failed;
        }) && state->current;
        current = Clock::now();
        return read;
    }
    ~ConnectedQ47() {
        // A proxy that never got an object tests false, so a failed activation has nothing to
        // disconnect.
        if (q47) q47.AsyncDisconnect();
    }
};

// Each pass makes, connects and reads a fresh object, and only that is timed. The sums and the
// release fall into the paused part, so release_ms is not in the reported time, while the other
// three phases together make up nearly all of it.
void BM_Q47ConnectAndRead(benchmark::State& state) {
    if (!world->registered()) {
        state.SkipWithError("the server could not be registered");
        return;
    }
    std::size_t exchanges = 0;
    // Where the time goes: making the object (activation, its 31 blocks, the sink and
    // the connection settings), connecting and logging in, reading every object.
    double making = 0;
    double connecting = 0;
    double reading = 0;
    double releasing = 0;
    for (auto _ : state) {
        world->record(true);
        const auto start = Clock::now();
        auto unit = std::make_unique<ConnectedQ47>();
        if (!unit->connect(world->connection())) {
            state.SkipWithError("the Q47 did not connect and read");
            return;
        }
        state.PauseTiming();
        const auto ms = [](Clock::duration d) {
            return std::chrono::duration<double, std::milli>(d).count();
        };
        making += ms(unit->made - start);
        {
            // The sink may still be called and writes reading under this mutex.
            std::lock_guard lock(unit->state->mutex);
            connecting += ms(unit->state->reading - unit->made);
            reading += ms(unit->current - unit->state->reading);
        }
        world->record(false);
        // Overwritten on each pass: the counter shows the last run's exchanges, whereas the phase
        // times are averages over all runs.
        exchanges = world->exchanges().size();
        const auto letGo = Clock::now();
        // Holding the object by pointer lets its destructor, with the AsyncDisconnect in it, run
        // at this point and be timed by itself.
        unit.reset();
        releasing += ms(Clock::now() - letGo);
        state.ResumeTiming();
    }
    state.counters["exchanges"] = static_cast<double>(exchanges);
    const double runs = static_cast<double>(state.iterations());
    state.counters["make_ms"] = making / runs;
    state.counters["connect_ms"] = connecting / runs;
    state.counters["read_ms"] = reading / runs;
    state.counters["release_ms"] = releasing / runs;
}
BENCHMARK(BM_Q47ConnectAndRead)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A stream socket may hand over a message in pieces, so this loops until size bytes are there.
// False on a closed connection (0) or an error (negative); a size of 0 succeeds without touching
// the socket.
bool readAll(int fd, std::uint8_t* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd, into + got, size - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// A raw loopback TCP pair whose peer answers each request of a script by its size.
class ScriptPeer {
  public:
    explicit ScriptPeer(std::vector<std::pair<std::size_t, std::size_t>> script)
        : script_(std::move(script)) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays 0 from the initialiser, so bind picks a free one; getsockname below reads
        // it back for the client's connect.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        client_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // One thread can do both ends: the kernel completes the connect into the listener's queue,
        // and accept then only fetches it.
        const int server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        peer_ = std::thread([this, server] {
            std::vector<std::uint8_t> buffer(1 << 16, 0x40);
            for (;;) {
                // The peer starts the script again after its last pair, so each full run() on the
                // client's side finds it at the first request. A run that breaks off midway leaves
                // the two out of step.
                for (const auto& [out, back] : script_) {
                    if (!readAll(server, buffer.data(), out)) {
                        ::close(server);
                        return;
                    }
                    // A pair with nothing coming back is only read, and the peer goes on to the
                    // next request. MSG_NOSIGNAL turns a closed connection into an error here
                    // instead of a SIGPIPE that would end the process.
                    if (back > 0 && ::send(server, buffer.data(), back, MSG_NOSIGNAL) <= 0) {
                        ::close(server);
                        return;
                    }
                }
            }
        });
    }
    // The shutdown makes the peer's blocked recv return 0, which ends its thread. Joining before
    // that would wait for ever.
    ~ScriptPeer() {
        ::shutdown(client_, SHUT_RDWR);
        peer_.join();
        ::close(client_);
    }
    // Plays the script once, waiting for each answer before the next request. The pair {16, 16}
    // sends 16 bytes and reads 16 back; a pair with 0 back goes straight on, because readAll of 0
    // bytes succeeds at once.
    bool run() {
        std::vector<std::uint8_t> buffer(1 << 16, 0x40);
        for (const auto& [out, back] : script_) {
            if (::send(client_, buffer.data(), out, MSG_NOSIGNAL) != static_cast<ssize_t>(out) ||
                !readAll(client_, buffer.data(), back)) {
                return false;
            }
        }
        return true;
    }

  private:
    std::vector<std::pair<std::size_t, std::size_t>> script_;
    int client_ = -1;
    std::thread peer_;
};

// One real connect and read is recorded outside the timed loop. The loop then replays only its
// sizes, which leaves the bare transport cost to hold against BM_Q47ConnectAndRead.
void BM_RawLoopbackReadExchanges(benchmark::State& state) {
    world->record(true);
    {
        ConnectedQ47 unit;
        if (!unit.connect(world->connection())) {
            state.SkipWithError("the Q47 did not connect and read");
            return;
        }
    }
    world->record(false);
    auto script = world->exchanges();
    ScriptPeer peer(script);
    for (auto _ : state) benchmark::DoNotOptimize(peer.run());
    state.counters["exchanges"] = static_cast<double>(script.size());
}
BENCHMARK(BM_RawLoopbackReadExchanges)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PropertyPutToTheWire(benchmark::State& state) {
    ConnectedQ47 unit;
    if (!unit.connect(world->connection())) {
        state.SkipWithError("the Q47 did not connect and read");
        return;
    }
    ITANDUMicProxy mic;
    if (com::failed(unit.q47.get_TANDUMic(1, &mic))) {
        state.SkipWithError("no mic 1");
        return;
    }
    // Counted after the connect, so that GAIN frames from the connect or from earlier runs are not
    // taken for the first put.
    std::size_t gains = world->unit().receivedCount(kdp::cmd::GAIN);
    // The unit keeps the gain of an earlier run: each put differs from what is held.
    float held = 0;
    mic.get_Gain(&held);
    float gain = held;
    for (auto _ : state) {
        // Switches between two values: with 5 held, the puts are 6, 5, 6 and so on.
        gain = gain == held ? held + 1.0f : held;
        if (com::failed(mic.put_Gain(gain))) {
            state.SkipWithError("the gain was refused");
            return;
        }
        // The expected count grows by one per put, so each pass waits for its own frame and a pass
        // ends when the simulator has received it.
        if (!world->unit().awaitReceived(kdp::cmd::GAIN, ++gains)) {
            state.SkipWithError("no GAIN frame on the wire");
            return;
        }
    }
}
BENCHMARK(BM_PropertyPutToTheWire)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The raw cross-process figure: a forked echo over a Unix stream pair, call-sized.
int echoFd = -1;
pid_t echoPid = -1;

// Sets echoFd and echoPid, or leaves both at -1 when the pair cannot be made. Close-on-exec keeps
// the sockets out of programs started later, such as the server; a copy held there would keep the
// child from seeing the end of the stream.
void startEcho() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    echoPid = ::fork();
    // The child gives up its copy of the parent's end, or its own read would never see the end of
    // the stream. It leaves by _exit, which skips the exit handlers and buffers copied from the
    // parent.
    if (echoPid == 0) {
        ::close(pair[0]);
        std::uint8_t buffer[128];
        while (readAll(pair[1], buffer, sizeof buffer)) {
            if (::send(pair[1], buffer, sizeof buffer, MSG_NOSIGNAL) <= 0) break;
        }
        ::_exit(0);
    }
    ::close(pair[1]);
    echoFd = pair[0];
}

void BM_RawCrossProcessPingPong(benchmark::State& state) {
    std::uint8_t buffer[128] = {0x40};
    for (auto _ : state) {
        ::send(echoFd, buffer, sizeof buffer, MSG_NOSIGNAL);
        benchmark::DoNotOptimize(readAll(echoFd, buffer, sizeof buffer));
    }
}
BENCHMARK(BM_RawCrossProcessPingPong)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RawLoopbackPingPong(benchmark::State& state) {
    ScriptPeer peer({{16, 16}});
    for (auto _ : state) benchmark::DoNotOptimize(peer.run());
}
BENCHMARK(BM_RawLoopbackPingPong)->UseRealTime()->Unit(benchmark::kMicrosecond);

// utime + stime of a process, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The process name stands in parentheses and may itself hold spaces or parentheses, so the
    // split starts at the last one. Two characters on is field 3, which is why the loop counts
    // from 3.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(field);
    }
    // The kernel counts in clock ticks: with 100 a second, 250 ticks are 2.5 seconds.
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Turns the meters on, subscribes two sinks to each channel, measures the server idle, then sends
// 150 rounds. A channel whose meter cannot be turned on is left out, and the channels counter
// shows it.
void BM_Meters30PerSecondTwoClients(benchmark::State& state) {
    ConnectedQ47 unit;
    if (!unit.connect(world->connection())) {
        state.SkipWithError("the Q47 did not connect and read");
        return;
    }
    // Every channel's meter on: mics 1-9, line inputs 1-2, outputs 1-3.
    struct Channel {
        com::ComPtr<com::IDispatch> object;
        int channel;
    };
    std::vector<Channel> channels;
    for (std::int16_t c = 1; c <= 9; ++c) {
        ITANDUMicProxy mic;
        if (com::succeeded(unit.q47.get_TANDUMic(c, &mic)) &&
            com::succeeded(mic.put_MeterStatus(TANDUServeLib::MT_POSTGAIN, TANDUServeLib::TGL_ON)))
            channels.push_back({mic.dispatchPtr(), c});
    }
    for (std::int16_t c = 1; c <= 2; ++c) {
        TANDUServeLib::ITANDUInputProxy input;
        if (com::succeeded(unit.q47.get_TANDUInput(c, &input)) &&
            com::succeeded(
                input.put_MeterStatus(TANDUServeLib::MT_POSTGAIN, TANDUServeLib::TGL_ON)))
            channels.push_back({input.dispatchPtr(), c});
    }
    for (std::int16_t c = 1; c <= 3; ++c) {
        TANDUServeLib::ITANDUOutputProxy output;
        if (com::succeeded(unit.q47.get_TANDUOutput(c, &output)) &&
            com::succeeded(
                output.put_MeterStatus(TANDUServeLib::MT_POSTGAIN, TANDUServeLib::TGL_ON)))
            channels.push_back({output.dispatchPtr(), c});
    }
    // Reports should start only when the simulator has all these meters on. After 10 seconds the
    // run goes on with what there is.
    const auto deadline = Clock::now() + 10s;
    while (world->unit().meters().size() < channels.size() && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);

    // Round r is sent at sent[r]; a report's level names its round modulo 20. Shared
    // with the sinks, which may be called after this function has returned.
    struct Delays {
        std::mutex mutex;
        std::vector<Clock::time_point> sent;
        double maxDelay = 0;
        std::size_t events = 0;
    };
    auto delays = std::make_shared<Delays>();
    std::vector<com::ComPtr<com::IDispatch>> sinks;
    for (int client = 0; client < 2; ++client) {
        for (const auto& [object, channel] : channels) {
            advise(
                object, TANDUServeLib::DIID_ITANDUBaseObjEvents,
                [delays, channel](com::DispId id, std::span<com::Variant> args) {
                    if (id != 13 || args.size() < 2) return;
                    float level = 0;
                    if (com::failed(com::fromVariant(args[1], level))) return;
                    // Taken before the lock, so that waiting for the other sinks is not counted as
                    // delay.
                    const auto now = Clock::now();
                    // Level minus channel, modulo 20, is the round's residue. Level -37 on channel
                    // 3 gives 0, so round 0, 20, 40 and so on; level -50 on channel 9 gives -19,
                    // which the second step turns into 1, since % keeps the sign in C++.
                    const int residue =
                        ((static_cast<int>(std::lround(level)) + 40 - channel) % 20 + 20) % 20;
                    std::lock_guard lock(delays->mutex);
                    ++delays->events;
                    // Searches from the newest round back, so an event belongs to the latest round
                    // with its residue; residues repeat every 20 rounds, about 667 ms. A round
                    // stamped after now, while this sink waited for the lock, is passed over.
                    for (std::size_t r = delays->sent.size(); r-- > 0;) {
                        if (static_cast<int>(r % 20) == residue && delays->sent[r] <= now) {
                            delays->maxDelay = std::max(
                                delays->maxDelay,
                                std::chrono::duration<double, std::milli>(now - delays->sent[r])
                                    .count());
                            break;
                        }
                    }
                },
                sinks);
        }
    }
    sim::SimMeters meters(world->unit());
    const pid_t server = World::serverPid();
    constexpr int kRate = 30;
    constexpr int kSeconds = 5;
    for (auto _ : state) {
        // The same server with the same unit connected and no report coming: its base.
        const double idleBefore = cpuSeconds(server);
        const auto idleStart = Clock::now();
        std::this_thread::sleep_for(2s);
        state.counters["server_cpu_idle_percent"] =
            100.0 * (cpuSeconds(server) - idleBefore) /
            std::chrono::duration<double>(Clock::now() - idleStart).count();
        const double cpuBefore = cpuSeconds(server);
        const auto start = Clock::now();
        for (int round = 0; round < kRate * kSeconds; ++round) {
            // Each round has a fixed time counted from start, so a slow tick does not push back
            // the later ones. Round 30 is due at 999,990 microseconds.
            std::this_thread::sleep_until(start +
                                          round * std::chrono::microseconds(1'000'000 / kRate));
            {
                std::lock_guard lock(delays->mutex);
                // The time is stored before the tick, so even the quickest event finds its round,
                // and the lock is released before the reports go out.
                delays->sent.push_back(Clock::now());
            }
            meters.tick();
        }
        // Gives the events of the last round time to arrive. Round 149 is due at about 4.97 s, so
        // the CPU share is taken over about 5.17 s.
        std::this_thread::sleep_for(200ms);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["server_cpu_percent"] = 100.0 * (cpuSeconds(server) - cpuBefore) / elapsed;
    }
    // Sinks may still be called at this point and write the same fields.
    std::lock_guard lock(delays->mutex);
    state.counters["channels"] = static_cast<double>(channels.size());
    state.counters["events"] = static_cast<double>(delays->events);
    // Two sinks, one event per channel and round: with all 14 channels and 150 rounds, 8400.
    state.counters["events_expected"] =
        static_cast<double>(2 * channels.size() * delays->sent.size());
    state.counters["max_event_delay_ms"] = delays->maxDelay;
}
BENCHMARK(BM_Meters30PerSecondTwoClients)->UseRealTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// The echo child is forked first, since a fork copies only the calling thread and locks held by
// others would stay locked in the child. The world lives in its own block, so the server and
// simulator are gone before the library shuts down.
int main(int argc, char** argv) {
    // Before any thread starts.
    startEcho();
    benchmark::Initialize(&argc, argv);
    {
        World here;
        world = &here;
        benchmark::RunSpecifiedBenchmarks();
        world = nullptr;
    }
    benchmark::Shutdown();
    // Closing comes before waiting: the child leaves its loop only when the stream ends.
    if (echoFd >= 0) ::close(echoFd);
    if (echoPid > 0) ::waitpid(echoPid, nullptr, 0);
    return 0;
}
