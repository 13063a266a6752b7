/*
 * Turns what a unit raises towards its model into text lines that a test can count, wait for and
 * compare. The overrides of the unit's hooks add a line through Add, store a value in a plain
 * member or answer with a fixed value. One mutex guards the lines and one condition variable wakes
 * the waits, so a line may come from another thread than the test's. The unit owns its engine, and
 * the class keeps a raw pointer through which tests drive and inspect it.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/model/TANDUUnitObj.h"
#include "server/model/tests/FakeUnitEngine.h"

// A unit base with the model's side recorded: its events as lines, its quality, its
// record's reporting switches. Unknown packets are kept as the "children" got them.
class RecordingUnit : public CTANDUUnitObj {
  public:
    // A true flag gives a null fake, so the base gets an empty factory and engine stays null;
    // tests that use engine need the default form.
    explicit RecordingUnit(bool realEngine = false)
        : RecordingUnit(realEngine ? nullptr : new FakeUnitEngine) {}
    // Closes while the overrides and the record still exist; after this body virtual calls no
    // longer reach this class.
    ~RecordingUnit() override { CloseEngine(); }

    std::vector<std::string> Events() {
        std::lock_guard lock(mutex);
        return events;
    }
    std::size_t CountOf(const std::string& line) {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), line));
    }
    // Waits (real time, bounded) until `line` was raised `count` times.
    bool WaitFor(const std::string& line, std::size_t count = 1,
                 std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        // Counts over the whole list, so lines raised before the call count too; false means the
        // bound ran out first.
        return changed.wait_for(lock, bound, [&] {
            return static_cast<std::size_t>(std::count(events.begin(), events.end(), line)) >=
                   count;
        });
    }
    // The first event line starting with `prefix`, waiting as WaitFor does.
    std::string WaitForPrefix(const std::string& prefix,
                              std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        std::string found;
        // The wait's own result is not needed: found stays empty when no line matched in time.
        changed.wait_for(lock, bound, [&] {
            for (const auto& line : events)
                if (line.rfind(prefix, 0) == 0) return found = line, true;
            return false;
        });
        return found;
    }
    void Clear() {
        std::lock_guard lock(mutex);
        events.clear();
    }

    FakeUnitEngine* engine = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<PacketPtr> offeredToChildren;
    // The upload state a client reading it inside each upload event would see.
    std::vector<UploadState> uploadSeen;
    EQuality quality = TANDUServeLib::QUALITY_DEFAULT;
    std::int32_t timeZone = 0;
    bool daylight = false;
    int lastPreset = 0;

  protected:
    // The unit owns its engine from construction on; the test keeps a view of it.
    explicit RecordingUnit(FakeUnitEngine* fake)
        : CTANDUUnitObj(fake == nullptr ? EngineFactory{}
                                        : EngineFactory{[fake](kdp::CKDPProtocolCallback*) {
                                              // Takes ownership of the raw pointer, so the factory
                                              // may run only once; a second run would make a
                                              // second owner.
                                              return std::unique_ptr<IUnitEngine>(fake);
                                          }}),
          engine(fake) {}

    void Add(std::string line) {
        {
            std::lock_guard lock(mutex);
            events.push_back(std::move(line));
        }
        // Notified after the lock is released, so a woken waiter does not stop at once on the
        // mutex.
        changed.notify_all();
    }
    void FireSiteDataChanged(EPropertyOrd property, bool direct) override {
        // Taken before the line is added, so a test woken by the line finds the upload state
        // already kept.
        if (property == TANDUServeLib::PRP_UPLOADUPD) uploadSeen.push_back(Upload());
        Add("DataChanged " + std::to_string(property) + (direct ? " direct" : " pool"));
    }
    void FireAsyncUpdate(const std::string& message, int percent) override {
        Add("AsyncUpdate " + message + " " + std::to_string(percent));
    }
    void FireAsyncFinish(bool success, const std::string& message) override {
        Add(std::string("AsyncFinish ") + (success ? "1 " : "0 ") + message);
    }
    void FireAsyncError(int code, const std::string& message) override {
        Add("AsyncError " + std::to_string(code) + " " + message);
    }
    void FireAnimateComm() override { Add("AnimateComm"); }
    void FireAsyncRequestUserPassword() override { Add("AsyncRequestUserPassword"); }
    void FireAsyncSysResult(std::int16_t check, bool pass, const std::string& message) override {
        Add("AsyncSysResult " + std::to_string(check) + (pass ? " 1 " : " 0 ") + message);
    }
    void SetUnitHasComm(int up) override { Add("Comm " + std::to_string(up)); }
    bool HandleUnitPacket(const PacketPtr& packet) override {
        // Shared reports are tried first; only what they leave is kept, and it too is answered as
        // handled.
        if (HandleSharedReport(packet)) return true;
        std::lock_guard lock(mutex);
        offeredToChildren.push_back(packet);
        return true;
    }
    // Kept as a value only, with no event line, so tests read it from quality.
    void SetUnitQuality(EQuality value) override { quality = value; }
    EQuality UnitBaseQuality() override { return TANDUServeLib::QUALITY_CURRENT; }
    int UnitObjectType() const override { return TANDUServeLib::ID_TANDUQ45; }
    std::uint8_t UnitDeviceId() const override { return 7; }
    std::weak_ptr<kdp::IKDPPacketSource> UnitPacketSource() const override { return {}; }
    void SetGateReport(bool on) override { Add(on ? "GateReport on" : "GateReport off"); }
    void EnableLevelReports() override { Add("LevelReports on"); }
    void ClearLevelReports() override { Add("LevelReports clear"); }
    std::int32_t UnitTimeZone() const override { return timeZone; }
    bool UnitDaylight() const override { return daylight; }
    void SetLastPreset(int index) override { lastPreset = index; }
};
