/*
 * Builds a unit on a fake engine and gives a test both ends of it: the packets the unit sent, and
 * the events and errors its clients heard. SetUp installs a fresh event pool, creates the unit and
 * advises the sink. Receive and Report then feed packets in as the device would, while Sent and
 * SentRecord read back the fake engine's log. The sink and the log each have their own mutex, and
 * a test waits on the sink where an event may come from another thread.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ErrorInfo.h"
#include "platform/text/Cp1252.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/core/service/FireEvent.h"
#include "server/core/service/InvokeThreadColl.h"
#include "server/model/tests/FakeUnitEngine.h"

// What the unit tests share: a site sink that records errors and data events, the
// error text of the last refused call, and a fixture that builds a unit model U on a
// FakeUnitEngine with the sink advised.

class SiteSink : public platform::com::ObjectRoot, public TANDUServeLib::ITANDUSiteEventsSink {
  public:
    using HRESULT = platform::com::HRESULT;
    using Interfaces = platform::com::InterfaceList<TANDUServeLib::ITANDUSiteEventsSink>;
    HRESULT AsyncError(std::int32_t code, const platform::UString& text) override {
        {
            std::lock_guard lock(mutex);
            errors.emplace_back(code, platform::encodeCp1252(text));
        }
        // Notified after the lock is released, so a woken waiter does not run straight into a held
        // mutex.
        changed.notify_all();
        return platform::com::S_OK;
    }
    HRESULT DataChanged(TANDUServeLib::EPropertyOrd ordinal) override {
        {
            std::lock_guard lock(mutex);
            data.push_back(ordinal);
        }
        changed.notify_all();
        return platform::com::S_OK;
    }
    // Waits at most 10 seconds and returns false if the condition still does not hold. The
    // condition runs with the mutex held, so it may read errors and data directly but must not
    // lock the mutex again, which would hang.
    bool WaitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), done);
    }
    // Searches everything recorded since the sink was made, so an event that came before this call
    // counts too.
    bool Saw(TANDUServeLib::EPropertyOrd ordinal) {
        return WaitFor([&] { return std::find(data.begin(), data.end(), ordinal) != data.end(); });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::int32_t, std::string>> errors;
    std::vector<TANDUServeLib::EPropertyOrd> data;
};

inline std::string LastErrorText() {
    const auto info = platform::com::takeErrorInfo();
    // An empty text stands for no error info, so a comparison with an expected message fails
    // cleanly when a call set none.
    if (!info) return {};
    return platform::encodeCp1252(info->description);
}

// Copies the record's memory as it stands, padding included, so that two records can be compared
// whole without an operator==. Meant for plain records without pointers to their contents.
template <class R>
std::vector<std::uint8_t> Bytes(const R& record) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    return {p, p + sizeof record};
}

template <class U>
class UnitFixture : public ::testing::Test {
  protected:
    using PacketPtr = std::shared_ptr<kdp::CKDPBinPacket>;

    void SetUp() override {
        // The pool goes in before the unit is created, and the one it replaces is kept for
        // TearDown to put back.
        previous_ = installEventPool(pool_);
        // The unit comes to own the fake through the unique_ptr the factory returns, while engine_
        // only borrows it. The factory may run just once, because a second call would hand the
        // same pointer to a second owner.
        auto* fake = new FakeUnitEngine;
        engine_ = fake;
        ASSERT_EQ(platform::com::ComObject<U>::create(
                      &unit_, CTANDUUnitObj::EngineFactory{[fake](kdp::CKDPProtocolCallback*) {
                          return std::unique_ptr<IUnitEngine>(fake);
                      }}),
                  platform::com::S_OK);
        ASSERT_EQ(platform::com::ComObject<SiteSink>::create(&sink_), platform::com::S_OK);
        platform::com::ComPtr<platform::com::IConnectionPointContainer> container;
        ASSERT_EQ(unit_.as(&container), platform::com::S_OK);
        platform::com::ComPtr<platform::com::IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(TANDUServeLib::DIID_ITANDUSiteEvents, &point),
                  platform::com::S_OK);
        std::uint32_t cookie = 0;
        ASSERT_EQ(
            point->Advise(static_cast<TANDUServeLib::ITANDUSiteEventsSink*>(sink_.get()), &cookie),
            platform::com::S_OK);
    }
    // The unit goes first, while its event pool is still installed; then the former pool is put
    // back, and only then is this test's pool destroyed. A test may have moved unit_ away already,
    // and reset on an empty pointer does nothing.
    void TearDown() override {
        unit_.reset();
        installEventPool(previous_);
        pool_->Destroy();
    }

    static std::uint8_t DeviceType() {
        return kdp::CKDPBinPacket::ObjectTypeToDeviceType(static_cast<int>(U::kTypeId));
    }
    // The unit's record as the unit sends it: one PUTGET block of channel 0, group 9
    // (the first size bytes of it).
    template <class R>
    void Receive(R record, void (*swap)(R&), std::uint8_t channel = 0,
                 std::size_t size = sizeof(R)) {
        // The record was passed by value, so the swap to the device's byte order leaves the
        // caller's copy in host order. A size below that of R sends a shortened record; it must
        // not be larger, or the packet would read past the end.
        swap(record);
        PacketPtr packet =
            kdp::NewKDPPutGetBlock(channel, TANDUServeLib::GRP_UNIT, 0,
                                   reinterpret_cast<const std::uint8_t*>(&record), size, 384);
        packet->SetDeviceType(DeviceType());
        unit_->OnPacket(packet);
    }
    void Report(std::uint16_t command, std::uint32_t argument) {
        PacketPtr packet = kdp::NewKDPCommand(command, 0);
        packet->SetDeviceType(DeviceType());
        packet->SetArg(0, argument);
        unit_->OnPacket(packet);
    }
    // Gives the matching packets in the order they were sent. The vector is a copy, but the
    // packets in it are shared with the engine's log.
    std::vector<PacketPtr> Sent(std::uint16_t command) {
        std::lock_guard lock(engine_->mutex);
        std::vector<PacketPtr> found;
        for (const auto& sent : engine_->sent)
            if (sent.packet->GetCommand() == command) found.push_back(sent.packet);
        return found;
    }
    // The last whole record sent to the unit (PUTGET block of channel 0, group 9), in
    // host order; a zeroed record when none was sent.
    template <class R>
    R SentRecord(void (*swap)(R&)) {
        // There is no early exit: each match overwrites the one before, so the last record sent is
        // returned.
        R record{};
        std::lock_guard lock(engine_->mutex);
        for (const auto& sent : engine_->sent) {
            const PacketPtr& packet = sent.packet;
            // Requests are passed over, and so are blocks shorter than the record, which would
            // leave the copy below reading past their data. A longer block is accepted and its
            // extra bytes are ignored.
            if (packet->GetCommand() != kdp::cmd::PUTGET || packet->IsRequest() ||
                packet->GetChannel() != 0 ||
                packet->GetGroup() != static_cast<std::uint32_t>(TANDUServeLib::GRP_UNIT) ||
                packet->GetDataLength() < sizeof record)
                continue;
            std::memcpy(&record, packet->GetData(), sizeof record);
            swap(record);
        }
        return record;
    }
    // get_PodType reads `held` for pods 1-3 and refuses indices 0 and 4, leaving the out
    // value as it was.
    void ExpectPodTypes(const int (&held)[3]) {
        using TANDUServeLib::EPodType;
        // 9 is a marker that the checks below can tell from a value the getter wrote.
        EPodType type = static_cast<EPodType>(9);
        for (std::int16_t index = 1; index <= 3; ++index) {
            ASSERT_EQ(unit_->get_PodType(index, &type), platform::com::S_OK) << index;
            EXPECT_EQ(type, held[index - 1]) << index;
        }
        for (const std::int16_t index : {0, 4}) {
            // Set anew for each index, so each refusal is checked on its own.
            type = static_cast<EPodType>(9);
            EXPECT_NE(unit_->get_PodType(static_cast<std::int16_t>(index), &type),
                      platform::com::S_OK)
                << index;
            EXPECT_EQ(LastErrorText(), "Index must be between 1 and 3.");
            EXPECT_EQ(type, 9);
        }
    }
    void ClearSent() {
        std::lock_guard lock(engine_->mutex);
        engine_->sent.clear();
    }

    std::shared_ptr<CInvokeThreadColl> pool_ = std::make_shared<CInvokeThreadColl>();
    std::shared_ptr<CInvokeThreadColl> previous_;
    platform::com::ComPtr<platform::com::ComObject<U>> unit_;
    // Owned by the unit: not to be used once the unit is gone.
    FakeUnitEngine* engine_ = nullptr;
    platform::com::ComPtr<platform::com::ComObject<SiteSink>> sink_;
};
