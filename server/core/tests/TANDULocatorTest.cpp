#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "server/core/locator/TANDULocator.h"
#include "server/core/locator/TANDULocatorUDP.h"
#include "server/core/service/RegistryHelpers.h"

namespace {

using namespace std::chrono_literals;

class TANDULocatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vantorel-locator-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        ::setenv("VANTOREL_HOME", folder_.c_str(), 1);
        locator_ = std::make_unique<CTANDULocator>();
        HunterSettings noHunters;
        noHunters.serial.enabled = false;
        noHunters.network.enabled = false;
        noHunters.usb.enabled = false;
        locator_->SetHunterSettings(noHunters);
        locator_->SetAnnouncer([this] { ++announcements_; });
        locator_->Start();
    }
    void TearDown() override {
        locator_.reset();
        ::unsetenv("VANTOREL_HOME");
        std::filesystem::remove_all(folder_);
    }

    bool addSerial(std::uint32_t port, const std::string& label) {
        return locator_->AddConnection("COM" + std::to_string(port) + ":19200,N,8,1,N", kConnSerial,
                                       port, 20, label, "", "", 0);
    }
    bool addTcp(const std::string& address, const std::string& label = "") {
        return locator_->AddConnection(address + ":23", kConnTcp, 0x0500000A, 20, label, "00C0FFEE",
                                       address, 0);
    }
    std::string cacheValue(int index) {
        char value[256];
        readRegistryString("USBNameCache", "Key" + std::to_string(index), "<none>", value,
                           sizeof value);
        return value;
    }

    std::filesystem::path folder_;
    std::atomic<int> announcements_{0};
    std::unique_ptr<CTANDULocator> locator_;
};

TEST_F(TANDULocatorTest, BussesDecideWhatIsListed) {
    locator_->SetBusses(8);
    EXPECT_EQ(locator_->GetBusses(), 7);
    locator_->SetBusses(kLocatorBusSerial);
    EXPECT_TRUE(addTcp("10.0.0.5"));  // new, but its bus is off
    EXPECT_TRUE(addSerial(3, "Lobby"));
    const auto listed = locator_->GetConnections();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].GetConnectionType(), kConnSerial);
    EXPECT_EQ(listed[0].GetUsage(), 0u);  // a copy
    EXPECT_EQ(announcements_, 1);
}

TEST_F(TANDULocatorTest, AKnownConnectionChangesItsLabelButNeverLosesIt) {
    EXPECT_TRUE(addSerial(3, "Lobby"));
    EXPECT_FALSE(addSerial(3, "Hall"));
    EXPECT_EQ(announcements_, 2);
    EXPECT_FALSE(addSerial(3, ""));  // found again without a label
    EXPECT_FALSE(addSerial(3, "Hall"));
    EXPECT_EQ(announcements_, 2);
    const auto listed = locator_->GetConnections();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].GetLabel(), "Hall");

    // Another unit on the same free port takes the place of the old one.
    EXPECT_TRUE(locator_->AddConnection("COM3:9600,N,8,1,N", kConnSerial, 3, 19, "New", "", "", 0));
    ASSERT_EQ(locator_->GetConnections().size(), 1u);
    EXPECT_EQ(locator_->GetConnections()[0].GetLabel(), "New");
}

// A unit swapped for another at the same address: the listing names the unit that is
// there now, whichever hunter finds it, while finding the same unit again changes nothing.
TEST_F(TANDULocatorTest, AnotherUnitAtAKnownAddressIsListedWithItsOwnUidAndModel) {
    struct Find {
        std::uint32_t type;
        const char* label;
        const char* uid;
        std::uint8_t flags;
    };
    struct Case {
        const char* what;
        std::uint32_t connectionType;
        Find first;
        Find again;
        const char* uid;  // listed after the second find
        std::uint32_t deviceType;
        std::uint8_t flags;
        bool announced;
    };
    const Case cases[] = {
        {"another unit of the model",
         kConnTcp,
         {20, "Room", "00C0FFEE", 1},
         {20, "Room", "00BEEF01", 3},
         "00BEEF01",
         20,
         3,
         true},
        {"another model",
         kConnTcp,
         {20, "Room", "00C0FFEE", 1},
         {19, "Room", "00BEEF01", 0},
         "00BEEF01",
         19,
         0,
         true},
        {"another model on a serial port",
         kConnSerial,
         {20, "Desk", "0000AB12", 0},
         {21, "Desk", "0000CD34", 0},
         "0000CD34",
         21,
         0,
         true},
        // A USB find brings the model only: the UID of the unit that left goes with it.
        {"another model on USB", kConnUsb, {20, "", "", 0}, {19, "", "", 0}, "", 19, 0, true},
        {"the same unit again",
         kConnTcp,
         {20, "Room", "00C0FFEE", 1},
         {20, "Room", "00C0FFEE", 1},
         "00C0FFEE",
         20,
         1,
         false},
        {"the same USB unit, named by its own report",
         kConnUsb,
         {20, "", "", 0},
         {20, "", "", 0},
         "0000AB12",
         20,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const std::string address = c.connectionType == kConnSerial ? "COM3:19200,N,8,1,N"
                                    : c.connectionType == kConnUsb  ? "/dev/audio/usb-1"
                                                                    : "10.0.0.5:23";
        const auto find = [&](const Find& f) {
            return locator_->AddConnection(address, c.connectionType, 3, f.type, f.label, f.uid, "",
                                           f.flags);
        };
        ASSERT_TRUE(find(c.first));
        if (c.connectionType == kConnUsb) locator_->SetLabelAndUID(address, "Hall", "0000AB12");
        const int before = announcements_;
        EXPECT_FALSE(find(c.again));
        const auto listed = locator_->GetConnections();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].GetUID(), c.uid);
        EXPECT_EQ(listed[0].GetDeviceType(), c.deviceType);
        EXPECT_EQ(listed[0].GetUnitFlags(), c.flags);
        EXPECT_EQ(announcements_, before + (c.announced ? 1 : 0));
        if (c.connectionType == kConnUsb) {
            locator_.reset();  // the USB names go to the next run as the listing has them
            EXPECT_EQ(cacheValue(0), address + "|Hall|" + c.uid);
        }
    }
}

TEST_F(TANDULocatorTest, AConnectionInUseStaysUntilReleased) {
    addTcp("10.0.0.5");
    addSerial(4, "Desk");
    locator_->MarkInUse("10.0.0.5");  // by its name
    locator_->MarkInUse("COM4:19200,N,8,1,N");
    const CTANDUConnection tcp = locator_->GetConnections()[1];
    EXPECT_FALSE(locator_->RemoveIPConnection(0x0500000A));
    EXPECT_FALSE(locator_->RemoveSerialConnection(4, true));
    EXPECT_FALSE(locator_->RemoveConnection(tcp));
    EXPECT_FALSE(locator_->RemoveConnectionByAddress("10.0.0.5:23"));
    EXPECT_EQ(locator_->GetCount(), 2u);

    locator_->ReleaseInUse("10.0.0.5:23");
    locator_->ReleaseInUse("10.0.0.5:23");  // a second release takes nothing more
    EXPECT_FALSE(locator_->GetConnections()[1].IsInUse());
    EXPECT_TRUE(locator_->RemoveConnection(tcp));
    locator_->ReleaseInUse("COM4:19200,N,8,1,N");
    EXPECT_TRUE(locator_->RemoveSerialConnection(4, false));
    EXPECT_EQ(locator_->GetCount(), 0u);
}

// The USB hunter removes a record when its device goes; a unit object may still hold it
// then and let go only later.
TEST_F(TANDULocatorTest, AUsbConnectionRemovedWhileInUseGoesWhenReleasedUnlessItCameBack) {
    const std::string path = "/dev/audio/usb-q45";
    const CTANDUConnection usb(nullptr, path, kConnUsb, 0, 20, "", "", "", 0);
    const auto addUsb = [&] {
        return locator_->AddConnection(path, kConnUsb, 0, 20, "", "", "", 0);
    };
    ASSERT_TRUE(addUsb());
    addSerial(4, "Desk");
    locator_->MarkInUse(path);
    EXPECT_FALSE(locator_->RemoveConnection(usb));
    EXPECT_EQ(locator_->GetCount(), 2u);
    int before = announcements_;
    locator_->ReleaseInUse(path);
    EXPECT_EQ(locator_->GetCount(), 1u);
    ASSERT_EQ(locator_->GetConnections().size(), 1u);
    EXPECT_EQ(locator_->GetConnections()[0].GetConnectionType(), kConnSerial);
    EXPECT_EQ(announcements_, before + 1);

    // The device came back before the unit object let go: the listing stays.
    ASSERT_TRUE(addUsb());
    locator_->MarkInUse(path);
    EXPECT_FALSE(locator_->RemoveConnection(usb));
    EXPECT_FALSE(addUsb());
    locator_->ReleaseInUse(path);
    EXPECT_EQ(locator_->GetCount(), 2u);
    locator_->ReleaseInUse(path);
    EXPECT_EQ(locator_->GetCount(), 2u);
    EXPECT_TRUE(locator_->RemoveConnection(usb));
    EXPECT_EQ(locator_->GetCount(), 1u);

    // The other ways of removing leave a record in use as it is.
    ASSERT_TRUE(addUsb());
    locator_->MarkInUse(path);
    EXPECT_FALSE(locator_->RemoveConnectionByAddress(path));
    EXPECT_FALSE(locator_->RemoveUSBConnection(0));
    locator_->ReleaseInUse(path);
    EXPECT_EQ(locator_->GetCount(), 2u);
}

// Two unit objects (two clients) on one connection: it stays in use, and stays listed
// when its device went, until the last of them lets go; every release counts.
TEST_F(TANDULocatorTest, AConnectionHeldTwiceIsInUseUntilBothLetGo) {
    const std::string usbPath = "/dev/audio/usb-q45";
    const CTANDUConnection usb(nullptr, usbPath, kConnUsb, 0, 20, "", "", "", 0);
    struct Case {
        const char* name;
        std::string address;
        std::function<bool()> remove;  // a removal the use must hold off
        bool leavesWhenFree;           // the device went: the last release takes it out
    };
    const Case cases[] = {
        {"tcp", "10.0.0.5:23", [&] { return locator_->RemoveIPConnection(0x0500000A); }, false},
        {"usb gone", usbPath, [&] { return locator_->RemoveConnection(usb); }, true},
    };
    const auto inUse = [&](const std::string& address) {
        for (const CTANDUConnection& record : locator_->GetConnections())
            if (record.MatchesAddress(address)) return record.IsInUse();
        return false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(addTcp("10.0.0.5"));
        ASSERT_TRUE(locator_->AddConnection(usbPath, kConnUsb, 0, 20, "", "", "", 0));
        locator_->MarkInUse(c.address);
        locator_->MarkInUse(c.address);
        EXPECT_FALSE(c.remove());

        locator_->ReleaseInUse(c.address);  // the second client lets go
        EXPECT_TRUE(inUse(c.address));
        EXPECT_EQ(locator_->GetCount(), 2u);
        EXPECT_FALSE(c.remove());

        locator_->ReleaseInUse(c.address);  // the first one too
        EXPECT_FALSE(inUse(c.address));
        if (!c.leavesWhenFree) {
            // The count is back where it started: one more use and its release leave
            // the connection free, and it can go.
            locator_->MarkInUse(c.address);
            locator_->ReleaseInUse(c.address);
            EXPECT_FALSE(inUse(c.address));
            EXPECT_TRUE(c.remove());
        }
        EXPECT_EQ(locator_->GetCount(), 1u);
        const std::string other = c.leavesWhenFree ? "10.0.0.5:23" : usbPath;
        EXPECT_TRUE(locator_->RemoveConnectionByAddress(other));
        ASSERT_EQ(locator_->GetCount(), 0u);
    }
}

TEST_F(TANDULocatorTest, OnlyRemovingAConnectionItselfTakesItsAddressOffTheHuntList) {
    class HuntingLocator : public CTANDULocator {
      public:
        std::vector<std::uint32_t> forgotten;

      protected:
        void ForgetNetworkAddress(std::uint32_t address) override { forgotten.push_back(address); }
    };
    struct RemoveCase {
        const char* name;
        std::function<bool(CTANDULocator&)> remove;
        bool forgets;
    };
    const RemoveCase cases[] = {
        {"by record", [](CTANDULocator& l) { return l.RemoveConnection(l.GetConnections()[0]); },
         true},
        {"by address", [](CTANDULocator& l) { return l.RemoveConnectionByAddress("10.0.0.5:23"); },
         true},
        {"by IP", [](CTANDULocator& l) { return l.RemoveIPConnection(0x0500000A); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HuntingLocator locator;
        ASSERT_TRUE(
            locator.AddConnection("10.0.0.5:23", kConnTcp, 0x0500000A, 20, "", "", "10.0.0.5", 0));
        ASSERT_TRUE(c.remove(locator));
        EXPECT_EQ(locator.GetCount(), 0u);
        EXPECT_EQ(locator.forgotten, c.forgets ? std::vector<std::uint32_t>{0x0500000A}
                                               : std::vector<std::uint32_t>{});
    }
}

// A server that hunted with its own settings takes new ones while it runs (a run file
// came): the network hunt moves to the new port, the network units of the old hunt
// leave unless a unit object uses them, and the rest of the list stays.
TEST_F(TANDULocatorTest, NewHunterSettingsMoveARunningNetworkHunt) {
    HunterSettings first;
    first.runThreads = false;
    first.serial.enabled = false;
    first.usb.enabled = false;
    first.network.discoveryPort = 0;  // any free port: the hunter is opened, never scans
    CTANDULocator locator;
    locator.SetHunterSettings(first);
    int announcements = 0;
    locator.SetAnnouncer([&] { ++announcements; });
    ASSERT_TRUE(locator.Start());
    CTANDULocatorUDP* before = locator.GetNetworkHunter();
    ASSERT_NE(before, nullptr);
    ASSERT_TRUE(locator.AddConnection("10.0.0.5:23", kConnTcp, 0x0500000A, 20, "", "", "a", 0));
    ASSERT_TRUE(locator.AddConnection("10.0.0.6:23", kConnTcp, 0x0600000A, 20, "", "", "b", 0));
    ASSERT_TRUE(locator.AddConnection("COM3:19200,N,8,1,N", kConnSerial, 3, 20, "", "", "", 0));
    locator.MarkInUse("10.0.0.6:23");
    announcements = 0;

    // The same settings again change nothing.
    locator.ReplaceHunterSettings(first);
    EXPECT_EQ(locator.GetNetworkHunter(), before);
    EXPECT_EQ(locator.GetCount(), 3u);

    HunterSettings moved = first;
    moved.network.probeTargets = {0x0200007Fu};  // 127.0.0.2
    moved.network.unitPort = 2323;
    locator.ReplaceHunterSettings(moved);
    CTANDULocatorUDP* after = locator.GetNetworkHunter();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_TRUE(after->IsOpen());
    EXPECT_FALSE(before->IsOpen());
    // Its test settings stay: no scan thread, no serial or USB hunter.
    EXPECT_EQ(locator.GetSerialHunter(), nullptr);
    EXPECT_EQ(locator.GetUsbHunter(), nullptr);
    std::vector<std::string> left;
    for (const auto& record : locator.GetConnections()) left.push_back(record.GetName());
    EXPECT_EQ(left, (std::vector<std::string>{"", "b"}));
    EXPECT_GE(announcements, 1);
}

TEST_F(TANDULocatorTest, NetworkUnitsAreRenamedOrReaddressedByWhatTheyReport) {
    addTcp("10.0.0.5", "Boardroom");
    locator_->UpdateNetworkUnit("Front Office", 0x0500000A);
    EXPECT_EQ(locator_->GetConnections()[0].GetName(), "Front Office");
    locator_->UpdateNetworkUnit("boardroom", 0x0700000A);
    EXPECT_EQ(locator_->GetConnections()[0].GetPort(), 0x0700000Au);
    const int before = announcements_;
    locator_->UpdateNetworkUnit("", 0x0800000A);
    locator_->UpdateNetworkUnit("Boardroom", 0);
    EXPECT_EQ(announcements_, before);
}

TEST_F(TANDULocatorTest, ChangesWhileAClientHoldsTheListAreAnnouncedAfterItLetsGo) {
    ASSERT_TRUE(locator_->Lock());
    ASSERT_TRUE(locator_->Lock());  // nested on the same thread
    EXPECT_TRUE(locator_->GetLockedList().empty());
    addSerial(1, "A");  // the holder itself may change the list
    EXPECT_EQ(locator_->GetLockedList().size(), 1u);
    locator_->OnTimer();
    locator_->Unlock();
    EXPECT_TRUE(locator_->IsLocked());
    locator_->OnTimer();
    EXPECT_EQ(announcements_, 0);
    locator_->Unlock();
    EXPECT_FALSE(locator_->IsLocked());
    EXPECT_TRUE(locator_->GetLockedList().empty());
    locator_->OnTimer();
    EXPECT_EQ(announcements_, 1);
    locator_->OnTimer();
    EXPECT_EQ(announcements_, 1);

    // A label change (same count) held back the same way is not lost either.
    ASSERT_TRUE(locator_->Lock());
    addSerial(1, "Renamed");
    locator_->Unlock();
    locator_->OnTimer();
    EXPECT_EQ(announcements_, 2);

    // Another thread's change waits for the list and is announced when it gets it.
    ASSERT_TRUE(locator_->Lock());
    auto adder = std::async(std::launch::async, [this] { addSerial(2, "B"); });
    EXPECT_EQ(adder.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(locator_->GetLockedList().size(), 1u);
    locator_->Unlock();
    adder.get();
    EXPECT_EQ(announcements_, 3);
    EXPECT_EQ(locator_->GetCount(), 2u);
}

TEST_F(TANDULocatorTest, ALockWaitsForTheHolderAtMostFiveSeconds) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    ASSERT_TRUE(locator_->Lock());
    auto late = std::async(std::launch::async, [this] { return locator_->Lock(); });
    ASSERT_TRUE(clock.awaitWaiters(1));
    clock.advance(4999ms);
    EXPECT_EQ(late.wait_for(20ms), std::future_status::timeout);
    clock.advance(1ms);
    EXPECT_FALSE(late.get());

    auto patient = std::async(std::launch::async, [this] {
        const bool got = locator_->Lock();
        const std::size_t seen = locator_->GetLockedList().size();
        locator_->Unlock();
        return got && seen == 1;
    });
    ASSERT_TRUE(clock.awaitWaiters(1));
    addSerial(5, "E");
    locator_->Unlock();
    EXPECT_TRUE(patient.get());
}

TEST_F(TANDULocatorTest, UsbNamesAreCachedAcrossRuns) {
    // A new USB unit without a name takes the cached one; one with a name teaches it.
    locator_->SetCachedName("/dev/usb/a", "Cached", "0000ABCD");
    locator_->AddConnection("/dev/usb/a", kConnUsb, 1, 21, "", "", "", 0);
    EXPECT_EQ(locator_->GetConnections()[0].GetLabel(), "Cached");
    EXPECT_EQ(locator_->GetConnections()[0].GetUID(), "0000ABCD");
    locator_->AddConnection("/dev/usb/b", kConnUsb, 2, 21, "Told", "00001234", "", 0);
    EXPECT_EQ(locator_->GetCachedName("/dev/usb/b"),
              std::make_pair(std::string("Told"), std::string("00001234")));

    locator_->SetLabelAndUID("/dev/usb/c", "", "0000BEEF");  // label not yet known
    locator_->SetCachedName("/dev/usb/d", "Pipe | Room", "00000042");
    locator_->SetCachedName("/dev/usb/e", "Only label", "");
    locator_.reset();
    EXPECT_EQ(cacheValue(2), "/dev/usb/c||0000BEEF");
    EXPECT_EQ(cacheValue(3), "/dev/usb/d|Pipe | Room|00000042");

    CTANDULocator again;
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> expected = {
        {"/dev/usb/a", {"Cached", "0000ABCD"}}, {"/dev/usb/b", {"Told", "00001234"}},
        {"/dev/usb/c", {"", "0000BEEF"}},       {"/dev/usb/d", {"Pipe | Room", "00000042"}},
        {"/dev/usb/e", {"Only label", ""}},
    };
    for (const auto& [path, names] : expected) {
        EXPECT_EQ(again.GetCachedName(path), names) << path;
    }
    EXPECT_EQ(again.GetCachedNames().size(), expected.size());
}

TEST_F(TANDULocatorTest, TheNameCacheKeepsTheLatestTwenty) {
    for (int i = 0; i < 21; ++i) {
        locator_->SetCachedName("/dev/usb/" + std::to_string(i), "U" + std::to_string(i), "");
    }
    const auto names = locator_->GetCachedNames();
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names.front().connectionString, "/dev/usb/1");
    EXPECT_EQ(names.back().connectionString, "/dev/usb/20");
    locator_->SetCachedName("/dev/usb/5", "Renamed", "");  // known: changed in place
    EXPECT_EQ(locator_->GetCachedNames()[4].label, "Renamed");

    // Damaged values are skipped on load.
    writeRegistryString("USBNameCache", "Key0", "no separators");
    writeRegistryString("USBNameCache", "Key1", "|label|uid");
    writeRegistryString("USBNameCache", "Key2", "/dev/usb/x||");
    writeRegistryString("USBNameCache", "Key3", "/dev/usb/y|Fine|");
    CTANDULocator loaded;
    EXPECT_EQ(loaded.GetCachedNames().size(), 1u);
    EXPECT_EQ(loaded.GetCachedName("/dev/usb/y").first, "Fine");
}

}  // namespace
