#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/core/kdp/KDPCommandTables.h"
#include "server/core/kdp/KDPProtocol.h"
#include "server/core/kdp/KDPProtocolTexts.h"
#include "server/core/pnp/UdevMachine.h"
#include "server/core/tests/PnpTestSupport.h"
#include "server/core/tests/ProtocolTestSupport.h"
#include "server/core/tests/RecordingTroubleSink.h"
#include "server/core/tests/udev/UsbUnitBed.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/SimUsbDevice.h"

namespace {

using namespace protocol_test;
using namespace usb_unit_bed;
using kdp::CKDPProtocol;
using PacketPtr = std::shared_ptr<kdp::CKDPBinPacket>;

// A simulated unit behind a fake of its USB interface, plugged into a PC laid out as
// the kernel lays it out. Members are made in this order and go in the reverse one:
// the engine first, the test bed (and the node's handler) last but one.
class UnitOnUsb {
  public:
    UnitOnUsb(int bus, const UnitFace& face) : usbfs_(face), pc_(testbed_) {
        EXPECT_TRUE(device_.start(root_.path()));
        usbfs_.plugIn(device_.path());
        path_ = pc_.plugUnit(bus, 1, face, usbfs_);
    }
    ~UnitOnUsb() { engine_.reset(); }

    const std::string& path() const { return path_; }
    sim::SimUnit& sim() { return sim_; }
    UsbfsUnit& usbfs() { return usbfs_; }
    XhciBed& pc() { return pc_; }
    Testbed& testbed() { return testbed_; }
    RecordingUnit& unit() { return unit_; }
    CKDPProtocol& engine() { return *engine_; }

  private:
    UsbfsUnit usbfs_;
    Testbed testbed_;
    XhciBed pc_;
    pnp_test::TemporaryDeviceRoot root_;
    sim::SimUnit sim_{sim::SimUnitConfig{}};
    sim::SimUsbDevice device_{sim_};
    std::string path_;
    RecordingUnit unit_;
    std::unique_ptr<CKDPProtocol> engine_ = std::make_unique<CKDPProtocol>(&unit_);
};

// The machine lists only the units' own interfaces, on either root hub of the
// controller, never the root hubs' hub interfaces, and reads each unit's ids.
TEST(UsbUnitUdevTest, UnitsOnBothRootHubsOfAnXhciControllerAreListed) {
    UsbfsUnit first({16, 16, 0x0017});
    UsbfsUnit second({1024, 64, 0x0011});
    Testbed testbed;
    XhciBed pc(testbed);
    const std::string usb2Unit = pc.plugUnit(1, 3, {16, 16, 0x0017}, first);
    const std::string usb3Unit = pc.plugUnit(2, 1, {1024, 64, 0x0011}, second);
    EXPECT_EQ(usb2Unit, pc.rootHub(1) + "/1-3/1-3:1.0");
    EXPECT_EQ(usb3Unit, pc.rootHub(2) + "/2-1/2-1:1.0");

    PnpDevice::CUdevMachine machine;
    auto listed = machine.ListInterfaces("audio");
    std::vector<std::string> expected = {usb2Unit, usb3Unit};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(machine.HardwareId(usb2Unit), "USB\\VID_7A3C&PID_0017&REV_0100");
    EXPECT_EQ(machine.HardwareId(usb3Unit), "USB\\VID_7A3C&PID_0011&REV_0100");
    for (const auto& hub : pc.hubInterfaces())
        EXPECT_EQ(machine.HardwareId(hub).substr(0, 13), "USB\\VID_1D6B&");
}

// However the unit's interface packs its stream into packets, the stream is read one
// packet at a time and handed on in 16-byte blocks, a block cut by a packet's end
// joined with the next packet: the unit identifies itself, its reports arrive whole and
// in order, a set is answered, and the link stays.
TEST(UsbUnitUdevTest, TheStreamIsReadInTheEndpointsPacketsWhateverTheirSize) {
    struct Case {
        const char* name;
        int bus;
        UnitFace face;
    };
    const std::vector<Case> cases = {
        {"16-byte packets, 16-byte endpoint", 1, {16, 16}},
        {"16-byte packets, 64-byte endpoint", 1, {64, 16}},
        {"48-byte packets", 1, {64, 48}},
        {"64-byte packets", 1, {64, 64}},
        {"24-byte packets: blocks cut by packet ends", 1, {64, 24}},
        {"USB 3 root hub, 1024-byte endpoint", 2, {1024, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnitOnUsb bed(c.bus, c.face);
        ASSERT_EQ(bed.engine().Connect(kVTConnectionUsb, bed.path()), 0);
        ASSERT_TRUE(bed.unit().waitForCount("finish", 1))
            << "the connect never finished; the unit heard "
            << ::testing::PrintToString(bed.unit().events());
        ASSERT_EQ(bed.unit().reports()[0], (UnitEvent{"finish", 1, "Connection Successful."}));

        // Seven reports in a row, 112 bytes, sent in the face's packets: more than a
        // packet of any of these, and with 24-byte packets blocks cut by packet ends.
        Bytes stream;
        for (std::uint16_t value = 1; value <= 7; ++value) {
            sim::SimFrame report;
            report.deviceType = 20;
            report.command = kdp::cmd::GAIN;
            report.setWord(0, (4u << 24) | (3u << 16) | value);
            const Bytes frame = report.encode();
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        for (std::size_t at = 0; at < stream.size(); at += c.face.packetBytes) {
            const std::size_t size = std::min(c.face.packetBytes, stream.size() - at);
            bed.usbfs().inject(Bytes(stream.begin() + static_cast<long>(at),
                                     stream.begin() + static_cast<long>(at + size)));
        }
        const bool allReports =
            bed.unit().waitFor([&] { return bed.unit().packets(kdp::cmd::GAIN).size() == 7; });
        std::vector<std::uint16_t> values;
        for (const auto& packet : bed.unit().packets(kdp::cmd::GAIN))
            values.push_back(packet->GetValue());
        ASSERT_EQ(values, (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6, 7}))
            << (allReports ? "" : "not all seven reports came; ")
            << "packets taken: " << ::testing::PrintToString(bed.usbfs().packets())
            << ", lost: " << bed.unit().count("lost");

        auto source = std::make_shared<RecordingSource>();
        PacketPtr gain(kdp::NewKDPCommand(kdp::cmd::GAIN, 0));
        gain->SetDeviceType(20);
        gain->SetAddress(3, kdp::group::kMic, 450);
        gain->SetSource(source);
        ASSERT_EQ(bed.engine().SendKDP(gain, 1), 1);
        source->waitForCount(1);
        EXPECT_EQ(source->qualities(), std::vector<int>{kdp::kQualityCurrent})
            << "the qualities the set's source was given";
        EXPECT_EQ(bed.unit().count("lost"), 0u)
            << "the unit heard " << ::testing::PrintToString(bed.unit().reports());
        EXPECT_TRUE(bed.engine().HasComm()) << "the link was dropped; the unit heard "
                                            << ::testing::PrintToString(bed.unit().events());

        // Every transfer asked for one whole packet, and every packet was taken whole.
        const auto lengths = bed.usbfs().inLengths();
        ASSERT_FALSE(lengths.empty()) << "no transfer asked for the stream";
        EXPECT_EQ(lengths, std::vector<unsigned>(lengths.size(), c.face.maxPacket))
            << "the lengths the transfers asked for";
        const auto packets = bed.usbfs().packets();
        ASSERT_FALSE(packets.empty()) << "no packet was taken";
        EXPECT_EQ(*std::max_element(packets.begin(), packets.end()), c.face.packetBytes)
            << "the largest packet taken, of " << ::testing::PrintToString(packets);
        EXPECT_EQ(bed.usbfs().overflows(), 0);
    }
}

// A unit whose interface follows a camera's video interfaces: its endpoints come
// several KiB into the device's descriptors, and are found there; the unit answers.
TEST(UsbUnitUdevTest, AUnitWhoseInterfaceFollowsACamerasOpens) {
    const UnitFace face{.maxPacket = 64, .packetBytes = 64, .cameraFrames = 40};
    ASSERT_GT(XhciBed::descriptorsOf(face).size(), 4096u);
    UnitOnUsb bed(2, face);
    EXPECT_EQ(bed.path(), bed.pc().rootHub(2) + "/2-1/2-1:1.2");
    PnpDevice::CUdevMachine machine;
    EXPECT_EQ(machine.ListInterfaces("audio"), std::vector<std::string>{bed.path()});
    ASSERT_EQ(bed.engine().Connect(kVTConnectionUsb, bed.path()), 0);
    ASSERT_TRUE(bed.unit().waitForCount("finish", 1));
    EXPECT_EQ(bed.unit().reports(),
              (std::vector<UnitEvent>{{"finish", 1, "Connection Successful."}}));
    EXPECT_TRUE(bed.engine().HasComm());
}

// A unit whose interface is in its active second configuration is opened on that
// configuration's endpoints and answers; a unit whose first transfer after the claim
// fails is reported with the endpoint, the node and the system's cause.
TEST(UsbUnitUdevTest, TheActiveConfigurationsEndpointsServeAndAFailedFirstTransferSaysWhy) {
    struct Case {
        const char* name;
        UnitFace face;
        int firstInFails;     // the errno the first IN transfer fails with; 0: none
        std::string failure;  // empty: the connect succeeds
    };
    const std::string node = XhciBed::node(1, 2);
    const std::vector<Case> cases = {
        {"second configuration",
         {.maxPacket = 16, .packetBytes = 16, .secondConfiguration = true},
         0,
         ""},
        {"first transfer fails",
         {16, 16},
         EPROTO,
         "the first transfer on endpoint 0x82 of interface 0 of " + node +
             " failed: Protocol error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTroubleSink trouble;
        UnitOnUsb bed(1, c.face);
        if (c.firstInFails != 0) bed.usbfs().injectFailure(c.firstInFails);
        ASSERT_EQ(bed.engine().Connect(kVTConnectionUsb, bed.path()), 0);
        // A link whose reader ended may still wait out the identification's 7.5 s.
        ASSERT_TRUE(bed.unit().waitFor([&] { return bed.unit().count("finish") >= 1; },
                                       std::chrono::seconds(20)));
        const std::string text =
            c.failure.empty()
                ? "Connection Successful."
                : std::string(kdp::KDPStatusText(kdp::kKdpCannotOpen)) + ": " + c.failure;
        EXPECT_EQ(bed.unit().reports(),
                  (std::vector<UnitEvent>{{"finish", c.failure.empty() ? 1 : 0, text}}));
        EXPECT_EQ(bed.engine().HasComm(), c.failure.empty());
    }
}

// Descriptors that cannot be read, or that lack the unit's endpoints, fail the
// connect with what went wrong: the file and the system's cause, or no cause where
// no call failed (the device is there).
TEST(UsbUnitUdevTest, DescriptorsThatDoNotServeAreReportedWithTheTrueCause) {
    struct Case {
        const char* name;
        std::function<void(UnitOnUsb&, const std::string& device)> spoil;
        std::string step;   // before the device's descriptors file
        std::string cause;  // after it
    };
    // The unit's interface without its two endpoints.
    Bytes bare = XhciBed::descriptorsOf({});
    bare.resize(bare.size() - 14);
    bare[18 + 2] = static_cast<std::uint8_t>(bare.size() - 18);
    bare[18 + 9 + 4] = 0;
    const std::vector<Case> cases = {
        {"descriptors missing",
         [](UnitOnUsb& bed, const std::string& device) {
             std::filesystem::remove(bed.testbed().rootDir() + device + "/descriptors");
         },
         "cannot read ", ": No such file or directory"},
        {"no endpoints",
         [&](UnitOnUsb& bed, const std::string& device) {
             bed.testbed().setBinaryAttribute(device, "descriptors", bare);
         },
         "cannot find an IN and an OUT endpoint of interface 0 in ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTroubleSink trouble;
        UnitOnUsb bed(1, {16, 16});
        const std::string device = bed.path().substr(0, bed.path().rfind('/'));
        c.spoil(bed, device);
        ASSERT_EQ(bed.engine().Connect(kVTConnectionUsb, bed.path()), 0);
        ASSERT_TRUE(bed.unit().waitForCount("finish", 1));
        const std::string text = std::string(kdp::KDPStatusText(kdp::kKdpCannotOpen)) + ": " +
                                 c.step + device + "/descriptors" + c.cause;
        EXPECT_EQ(bed.unit().reports(), (std::vector<UnitEvent>{{"finish", 0, text}}));
    }
}

// A node that cannot be had fails the connect with the protocol's text, then the step
// that failed with the node it was tried on and the system's cause; the trouble report
// (the log) says the same, once.
TEST(UsbUnitUdevTest, ANodeThatCannotBeOpenedIsReportedWithTheNodeAndTheCause) {
    struct Case {
        const char* name;
        std::function<void(UnitOnUsb&)> spoil;
        std::string failure;
    };
    const std::string node = XhciBed::node(1, 2);
    const std::vector<Case> cases = {
        {"interface held elsewhere", [](UnitOnUsb& bed) { bed.usbfs().refuseClaim(EBUSY); },
         "cannot claim interface 0 of " + node +
             ": Device or resource busy: another program "
             "holds it"},
        {"node missing",
         [&](UnitOnUsb& bed) {
             bed.testbed().detachIoctl(node);
             std::filesystem::remove(bed.testbed().rootDir() + node);
         },
         "cannot open " + node + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTroubleSink trouble;
        UnitOnUsb bed(1, {16, 16});
        c.spoil(bed);
        ASSERT_EQ(bed.engine().Connect(kVTConnectionUsb, bed.path()), 0);
        ASSERT_TRUE(bed.unit().waitForCount("finish", 1));
        const std::string text =
            std::string(kdp::KDPStatusText(kdp::kKdpCannotOpen)) + ": " + c.failure;
        EXPECT_EQ(bed.unit().reports(), (std::vector<UnitEvent>{{"finish", 0, text}}));
        ASSERT_TRUE(trouble->waitForCount(1));
        const auto reports = trouble->reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].text, text);
    }
}

}  // namespace
