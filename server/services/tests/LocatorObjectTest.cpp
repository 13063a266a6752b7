/*
 * Tests the locator service object and the connection objects it hands out, over a locator the
 * fixture provides. Records are added to the locator directly; put_Lock copies them into the
 * object's snapshot, and walks and counts then read that snapshot and not the live list. Further
 * tests cover a lock that times out, the bus and activity settings, searches for an address, and
 * telling a document's unit model from its header. Tests that install another locator put the
 * fixture's own back before they end.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "idl/TANDUServeLibNotImpl.h"
#include "platform/clock/ManualClock.h"
#include "server/model/ConfigDocument.h"
#include "server/services/COMTANDUConnection.h"
#include "server/services/COMTANDULocator.h"
#include "server/services/tests/ServiceFixture.h"

namespace service_tests {
namespace {

using namespace std::chrono_literals;
using com::ComPtr;
using com::HRESULT;
using com::S_FALSE;
using com::S_OK;
using TANDUServeLib::ITANDUConnection;

// As a filter, CONN_NONE lets records of all types through: with two serial records and one TCP
// record it counts 3.
constexpr auto kAny = TANDUServeLib::CONN_NONE;
constexpr auto kSerial = TANDUServeLib::CONN_SERIAL;
constexpr auto kTcp = TANDUServeLib::CONN_TCP;
constexpr auto kUsb = TANDUServeLib::CONN_USB;

class LocatorObjectTest : public LocatorFixture {
  protected:
    void SetUp() override {
        LocatorFixture::SetUp();
        ASSERT_EQ(com::CachedObject<CCOMTANDULocator>::create(&object_), S_OK);
    }
    void TearDown() override {
        // The object is released while the fixture's locator still exists.
        object_.reset();
        LocatorFixture::TearDown();
    }

    // Port 3 gives the string "COM3:19200,N,8,1,H". The 20 is the device code, which the
    // connection object shows as ID_TANDUQ45.
    void AddSerial(std::uint32_t port) {
        locator_->AddConnection("COM" + std::to_string(port) + ":19200,N,8,1,H", kConnSerial, port,
                                20, "Serial " + std::to_string(port), "", "", 0);
    }
    // The numeric port is 0x0100007F whatever the address text says, and the removal test uses
    // that number to find the record. Device code 19 is shown as ID_TANDUQ47, and the closing 3
    // comes back as the unit flags.
    void AddTcp(const std::string& address) {
        locator_->AddConnection(address + ":23", kConnTcp, 0x0100007F, 19, "Room", "00C0FFEE",
                                address, 3);
    }
    void TakeLock() { ASSERT_EQ(object_->put_Lock(com::VARIANT_TRUE), S_OK); }
    std::string StringOf(ITANDUConnection* connection) {
        platform::UString text;
        EXPECT_EQ(connection->get_ConnectionString(&text), S_OK);
        return platform::utf16ToUtf8(text);
    }
    // Connection strings of a walk over the snapshot for one connection type.
    std::vector<std::string> Walk(TANDUServeLib::EVTConnectionType type) {
        // The connection just returned is the position from which the next one is sought. The end
        // of the walk is a null connection together with S_OK, so the loop tests the pointer and
        // not the result code.
        std::vector<std::string> seen;
        ComPtr<ITANDUConnection> connection;
        EXPECT_EQ(object_->get_GetFirstConnection(type, &connection), S_OK);
        while (connection) {
            seen.push_back(StringOf(connection.get()));
            // A separate pointer takes the result, so the object passed as the previous connection
            // stays referenced until the call has returned.
            ComPtr<ITANDUConnection> next;
            EXPECT_EQ(object_->get_GetNextConnection(type, connection.get(), &next), S_OK);
            connection = std::move(next);
        }
        return seen;
    }
    std::int16_t Count(TANDUServeLib::EVTConnectionType type) {
        // Starts at -1, so a call that sets nothing cannot pass for a count of 0.
        std::int16_t count = -1;
        EXPECT_EQ(object_->get_Count(type, &count), S_OK);
        return count;
    }

    ComPtr<com::CachedObject<CCOMTANDULocator>> object_;
};

TEST_F(LocatorObjectTest, WalksTheSnapshotByTypeNewestFirstEndingInNothing) {
    AddSerial(3);
    AddTcp("127.0.0.2");
    AddSerial(5);
    // Nothing is seen before the first Lock.
    EXPECT_EQ(Count(kAny), 0);
    TakeLock();
    // Added as COM3, TCP, COM5 and walked as COM5, TCP, COM3. The filtered walk below keeps the
    // same order and leaves the TCP record out.
    EXPECT_EQ(Walk(kAny), (std::vector<std::string>{"COM5:19200,N,8,1,H", "127.0.0.2:23",
                                                    "COM3:19200,N,8,1,H"}));
    EXPECT_EQ(Walk(kSerial),
              (std::vector<std::string>{"COM5:19200,N,8,1,H", "COM3:19200,N,8,1,H"}));
    EXPECT_EQ(Walk(kTcp), std::vector<std::string>{"127.0.0.2:23"});
    // No USB record: a null connection and success.
    EXPECT_TRUE(Walk(kUsb).empty());
    EXPECT_EQ(Count(kAny), 3);
    EXPECT_EQ(Count(kSerial), 2);
    EXPECT_EQ(Count(kUsb), 0);
}

TEST_F(LocatorObjectTest, ASnapshotKeepsARemovedConnectionUntilTheNextLock) {
    AddSerial(3);
    AddTcp("127.0.0.2");
    TakeLock();
    ComPtr<ITANDUConnection> held;
    // Kept across the removal and the second Lock, to see what an object from an older snapshot
    // still answers.
    ASSERT_EQ(object_->get_GetFirstConnection(kTcp, &held), S_OK);

    ASSERT_TRUE(locator_->RemoveIPConnection(0x0100007F));
    // The live list is down to one record while the walk on the next line still finds two.
    EXPECT_EQ(locator_->GetCount(), 1u);
    EXPECT_EQ(Walk(kAny), (std::vector<std::string>{"127.0.0.2:23", "COM3:19200,N,8,1,H"}));

    TakeLock();
    EXPECT_EQ(Walk(kAny), std::vector<std::string>{"COM3:19200,N,8,1,H"});
    // A connection object handed out before keeps showing its record.
    EXPECT_EQ(StringOf(held.get()), "127.0.0.2:23");
    // ...but it is no longer in the snapshot, so there is nothing after it.
    ComPtr<ITANDUConnection> next;
    // The held object does show a record, but the new snapshot lacks it, so the answer is success
    // with a null connection. S_FALSE is the answer for a connection that shows no record at all.
    EXPECT_EQ(object_->get_GetNextConnection(kAny, held.get(), &next), S_OK);
    EXPECT_FALSE(next);
}

TEST_F(LocatorObjectTest, ConnectionObjectsShowTheirRecord) {
    AddTcp("127.0.0.2");
    // The record is named by its full connection string, ":23" included, and not by the bare
    // address.
    locator_->MarkInUse("127.0.0.2:23");
    TakeLock();
    ComPtr<ITANDUConnection> connection;
    ASSERT_EQ(object_->get_GetFirstConnection(kAny, &connection), S_OK);
    TANDUServeLib::EVTConnectionType type{};
    EXPECT_EQ(connection->get_ConnectionType(&type), S_OK);
    EXPECT_EQ(type, kTcp);
    TANDUServeLib::eObjectType typeId{};
    EXPECT_EQ(connection->get_TypeID(&typeId), S_OK);
    EXPECT_EQ(typeId, TANDUServeLib::ID_TANDUQ47);
    std::uint32_t port = 0;
    EXPECT_EQ(connection->get_Port(&port), S_OK);
    // For this TCP record the port is the 32-bit number it was added with, not the 23 in its
    // connection string.
    EXPECT_EQ(port, 0x0100007Fu);
    platform::UString text;
    EXPECT_EQ(connection->get_Name(&text), S_OK);
    EXPECT_EQ(platform::utf16ToUtf8(text), "Room");
    EXPECT_EQ(connection->get_UID(&text), S_OK);
    EXPECT_EQ(platform::utf16ToUtf8(text), "00C0FFEE");
    com::VariantBool inUse{};
    EXPECT_EQ(connection->get_InUse(&inUse), S_OK);
    EXPECT_EQ(inUse.raw, 1);
    std::int16_t flags = 0;
    EXPECT_EQ(connection->get_UnitFlags(&flags), S_OK);
    EXPECT_EQ(flags, 3);

    // Codes 19 to 21 have a model of their own; 18, just below them, and 0 come out as
    // ID_TANDUNone.
    const std::pair<std::uint32_t, TANDUServeLib::eObjectType> types[] = {
        {19, TANDUServeLib::ID_TANDUQ47},
        {20, TANDUServeLib::ID_TANDUQ45},
        {21, TANDUServeLib::ID_TANDUNimbra},
        {18, TANDUServeLib::ID_TANDUNone},
        {0, TANDUServeLib::ID_TANDUNone}};
    for (const auto& [device, object] : types)
        EXPECT_EQ(CCOMTANDUConnection::TypeOfDevice(device), object) << device;
}

// A connection of another class, as a client could make and hand in.
class ForeignConnection : public com::ObjectRoot, public TANDUServeLib::ITANDUConnectionNotImpl {
  public:
    using Interfaces = com::InterfaceList<ITANDUConnection>;
};

TEST_F(LocatorObjectTest, WithoutARecordOrALocatorMembersAnswerSFalseAndSetNothing) {
    // Made directly and not through the locator, so it has no record to show.
    ComPtr<com::ComObject<CCOMTANDUConnection>> bare;
    ASSERT_EQ(com::ComObject<CCOMTANDUConnection>::create(&bare), S_OK);
    // The output variables start with values that a successful call would be expected to replace,
    // so one that is written to in spite of S_FALSE shows up.
    auto type = static_cast<TANDUServeLib::EVTConnectionType>(99);
    EXPECT_EQ(bare->get_ConnectionType(&type), S_FALSE);
    EXPECT_EQ(type, 99);
    platform::UString text = u"kept";
    EXPECT_EQ(bare->get_ConnectionString(&text), S_FALSE);
    EXPECT_EQ(bare->get_Name(&text), S_FALSE);
    EXPECT_EQ(bare->get_UID(&text), S_FALSE);
    EXPECT_EQ(text, u"kept");
    auto typeId = static_cast<TANDUServeLib::eObjectType>(99);
    EXPECT_EQ(bare->get_TypeID(&typeId), S_FALSE);
    std::uint32_t port = 99;
    EXPECT_EQ(bare->get_Port(&port), S_FALSE);
    com::VariantBool inUse{99};
    EXPECT_EQ(bare->get_InUse(&inUse), S_FALSE);
    std::int16_t flags = 99;
    EXPECT_EQ(bare->get_UnitFlags(&flags), S_FALSE);
    // Checks four outputs at once: the sum is 396 while they all still hold 99, and a single
    // overwritten one would change it.
    EXPECT_EQ(typeId + port + inUse.raw + flags, 4 * 99);

    // A previous connection that shows no record, is not one of ours, or none at all.
    AddSerial(3);
    TakeLock();
    ComPtr<ITANDUConnection> next;
    // Success with a null connection would look like the end of a walk; S_FALSE tells the client
    // that its previous connection was unusable.
    EXPECT_EQ(object_->get_GetNextConnection(kAny, bare.get(), &next), S_FALSE);
    ComPtr<com::ComObject<ForeignConnection>> foreign;
    ASSERT_EQ(com::ComObject<ForeignConnection>::create(&foreign), S_OK);
    EXPECT_EQ(object_->get_GetNextConnection(kAny, foreign.get(), &next), S_FALSE);
    EXPECT_EQ(object_->get_GetNextConnection(kAny, nullptr, &next), S_FALSE);
    EXPECT_FALSE(next);

    // A server without a locator.
    CTANDULocator::Install(nullptr);
    std::int16_t count = -1;
    EXPECT_EQ(object_->get_Count(kAny, &count), S_FALSE);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(object_->get_GetFirstConnection(kAny, &next), S_FALSE);
    EXPECT_EQ(object_->put_Lock(com::VARIANT_TRUE), S_FALSE);
    EXPECT_EQ(object_->AsyncRefresh(), S_FALSE);
    EXPECT_EQ(object_->put_LocatorBusses(1), S_FALSE);
    // The fixture's locator goes back in, and its bus setting is still 7, so the attempt to set 1
    // without a locator did not reach it.
    CTANDULocator::Install(locator_.get());
    EXPECT_EQ(locator_->GetBusses(), 7);
}

TEST_F(LocatorObjectTest, ALockThatCannotBeTakenEmptiesTheSnapshot) {
    AddSerial(3);
    // Fills the snapshot first; otherwise the count of 0 after the failed lock would prove
    // nothing.
    TakeLock();
    // With a clock moved by hand, the wait for the lock runs out without the test spending real
    // seconds on it.
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    // Another client holds the list.
    std::promise<void> release;
    std::promise<void> holding;
    // The list is held on a thread of its own, so put_Lock has to compete with another owner.
    // `holding` reports that the lock is taken and `release` lets it go.
    std::thread holder([&] {
        ASSERT_TRUE(locator_->Lock());
        holding.set_value();
        release.get_future().wait();
        locator_->Unlock();
    });
    holding.get_future().wait();
    com::VariantBool locked{};
    // get_Lock tells whether the list is held by anyone: this object does not hold it here and
    // still answers 1.
    EXPECT_EQ(object_->get_Lock(&locked), S_OK);
    EXPECT_EQ(locked.raw, 1);

    // The error text is read on the thread that made the call, because COM keeps error information
    // per thread.
    auto put = std::async(std::launch::async, [&] {
        const HRESULT hr = object_->put_Lock(com::VARIANT_TRUE);
        return std::make_pair(hr, ErrorText());
    });
    // Time may move only once put_Lock is waiting on the clock. Moved earlier, the 5000 ms could
    // pass before the wait began and put_Lock would go on waiting.
    ASSERT_TRUE(clock.awaitWaiters(1));
    clock.advance(5000ms);
    const auto [hr, text] = put.get();
    EXPECT_EQ(static_cast<std::uint32_t>(hr), 0x80040007u);
    EXPECT_EQ(text, "Lock Failed");
    // The earlier snapshot is gone too, so a client that ignores the failure walks an empty list
    // and not an outdated one.
    EXPECT_EQ(Count(kAny), 0);
    // Lock false does nothing and succeeds.
    EXPECT_EQ(object_->put_Lock(com::VARIANT_FALSE), S_OK);
    // Put_Lock(false) above did not end the other owner's hold; the list becomes free here, and
    // get_Lock then answers 0.
    release.set_value();
    holder.join();
    EXPECT_EQ(object_->get_Lock(&locked), S_OK);
    EXPECT_EQ(locked.raw, 0);
}

TEST_F(LocatorObjectTest, BussesActiveAndRefreshReachTheLocator) {
    std::int16_t busses = 0;
    // 9 is answered with S_OK, yet the setting reads 7 afterwards. A client that needs to know
    // what is in force has to read the value back.
    EXPECT_EQ(object_->put_LocatorBusses(9), S_OK);
    EXPECT_EQ(object_->get_LocatorBusses(&busses), S_OK);
    EXPECT_EQ(busses, 7);
    EXPECT_EQ(object_->put_LocatorBusses(-1), S_OK);
    EXPECT_EQ(object_->put_LocatorBusses(kLocatorBusSerial), S_OK);
    EXPECT_EQ(object_->get_LocatorBusses(&busses), S_OK);
    EXPECT_EQ(busses, 1);

    com::VariantBool active{};
    EXPECT_EQ(object_->put_Active(com::VARIANT_FALSE), S_OK);
    EXPECT_EQ(object_->get_Active(&active), S_OK);
    EXPECT_EQ(active.raw, 0);
    EXPECT_FALSE(locator_->IsActive());
    // A value other than 0 or the usual -1 also switches the hunters on, and it reads back as 1
    // and not as 5.
    EXPECT_EQ(object_->put_Active(com::VariantBool{5}), S_OK);
    EXPECT_EQ(object_->get_Active(&active), S_OK);
    EXPECT_EQ(active.raw, 1);
    EXPECT_EQ(object_->AsyncRefresh(), S_OK);
}

// A locator whose network hunter takes every address into its hunt list.
class HuntingLocator : public CTANDULocator {
  public:
    std::vector<std::pair<std::string, bool>> hunted;

    // This text becomes the error description when the hunt below answers false.
    std::string NetworkHuntRefusal() const override { return "The list is busy."; }

  protected:
    bool HuntNetworkAddress(const std::string& address, bool report) override {
        // The address is noted before the answer is chosen, so a refused one is in the list as
        // well.
        hunted.emplace_back(address, report);
        return address != "busy";
    }
};

// A refused search is OLE_E_ADVF with a text the user can read.
TEST_F(LocatorObjectTest, AsyncFindNetworkUnitHandsTheAddressToTheHunter) {
    // Without a network hunter.
    EXPECT_EQ(static_cast<std::uint32_t>(object_->AsyncFindNetworkUnit(u"127.0.0.9")), 0x80040001u);
    const auto missing = com::takeErrorInfo();
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->description,
              u"The network is not searched: this server's network hunter is off.");

    // Installed by address while it lives on this stack frame, so the fixture's locator has to be
    // back before the function ends.
    HuntingLocator hunting;
    CTANDULocator::Install(&hunting);
    EXPECT_EQ(object_->AsyncFindNetworkUnit(u"127.0.0.9"), S_OK);
    EXPECT_EQ(static_cast<std::uint32_t>(object_->AsyncFindNetworkUnit(u"busy")), 0x80040001u);
    const auto busy = com::takeErrorInfo();
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->description, u"The list is busy.");
    // 200 characters are cut to the 127 of kAddressChars, and the shortened address is still
    // handed on with S_OK.
    const platform::UString longName(200, u'a');
    EXPECT_EQ(object_->AsyncFindNetworkUnit(longName), S_OK);
    CTANDULocator::Install(locator_.get());
    // Three entries, as the refused "busy" was noted too; this puts the long address at index 2.
    ASSERT_EQ(hunting.hunted.size(), 3u);
    // The second value is the `report` argument, which the service object passes as true.
    EXPECT_EQ(hunting.hunted[0], std::make_pair(std::string("127.0.0.9"), true));
    EXPECT_EQ(hunting.hunted[2].first, std::string(127, 'a'));
}

// A blank address is refused as such before any hunter sees it, not as a busy list.
TEST_F(LocatorObjectTest, AsyncFindNetworkUnitRefusesABlankAddressAsSuch) {
    HuntingLocator hunting;
    CTANDULocator::Install(&hunting);
    // An empty text and one of spaces alone get the same refusal.
    for (const platform::UString& address : {platform::UString(), platform::UString(u"   ")}) {
        EXPECT_EQ(static_cast<std::uint32_t>(object_->AsyncFindNetworkUnit(address)), 0x80040001u);
        const auto refused = com::takeErrorInfo();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->description,
                  u"No address was given: enter the unit's IP address or host name to search for.");
    }
    CTANDULocator::Install(locator_.get());
    // The hunter notes what it is given before it answers, so an empty list shows that it was not
    // called.
    EXPECT_TRUE(hunting.hunted.empty());
}

class DocumentProbeTest : public LocatorObjectTest {
  protected:
    // Gives back the full path, while `name` is taken relative to the test's folder.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // A header for the given kind with eight more bytes behind it. Kinds 1, 2 and 3 stand for Q45,
    // Q47 and Nimbra; 4 is used below as one that is not recognised.
    static std::vector<std::uint8_t> Document(std::uint8_t kind) {
        const auto header = CConfigDocument::MakeHeader(kind);
        std::vector<std::uint8_t> bytes(header.begin(), header.end());
        // A payload the probe never reads.
        bytes.insert(bytes.end(), {0x88, 0xFF, 0x88, 0xFF, 0, 0, 0, 0});
        return bytes;
    }
};

TEST_F(DocumentProbeTest, TellsTheUnitModelOfADocumentFromItsHeader) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        HRESULT result;
        TANDUServeLib::eObjectType type;
        std::string text;
    };
    const std::string unknown = "Did not recognize any unit.";
    const auto kUnknownUnit = static_cast<HRESULT>(0x80040001u);
    auto badMagic = Document(2);
    // One flipped bit in the first byte is the sole difference from the accepted Q47 document.
    badMagic[0] ^= 1;
    // Kept in a variable because the shortened cases need begin() and end positions from one and
    // the same vector.
    const auto q47 = Document(2);
    // The shortened cases lie on both sides of the header's length: 9 bytes are refused as an
    // unknown unit, 10 are accepted. A file that opens but is not recognised is told from one that
    // fails to open by its text, since both carry code 1.
    const std::vector<Case> cases = {
        {"q45.doc", Document(1), S_OK, TANDUServeLib::ID_TANDUQ45, ""},
        {"q47.doc", Document(2), S_OK, TANDUServeLib::ID_TANDUQ47, ""},
        {"nimbra.doc", Document(3), S_OK, TANDUServeLib::ID_TANDUNimbra, ""},
        // A name beyond ASCII names the file the system holds under it.
        {"caf\xC3\xA9.doc", Document(2), S_OK, TANDUServeLib::ID_TANDUQ47, ""},
        {"kind4.doc", Document(4), kUnknownUnit, {}, unknown},
        {"empty.doc", {}, kUnknownUnit, {}, unknown},
        {"short.doc",
         std::vector<std::uint8_t>(q47.begin(), q47.begin() + 9),
         kUnknownUnit,
         {},
         unknown},
        {"badmagic.doc", badMagic, kUnknownUnit, {}, unknown},
        // The 10 header bytes alone are enough.
        {"header.doc", std::vector<std::uint8_t>(q47.begin(), q47.begin() + 10), S_OK,
         TANDUServeLib::ID_TANDUQ47, ""},
    };
    for (const Case& c : cases) {
        const std::string path = Write(c.name, c.bytes);
        auto type = TANDUServeLib::ID_TANDUNone;
        const HRESULT hr = object_->get_GetUnitTypeByDocument(platform::utf8ToUtf16(path), &type);
        EXPECT_EQ(hr, c.result) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(ErrorText(), c.text.empty() ? "<none>" : c.text) << c.name;
    }

    auto type = TANDUServeLib::ID_TANDUNone;
    // No name at all is refused with code 2; the names below, which can be tried but not read, get
    // code 1.
    EXPECT_EQ(static_cast<std::uint32_t>(object_->get_GetUnitTypeByDocument(u"", &type)),
              0x80040002u);
    EXPECT_EQ(ErrorText(), "No document name was specified to load.");
    // The second path is the test folder itself: a directory is answered like a missing file.
    for (const auto& missing : {folder_ / "missing.doc", folder_}) {
        EXPECT_EQ(static_cast<std::uint32_t>(object_->get_GetUnitTypeByDocument(
                      platform::utf8ToUtf16(missing.string()), &type)),
                  0x80040001u);
        EXPECT_EQ(ErrorText(), "Failed to open file for reading.");
    }
}

// The probe reads the file the path names, whole and in any script; a name no file
// can have is refused, naming it.
TEST_F(DocumentProbeTest, ReadsTheDocumentOfAnyNameAndRefusesANameNoFileCanHave) {
    std::filesystem::path folder = folder_ / "\xD7\x97\xD7\x93\xD7\xA8\xD7\x99\xD7\x9D";  // Hebrew
    std::filesystem::create_directory(folder);
    // Grows the path by 61 characters a level, so its total length passes 300 while each name
    // stays short enough for the file system.
    while (folder.string().size() < 300) {
        folder /= std::string(60, 'k');
        std::filesystem::create_directory(folder);
    }
    // Write puts its name behind folder_, so the deep path is first made relative to that folder.
    const std::string name =
        (folder / "\xE4\xBC\x9A\xE8\xAE\xAE.q47").lexically_relative(folder_).string();
    const std::string path = Write(name, Document(2));
    ASSERT_GT(path.size(), 300u);
    auto type = TANDUServeLib::ID_TANDUNone;
    EXPECT_EQ(object_->get_GetUnitTypeByDocument(platform::utf8ToUtf16(path), &type), S_OK)
        << ErrorText();
    EXPECT_EQ(type, TANDUServeLib::ID_TANDUQ47);

    // 260 bytes in one name, above the usual limit of 255. The error text has to contain the whole
    // name, so a shortened one would fail the search below.
    const std::string tooLong = std::string(256, 'n') + ".q47";
    EXPECT_EQ(static_cast<std::uint32_t>(object_->get_GetUnitTypeByDocument(
                  platform::utf8ToUtf16((folder_ / tooLong).string()), &type)),
              0x80040002u);
    EXPECT_NE(ErrorText().find(tooLong), std::string::npos);
}

TEST_F(DocumentProbeTest, WhatIsNoDocumentIsRefusedWithoutWaitingForIt) {
    // A pipe no one writes to, and one whose writer never sends: neither may hold the
    // caller's thread.
    const std::string fifo = (folder_ / "pipe.doc").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // In the first pass nobody has the pipe open, where a plain blocking open for reading would
    // wait for a writer.
    for (const bool writer : {false, true}) {
        SCOPED_TRACE(writer);
        // In the second pass this descriptor counts as a writer that sends nothing, so a blocking
        // read would get neither data nor an end of file. O_RDWR lets the open succeed on Linux
        // without another party at the pipe.
        const int held = writer ? ::open(fifo.c_str(), O_RDWR | O_NONBLOCK) : -1;
        // Runs on a thread of its own, so the test can stop waiting after five seconds and report
        // the failure.
        auto probe = std::async(std::launch::async, [&] {
            auto type = TANDUServeLib::ID_TANDUNone;
            const HRESULT hr =
                object_->get_GetUnitTypeByDocument(platform::utf8ToUtf16(fifo), &type);
            return std::make_pair(hr, ErrorText());
        });
        // A future from std::async waits for its thread when it is destroyed. A stuck probe
        // therefore has to be released here, or the test would hang where it should fail.
        if (probe.wait_for(5s) != std::future_status::ready) {
            // Let the stuck call go before failing.
            const int unblock = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            // Ten bytes are a whole header's length, enough to satisfy a read that is waiting for
            // one.
            const char bytes[10] = {};
            EXPECT_EQ(::write(unblock, bytes, sizeof bytes), 10);
            probe.wait();
            ::close(unblock);
            ADD_FAILURE() << "the probe waited for the pipe";
        } else {
            const auto [hr, text] = probe.get();
            EXPECT_EQ(static_cast<std::uint32_t>(hr), 0x80040001u);
            // The text is the one for an unknown unit, not the one for a file that fails to open.
            EXPECT_EQ(text, "Did not recognize any unit.");
        }
        // The first pass opened nothing and has -1 here.
        if (held >= 0) ::close(held);
    }
}

}  // namespace
}  // namespace service_tests
