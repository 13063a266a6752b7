/*
 * Lets a test watch a block from both sides. What the block sends or tells its parent ends up in
 * the stub's lists, in call order, as frames and lines of text. What it raises to clients reaches
 * an EventRecorder, in the pooled case on another thread, so a test calls WaitForData before it
 * reads those events. The recorder therefore guards its lists with a mutex, while the stub's lists
 * are plain members without one.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "server/blocks/BlockUnit.h"
#include "server/core/service/FireEvent.h"
#include "server/core/service/InvokeThreadColl.h"
#include "server/model/TTANDUBaseObj.h"

// What block tests stand on: a parent unit stub that frames each packet its blocks
// send with the real frame writer (so tests compare bytes), can refuse packets, and
// records the unit notices and AsyncError texts; a recorder of a block's events; and
// the event pool the pooled events go through.
namespace blocks_test {

using namespace TANDUServeLib;
using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::HRESULT;

inline constexpr platform::com::Guid kStubUnitClsid =
    platform::com::makeGuid("{5B0C1D3E-7A41-4C39-9E52-0D6A3F1B2C10}");

struct SentPacket {
    std::vector<std::uint8_t> frame;  // as it goes on the wire
    int priority = 0;
    std::shared_ptr<kdp::CKDPBinPacket> packet;
};

class ParentUnitStub : public TTANDUBaseObj<ParentUnitStub, ITANDUBaseObj, kStubUnitClsid>,
                       public IBlockUnit {
  public:
    static constexpr const char* kTypeName = "TANDUUnit";
    static constexpr eObjectType kTypeId = ID_TANDUQ45;

    // GetTypeID returns this instead of kTypeId, so a test poses as another model by assigning it.
    int unitType = 13;
    // While set, the stub also reports itself as not connected.
    bool refuse = false;
    std::vector<SentPacket> sent;
    std::vector<std::string> notices;  // the unit calls, as text
    std::vector<std::string> asyncErrors;
    int meterUsage = 0;

    ParentUnitStub() { SetAddress(0, 0); }

    eObjectType GetTypeID() override { return static_cast<eObjectType>(unitType); }
    bool IsDataValid() override { return true; }
    void SetDefaults() override {}
    void RequestFromUnit(int) override {}
    void SendProperty(EPropertyOrd) override {}
    std::int32_t Serialize(int, int, std::uint8_t*, std::int32_t) override { return 0; }
    bool IsConnected() override { return !refuse; }

    bool SendPacket(const PacketPtr& packet, int priority) override {
        // A null packet gets the same false as a refusal, and neither leaves an entry in sent.
        if (refuse || !packet) return false;
        SentPacket entry;
        entry.frame.resize(packet->GetWireSize());
        // A failed serialization marks the test as failed but does not stop it, so the entry is
        // still stored.
        EXPECT_TRUE(packet->Serialize(entry.frame.data(), entry.frame.size()));
        entry.priority = priority;
        // The packet is shared, not copied: a later change to it would show here but not in the
        // frame, which holds the bytes as they were at the send.
        entry.packet = packet;
        sent.push_back(std::move(entry));
        return true;
    }

    void OnChildPropertyChanged(std::uint32_t group, int channel, EPropertyOrd ordinal) override {
        Note("property " + std::to_string(group) + " " + std::to_string(channel) + " " +
             std::to_string(ordinal));
    }
    void OnChildNameChanged(std::uint32_t group, int channel, const std::string& label) override {
        Note("name " + std::to_string(group) + " " + std::to_string(channel) + " " + label);
    }
    // What the real unit does beside noting it (have the matrix raise its event).
    std::function<void(int, std::uint32_t)> onVolumeSource;
    void OnVolumeSourceChanged(int channel, std::uint32_t group) override {
        // The notice is stored before the callback runs, so anything the callback causes to be
        // noted comes after it.
        Note("volume " + std::to_string(channel) + " " + std::to_string(group));
        if (onVolumeSource) onVolumeSource(channel, group);
    }
    // The gain is written in hundredths, with any further fraction cut toward zero: 1.5 on channel
    // 2 gives "outputgain 2 150".
    void OnOutputGainChanged(int channel, float gain) override {
        Note("outputgain " + std::to_string(channel) + " " +
             std::to_string(static_cast<int>(gain * 100)));
    }
    void OnChildMuteChanged(int channel, std::uint32_t group) override {
        Note("mute " + std::to_string(channel) + " " + std::to_string(group));
    }
    void OnMicMuteChanged() override { Note("micmute"); }
    // The order is channel, group, type, level in hundredths: channel 1, group 29, type 0 at -20.0
    // gives "meter 1 29 0 -2000".
    void OnChildMeterChanged(int channel, std::uint32_t group, int type, float level) override {
        Note("meter " + std::to_string(channel) + " " + std::to_string(group) + " " +
             std::to_string(type) + " " + std::to_string(static_cast<int>(level * 100)));
    }
    // The counter shows the balance of the two calls, and the notices show their order. Equal
    // numbers of both bring it back to where it started.
    void IncrementMeterUsage() override {
        ++meterUsage;
        Note("meter+");
    }
    void DecrementMeterUsage() override {
        --meterUsage;
        Note("meter-");
    }
    void OnAsyncError(std::int32_t code, const std::string& text) override {
        asyncErrors.push_back(std::to_string(code) + " " + text);
    }

    // The unit's channel members: one gain, mute and meter status per (channel, group).
    std::map<std::pair<int, std::uint32_t>, float> gains;
    std::map<std::pair<int, std::uint32_t>, EOnOffToggle> mutes;
    std::map<std::pair<int, std::uint32_t>, EOnOffToggle> meterStatus;

    // Reading a pair that was never put inserts it with a zero value, so the gain reads as 0 and
    // the call still succeeds. The mute and meter status maps behave the same way.
    HRESULT GetChannelGain(int channel, std::uint32_t group, float* value) override {
        *value = gains[{channel, group}];
        return platform::com::S_OK;
    }
    HRESULT PutChannelGain(int channel, std::uint32_t group, float value) override {
        gains[{channel, group}] = value;
        return platform::com::S_OK;
    }
    HRESULT GetChannelMute(int channel, std::uint32_t group, EOnOffToggle* value) override {
        *value = mutes[{channel, group}];
        return platform::com::S_OK;
    }
    HRESULT PutChannelMute(int channel, std::uint32_t group, EOnOffToggle value) override {
        mutes[{channel, group}] = value;
        return platform::com::S_OK;
    }
    // The meter type is ignored, so a status set for one type reads back for every type of that
    // channel and group.
    HRESULT GetChannelMeterStatus(int channel, std::uint32_t group, int,
                                  EOnOffToggle* value) override {
        *value = meterStatus[{channel, group}];
        return platform::com::S_OK;
    }
    HRESULT SetChannelMeterStatus(int channel, std::uint32_t group, int,
                                  EOnOffToggle value) override {
        meterStatus[{channel, group}] = value;
        return platform::com::S_OK;
    }
    // "group/channel" stands for the label of the unit's child.
    std::string ChildLookup(std::uint32_t group, int channel) override {
        // Group 29, channel 1 gives "29/1".
        return std::to_string(group) + "/" + std::to_string(channel);
    }

    // The notices that start with `prefix`.
    std::vector<std::string> Notices(const std::string& prefix) const {
        // A search with rfind from position 0 can match only at the start. The prefix is plain
        // text, not a word: "mute 1" also finds "mute 12 29", and "meter" also finds "meter+" and
        // "meter-". A trailing space narrows it.
        std::vector<std::string> found;
        for (const auto& notice : notices)
            if (notice.rfind(prefix, 0) == 0) found.push_back(notice);
        return found;
    }
    // Empties the three logs only; unitType, refuse, meterUsage and the channel maps keep their
    // values.
    void Clear() {
        sent.clear();
        notices.clear();
        asyncErrors.clear();
    }

  private:
    void Note(std::string text) { notices.push_back(std::move(text)); }
};

// A client's sink on _ITANDUBaseObjEvents that keeps every event it gets.
class EventRecorder : public platform::com::ObjectRoot, public ITANDUBaseObjEventsSink {
  public:
    using Interfaces = platform::com::InterfaceList<ITANDUBaseObjEventsSink>;

    HRESULT QualityChanged(EQuality quality) override {
        Keep([&] { qualities_.push_back(quality); });
        return platform::com::S_OK;
    }
    HRESULT DataChanged(EPropertyOrd ordinal) override {
        Keep([&] { data_.push_back(ordinal); });
        return platform::com::S_OK;
    }
    HRESULT MeterChanged(EMeterType type, float level) override {
        Keep([&] { meters_.emplace_back(type, level); });
        return platform::com::S_OK;
    }

    // Returns a copy made under the lock, so the caller can walk it while more events arrive.
    std::vector<EPropertyOrd> Data() {
        std::lock_guard guard(mutex_);
        return data_;
    }
    std::vector<std::pair<EMeterType, float>> Meters() {
        std::lock_guard guard(mutex_);
        return meters_;
    }
    // Waits for `count` DataChanged events (pooled ones come on the pool's threads).
    bool WaitForData(std::size_t count) {
        // The count is the total since the recorder was made, not the number of new events, so the
        // call returns at once if enough have already come. After 20 seconds without them it
        // returns false.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return data_.size() >= count; });
    }

  private:
    // Runs the change under the lock and wakes waiters after releasing it, so a woken thread does
    // not have to wait for this one. Quality and meter events wake them too; the condition in
    // WaitForData then sends them back to waiting.
    template <class F>
    void Keep(F f) {
        {
            std::lock_guard guard(mutex_);
            f();
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<EQuality> qualities_;
    std::vector<EPropertyOrd> data_;
    std::vector<std::pair<EMeterType, float>> meters_;
};

// The out pointer is filled by create, whose result is not looked at here.
template <class T>
ComPtr<ComObject<T>> make() {
    ComPtr<ComObject<T>> object;
    ComObject<T>::create(&object);
    return object;
}

// Advises a new recorder on the object's events.
inline ComPtr<ComObject<EventRecorder>> record(platform::com::IDispatch* object) {
    auto recorder = make<EventRecorder>();
    ComPtr<platform::com::IConnectionPointContainer> container;
    object->QueryInterface(platform::com::IConnectionPointContainer::kIid, container.put());
    ComPtr<platform::com::IConnectionPoint> point;
    container->FindConnectionPoint(DIID_ITANDUBaseObjEvents, &point);
    // The cookie is not kept, so nothing here unadvises the recorder. The returned pointer is the
    // test's way to read the events.
    std::uint32_t cookie = 0;
    point->Advise(recorder.get(), &cookie);
    return recorder;
}

// The text of the error information the last refused call left on this thread.
inline std::string LastErrorText() {
    const auto info = platform::com::takeErrorInfo();
    // No error information gives an empty string.
    if (!info) return {};
    std::string out;
    // Each character is narrowed to one char, which keeps ASCII messages intact.
    for (auto c : info->description) out.push_back(static_cast<char>(c));
    return out;
}

// Installs an event pool for the test's lifetime.
class BlockTest : public ::testing::Test {
  protected:
    // The pool that was installed before is kept for TearDown. A fixture that overrides either
    // method must call this class's version too.
    void SetUp() override { previous_ = installEventPool(pool_); }
    void TearDown() override {
        // The earlier pool goes back in before this one is destroyed, so the installed pool is
        // never one that has been shut down by this fixture.
        installEventPool(previous_);
        pool_->Destroy();
    }

  private:
    // GoogleTest makes a new fixture object for each test, so each test starts with its own pool.
    std::shared_ptr<CInvokeThreadColl> pool_ = std::make_shared<CInvokeThreadColl>();
    std::shared_ptr<CInvokeThreadColl> previous_;
};

}  // namespace blocks_test
