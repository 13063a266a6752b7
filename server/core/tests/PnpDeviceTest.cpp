/*
 * Exercises device discovery and device input and output against a temporary device root, where
 * tests publish and unplug entries and play the peer at the other end. Two recording subclasses
 * override the callbacks and store what they receive under a mutex, waking any test that waits on
 * them. Discovery tests enumerate first and then start the monitor, checking which ids and paths
 * are handed on. Device tests open a published path, start a reader with a request queue, and
 * check data, error codes and removal. Both subclasses stop their background work in their own
 * destructors, before the recorded data goes away.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "server/core/pnp/Device.h"
#include "server/core/pnp/DeviceClass.h"
#include "server/core/pnp/DeviceRoot.h"
#include "server/core/tests/PnpTestSupport.h"
#include "server/core/tests/WaitableRecord.h"

namespace {

using pnp_test::TemporaryDeviceRoot;
using Event = std::pair<std::string, int>;  // "add" or "delete", id

// The two ids differ only in the vendor part, so a filter on VID_7A3C is what separates them.
const std::string kQ45 = "USB\\VID_7A3C&PID_0017&REV_0100";
const std::string kOtherVendor = "USB\\VID_1234&PID_0017&REV_0100";

// Records what a device class hands on.
class RecordingClass : public PnpDevice::CDeviceClass, public WaitableRecord {
  public:
    RecordingClass(PnpDevice::IDeviceBackend& backend, std::string filter1,
                   std::string filter2 = "")
        : CDeviceClass(backend, "audio", std::move(filter1), std::move(filter2)) {}
    // Has to happen here: once this body ends the vectors are destroyed, and a late callback would
    // write into them.
    ~RecordingClass() override { StopMonitor(); }

    std::vector<Event> events() {
        // Returns a copy made under the lock, so a test can inspect it while further callbacks
        // arrive.
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> paths() {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    bool waitForEvents(std::size_t count) {
        // Tests for at least the count, so an extra event does not hang the wait; exact contents
        // are asserted separately.
        return waitFor([&] { return events().size() >= count; });
    }
    using CDeviceMonitor::Dispatch;

  protected:
    void OnAddDevice(int id, const std::string& path) override { record("add", id, path); }
    void OnDeleteDevice(int id, const std::string& path) override { record("delete", id, path); }

  private:
    void record(const char* what, int id, const std::string& path) {
        // Event and path go in under one lock, so the same index in both lists refers to the same
        // callback.
        std::lock_guard lock(mutex_);
        events_.emplace_back(what, id);
        paths_.push_back(path);
        changed_.notify_all();
    }
    std::vector<Event> events_;
    std::vector<std::string> paths_;
};

TEST(PnpDeviceClass, EnumerationKeepsTheDevicesWhoseHardwareIdHoldsBothFilters) {
    TemporaryDeviceRoot root;
    // Listed in name order: a, b, c, d.
    const auto q45 = root.publish("a-q45", kQ45, false);
    root.publish("b-other", kOtherVendor, false);
    // Hardware ids are read whole, however long; lower-case hex is read upper case.
    const std::string longId = "USB\\" + std::string(150, 'X') + "&VID_7A3C&PID_0011";
    // This id is 172 characters long and the parts the filters look for come after the first 154,
    // so a shortened read would lose the match.
    const auto longer = root.publish("c-long", longId, false);
    const auto lower = root.publish("d-lower", "usb\\vid_7a3c&pid_0011&rev_0100", false);
    PnpDevice::CDeviceRoot backend(root.path());

    struct Case {
        std::string filter1;
        std::string filter2;
        std::vector<std::string> added;
    };
    // Both filters must be found: the first device has VID_7A3C but PID_0017, so the second case
    // leaves it out.
    const Case cases[] = {
        {"VID_7A3C", "", {q45, longer, lower}},
        {"VID_7A3C", "PID_0011", {longer, lower}},
        // Compared with the upper-case id: a lower-case filter never matches.
        {"vid_7a3c", "", {}},
        {"VID_FFFF", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter1 + "/" + c.filter2);
        // A new object for each case starts with no known devices, so ids begin at 0 again.
        RecordingClass devices(backend, c.filter1, c.filter2);
        devices.Enumerate();
        EXPECT_EQ(devices.paths(), c.added);
        EXPECT_EQ(devices.GetPresentCount(), static_cast<int>(c.added.size()));
        // Ids count accepted devices only. In the second case the third and fourth entries listed
        // receive 0 and 1.
        for (int id = 0; id < static_cast<int>(c.added.size()); ++id) {
            EXPECT_EQ(devices.events()[static_cast<std::size_t>(id)], Event("add", id));
        }
    }
    EXPECT_EQ(backend.HardwareId(longer), "USB\\" + std::string(150, 'X') + "&VID_7A3C&PID_0011");
    // An unknown path yields an empty id, which is not treated as an error.
    EXPECT_EQ(backend.HardwareId(root.classFolder() + "/missing"), "");
}

TEST(PnpDeviceClass, ArrivalsAndRemovalsKeepEachDevicesIdAcrossARePlug) {
    TemporaryDeviceRoot root;
    PnpDevice::CDeviceRoot backend(root.path());
    const auto first = root.publish("Unit-One", kQ45, false);
    RecordingClass devices(backend, "VID_7A3C");
    devices.Enumerate();
    devices.StartMonitor();
    // Starting the monitor after the enumeration does not announce the device a second time.
    ASSERT_EQ(devices.events(), std::vector<Event>{Event("add", 0)});

    const auto second = root.publish("Unit-Two", kQ45, false);
    root.publish("Someone-Else", kOtherVendor, false);
    // Waiting after each change fixes the order of events; without it the removal could overlap
    // the arrival still being handled.
    ASSERT_TRUE(devices.waitForEvents(2));
    root.unplug(first);
    ASSERT_TRUE(devices.waitForEvents(3));
    EXPECT_EQ(devices.GetPresentCount(), 1);
    // Returning under the same path gives the device its old id 0, not a new id 2, so ids stay
    // valid for whoever stored them.
    root.publish("Unit-One", kQ45, false);
    ASSERT_TRUE(devices.waitForEvents(4));
    EXPECT_EQ(devices.events(),
              (std::vector<Event>{{"add", 0}, {"add", 1}, {"delete", 0}, {"add", 0}}));
    // Paths are handed on as they are: a file path is never upper-cased.
    EXPECT_EQ(devices.paths()[1], second);
    EXPECT_EQ(devices.GetPresentCount(), 2);

    // A path in other case is the same device: its repeated arrival counts nothing.
    std::string shouted = first;
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    for (auto& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(devices.GetDeviceId(shouted), 0);
    // Dispatch is called directly here, since the folder cannot produce a second arrival for an
    // entry already present.
    devices.Dispatch({PnpDevice::DeviceChange::Kind::kInterfaceArrival, first});
    // Unknown removals, and the removal of a device that never passed, change nothing.
    devices.Dispatch(
        {PnpDevice::DeviceChange::Kind::kInterfaceRemoval, root.classFolder() + "/nobody"});
    root.unplug(root.classFolder() + "/Someone-Else");
    root.unplug(second);
    ASSERT_TRUE(devices.waitForEvents(5));
    // With five events in total and this one last, the repeated arrival and the two ignored
    // removals recorded nothing.
    EXPECT_EQ(devices.events().back(), Event("delete", 1));
    EXPECT_EQ(devices.events().size(), 5u);
    EXPECT_EQ(devices.GetPresentCount(), 1);
}

// Records what an opened device hands on.
class RecordingDevice : public PnpDevice::CDevice, public WaitableRecord {
  public:
    RecordingDevice(PnpDevice::IDeviceBackend& backend, const std::string& path)
        : CDevice(backend, path) {
        // Started in the constructor body, when the members below are already initialised and can
        // take callbacks.
        StartMonitor();
    }
    ~RecordingDevice() override {
        // Reader and monitor both call into this class, and the reader also uses the queue member,
        // so both must end before the members are destroyed.
        StopReading();
        StopMonitor();
    }
    std::vector<std::string> reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    std::vector<int> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    bool removed() {
        std::lock_guard lock(mutex_);
        return removed_;
    }
    // Handed to StartReading by pointer, so it must outlive the reader.
    PnpDevice::CReadRequestQueue queue;

  protected:
    bool OnReadComplete(const std::uint8_t* data, std::size_t count, int error) override {
        {
            std::lock_guard lock(mutex_);
            // Keeps at most 16 bytes of each block, enough for the tests to tell blocks apart.
            reads_.emplace_back(reinterpret_cast<const char*>(data),
                                std::min<std::size_t>(count, 16));
            errors_.push_back(error);
            changed_.notify_all();
        }
        PnpDevice::ReadRequest next;
        // A new request goes in before the finished one comes out, so the reader is not left with
        // an empty queue between blocks.
        queue.Push(next);
        queue.PopFront();
        return true;
    }
    bool OnWriteComplete(const std::uint8_t*, std::size_t, int error) override {
        // Nobody is woken here: the tests look at write errors directly after Write returns.
        std::lock_guard lock(mutex_);
        writeErrors_.push_back(error);
        return error == 0;
    }
    void OnHandleRemoveComplete() override {
        std::lock_guard lock(mutex_);
        removed_ = true;
        changed_.notify_all();
    }

  public:
    std::vector<int> writeErrors_;

  private:
    std::vector<std::string> reads_;
    std::vector<int> errors_;
    bool removed_ = false;
};

TEST(PnpDevice, WritesWholeMessagesReadsBlocksAndHearsItsRemoval) {
    TemporaryDeviceRoot root;
    PnpDevice::CDeviceRoot backend(root.path());
    const auto path = root.publish("unit", kQ45);
    // Declared after root and backend so that it is destroyed first, while the backend it refers
    // to still exists.
    RecordingDevice device(backend, path);
    ASSERT_TRUE(device.IsOpen());
    const int peer = root.accept(path);
    ASSERT_GE(peer, 0);

    const std::string packet(40, 'p');
    EXPECT_TRUE(device.Write(packet.data(), packet.size()));
    // One receive must return all 40 bytes, which shows that the packet was not split.
    const auto written = pnp_test::receiveMessage(peer);
    EXPECT_EQ(std::string(written.begin(), written.end()), packet);

    ASSERT_TRUE(device.StartReading(&device.queue, 16));
    ASSERT_TRUE(pnp_test::sendMessage(peer, std::vector<std::uint8_t>(16, 'a')));
    ASSERT_TRUE(pnp_test::sendMessage(peer, std::vector<std::uint8_t>(16, 'b')));
    // Reads complete in the background, so the test waits for both blocks before comparing their
    // order.
    ASSERT_TRUE(device.waitFor([&] { return device.reads().size() == 2; }));
    EXPECT_EQ(device.reads(),
              (std::vector<std::string>{std::string(16, 'a'), std::string(16, 'b')}));
    EXPECT_EQ(device.errors(), (std::vector<int>{0, 0}));

    root.unplug(path);
    EXPECT_TRUE(device.waitFor([&] { return device.removed(); }));
    ::close(peer);
}

TEST(PnpDevice, AReaderBlockedOnTheDeviceStopsAtOnce) {
    TemporaryDeviceRoot root;
    PnpDevice::CDeviceRoot backend(root.path());
    const auto path = root.publish("unit", kQ45);
    RecordingDevice device(backend, path);
    const int peer = root.accept(path);
    ASSERT_TRUE(device.StartReading(&device.queue, 16));
    ASSERT_TRUE(device.IsReading());

    // The peer has sent nothing, so the read is still pending when the stop is requested. A steady
    // clock keeps system time changes out of the measurement.
    const auto begun = std::chrono::steady_clock::now();
    device.StopReading();
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_LT(took, std::chrono::milliseconds(200));
    EXPECT_FALSE(device.IsReading());
    // The stop is the reader's last completion, as an aborted read.
    EXPECT_EQ(device.errors(), std::vector<int>{PnpDevice::kErrorOperationAborted});
    ::close(peer);
}

TEST(PnpDevice, ADeviceThatCannotBeOpenedFailsItsWritesAndReadsNothing) {
    TemporaryDeviceRoot root;
    PnpDevice::CDeviceRoot backend(root.path());
    // Publishing with false creates an entry that can be listed but not opened.
    RecordingDevice device(backend, root.publish("unit", kQ45, false));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_FALSE(device.Write("x", 1));
    // A failed write still goes through the completion callback, so its error code arrives there
    // besides the false result.
    EXPECT_EQ(device.writeErrors_, std::vector<int>{PnpDevice::kErrorInvalidHandle});
    EXPECT_FALSE(device.StartReading(&device.queue, 16));
}

// A failed open is told as the step that failed with its node, the system's cause, and
// what the user can do where that is known.
TEST(PnpDevice, AFailedOpenNamesTheStepTheCauseAndTheRemedy) {
    const std::string step = "cannot open /dev/bus/usb/001/002";
    struct Case {
        int error;
        std::string text;
    };
    // The parts are joined by colons and left out when they do not apply: ENOENT has a cause but
    // no remedy, and error 0 leaves just the step.
    const std::vector<Case> cases = {
        {EACCES, step + ": Permission denied: install the udev rules, see the README"},
        {EPERM, step + ": Operation not permitted: install the udev rules, see the README"},
        {EBUSY, step + ": Device or resource busy: another program holds it"},
        {ENOENT, step + ": No such file or directory"},
        {0, step},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((PnpDevice::OpenFailure{step, c.error}.Text()), c.text) << c.error;
    }
}

TEST(PnpDevice, AReadLengthOtherThanTheBlockQueuesNothingAndTheReaderEnds) {
    TemporaryDeviceRoot root;
    PnpDevice::CDeviceRoot backend(root.path());
    const auto path = root.publish("unit", kQ45);
    RecordingDevice device(backend, path);
    const int peer = root.accept(path);
    // Starting succeeds even with the wrong length; the mismatch with the 16-byte block shows only
    // when the reader ends by itself, hence the wait below.
    ASSERT_TRUE(device.StartReading(&device.queue, 8));
    EXPECT_TRUE(device.waitFor([&] { return !device.IsReading(); }));
    EXPECT_EQ(device.queue.Count(), 0u);
    // Unlike a requested stop, this ending delivers no completion at all.
    EXPECT_TRUE(device.reads().empty());
    ::close(peer);
}

}  // namespace
