// Frame finding over 1 MiB of received bytes: frames of several sizes with junk between
// them, against memchr walking the same buffer from one "@" to the next.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandTables.h"

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

// The fixed seed makes the junk and the order of the frames repeat from run to run, so timings
// compare like with like.
std::vector<std::uint8_t> makeTraffic() {
    std::mt19937 random(20240611);
    std::vector<std::uint8_t> record(384);
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(random());

    std::vector<std::unique_ptr<kdp::CKDPBinPacket>> samples;
    auto gain = kdp::NewKDPCommand(kdp::cmd::GAIN, 0);
    gain->SetAddress(1, kdp::group::kMic, 300);
    samples.push_back(std::move(gain));
    auto label = kdp::NewKDPCommand(kdp::cmd::LABEL, 0);
    label->SetAddress(2, kdp::group::kMic, 0);
    label->SetArgText(1, "Podium left", 32);
    samples.push_back(std::move(label));
    samples.push_back(kdp::NewKDPCommand(kdp::cmd::MTRX, 0));
    // The 384 record bytes follow a 12-byte header and a 4-byte address word, which makes a
    // 400-byte frame.
    samples.push_back(kdp::NewKDPPutGetBlock(0, kdp::group::kUnit, 1, record.data(), record.size(),
                                             kdp::kKdpSettingsBlockSize));

    std::vector<std::uint8_t> buffer;
    // The last pass can overshoot by up to 15 junk bytes and most of a frame; the spare room keeps
    // the vector from reallocating.
    buffer.reserve(kBufferSize + 512);
    while (buffer.size() < kBufferSize) {
        // Junk is random, so it can hold a start byte by chance and give the finder a false start
        // to reject.
        std::size_t junk = random() % 16;
        for (std::size_t i = 0; i < junk; ++i)
            buffer.push_back(static_cast<std::uint8_t>(random()));
        kdp::CKDPBinPacket& packet = *samples[random() % samples.size()];
        std::size_t at = buffer.size();
        buffer.resize(at + packet.GetWireSize());
        packet.Serialize(buffer.data() + at, packet.GetWireSize());
    }
    // The cut to exactly 1 MiB can split the last frame, which the search then meets as an
    // incomplete one.
    buffer.resize(kBufferSize);
    return buffer;
}

// Built on the first call, which both benchmarks make before their timed loop, so generation isn't
// measured and both walk the same bytes.
const std::vector<std::uint8_t>& traffic() {
    static const std::vector<std::uint8_t> buffer = makeTraffic();
    return buffer;
}

void findFrames(benchmark::State& state) {
    const std::vector<std::uint8_t>& buffer = traffic();
    std::size_t frames = 0;
    for (auto _ : state) {
        // Reset per pass, so the counter reports the frames of one walk and not the sum of all
        // iterations.
        frames = 0;
        std::size_t offset = 0;
        while (offset < buffer.size()) {
            kdp::KDPFrameSearch found =
                kdp::FindKDPFrame(buffer.data() + offset, buffer.size() - offset);
            if (found.start < 0 || found.length == -1) break;
            if (found.length == -2) {
                // After a rejected start the search moves on by one byte only, because a real
                // frame may begin inside the bytes the false one claimed.
                offset += static_cast<std::size_t>(found.start) + 1;
                continue;
            }
            ++frames;
            // The start is relative to the offset, so both parts are added: a 16-byte frame found
            // at 5 moves the offset by 21.
            offset += static_cast<std::size_t>(found.start + found.length);
        }
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(findFrames)->Name("FindKDPFrame");

void memchrStarts(benchmark::State& state) {
    const std::vector<std::uint8_t>& buffer = traffic();
    std::size_t starts = 0;
    for (auto _ : state) {
        starts = 0;
        const std::uint8_t* at = buffer.data();
        const std::uint8_t* end = buffer.data() + buffer.size();
        while (at < end) {
            const void* hit =
                std::memchr(at, kdp::kKdpFrameStart, static_cast<std::size_t>(end - at));
            if (hit == nullptr) break;
            ++starts;
            // Stepping past the hit is what ends the walk; start bytes inside payloads and junk
            // count too, so this total is at least the number of frames.
            at = static_cast<const std::uint8_t*>(hit) + 1;
        }
        benchmark::DoNotOptimize(starts);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
    state.counters["starts"] = static_cast<double>(starts);
}
BENCHMARK(memchrStarts)->Name("memchr_each_at_sign");

}  // namespace

BENCHMARK_MAIN();
