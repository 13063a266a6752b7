#pragma once

// What the protocol engine's source files share: a few wire values, small text and
// time helpers, and the call into the unit with its per-thread bookkeeping.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock/Clock.h"
#include "idl/CancelPassword.h"
#include "server/core/kdp/KDPProtocol.h"
#include "server/core/text/TextConvert.h"

namespace kdp::protocol_support {

using TANDUServeLib::kCancelPassword;
inline constexpr std::uint8_t kAnyDevice = 255;
inline constexpr std::uint8_t kThisDevice = 254;
inline constexpr std::size_t kLabelChars = 16;

inline std::uint32_t tickNow() {
    return platform::Clock::current().tickCount();
}

// Milliseconds from the tick `since` to now. The tick is read before now, and a tick
// that another thread stored meanwhile counts as no time: the difference never wraps.
inline std::uint32_t ElapsedMs(std::uint32_t since) {
    const auto difference = static_cast<std::int32_t>(tickNow() - since);
    return difference > 0 ? static_cast<std::uint32_t>(difference) : 0;
}

inline CKDPPacketQueue::PacketPtr Share(std::unique_ptr<CKDPBinPacket> packet) {
    return CKDPPacketQueue::PacketPtr(std::move(packet));
}

// The engine whose callback runs on this thread, and how deeply, so that a unit that
// detaches from inside a callback does not wait for itself.
struct CallbackScope {
    const void* engine = nullptr;
    int depth = 0;
};
inline thread_local CallbackScope tlsCallback;

}  // namespace kdp::protocol_support

namespace kdp {

template <class Call>
void CKDPProtocol::CallUnit(Call&& call) {
    using protocol_support::CallbackScope;
    using protocol_support::tlsCallback;
    CKDPProtocolCallback* unit;
    {
        std::lock_guard lock(unitMutex_);
        unit = unit_;
        if (unit == nullptr) return;
        ++unitCalls_;
    }
    const CallbackScope saved = tlsCallback;
    tlsCallback = {this, saved.engine == this ? saved.depth + 1 : 1};
    call(*unit);
    tlsCallback = saved;
    std::lock_guard lock(unitMutex_);
    if (--unitCalls_ == 0) unitIdle_.notify_all();
}

}  // namespace kdp
