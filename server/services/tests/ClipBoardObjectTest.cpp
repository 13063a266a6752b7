/*
 * Tests the clipboard service object over a block store that belongs to the test: looking for a
 * type, saving to disk, the refusals and the events. The store is installed before the object is
 * made, and the former store comes back after the object is released. Blocks are put straight into
 * the store, so the object under test sees them without having raised an event itself. The last
 * test adds a locator object and raises events through the registry of live objects.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/com/Module.h"
#include "server/core/service/FireEvent.h"
#include "server/core/service/InvokeThreadColl.h"
#include "server/core/service/ServerProcess.h"
#include "server/model/ObjectClipboard.h"
#include "server/services/COMTANDUClipBoard.h"
#include "server/services/COMTANDULocator.h"
#include "server/services/LiveServiceObjects.h"
#include "server/services/tests/ServiceFixture.h"

namespace service_tests {
namespace {

using com::ComPtr;
using com::S_OK;

class ClipBoardObjectTest : public LocatorFixture {
  protected:
    void SetUp() override {
        LocatorFixture::SetUp();
        // Install hands back the store that was in place, which TearDown needs to restore it.
        previous_ = ObjectClipboard::Install(store_);
        ASSERT_EQ(com::CachedObject<CCOMTANDUClipBoard>::create(&object_), S_OK);
    }
    void TearDown() override {
        // The object is released while the test's store is still installed, and the base fixture
        // goes last.
        object_.reset();
        ObjectClipboard::Install(previous_);
        LocatorFixture::TearDown();
    }

    // What a copy of a block leaves in the store.
    void Copy(std::uint32_t type, std::uint32_t key0, std::vector<std::uint8_t> data) {
        store_->AddHead(CMemObj(std::move(data), type, key0, 1, 0, 0));
        store_->IsLoaded(1);
    }
    bool CanPaste(TANDUServeLib::eObjectType type) {
        com::VariantBool value{};
        EXPECT_EQ(object_->get_CanPaste(type, &value), S_OK);
        // True has to arrive as a raw 1; the customary COM true, -1, would count as false here.
        return value.raw == 1;
    }

    std::shared_ptr<CMemObjCollection> store_ = std::make_shared<CMemObjCollection>();
    std::shared_ptr<CMemObjCollection> previous_;
    ComPtr<com::CachedObject<CCOMTANDUClipBoard>> object_;
};

TEST_F(ClipBoardObjectTest, CanPasteLooksForTheTypeAtAnyAddressAndClearEmpties) {
    const auto events = Advise(object_.get(), TANDUServeLib::DIID_ITANDUClipBoardEvents);
    EXPECT_FALSE(CanPaste(TANDUServeLib::ID_TANDUMIC));
    // The block has key 7, but the query below names just a type, so the key plays no part in the
    // match.
    Copy(TANDUServeLib::ID_TANDUMIC, 7, {1, 2, 3});
    EXPECT_TRUE(CanPaste(TANDUServeLib::ID_TANDUMIC));
    EXPECT_FALSE(CanPaste(TANDUServeLib::ID_TANDUFilter));

    EXPECT_EQ(object_->Clear(), S_OK);
    EXPECT_EQ(store_->GetCount(), 0u);
    EXPECT_FALSE(CanPaste(TANDUServeLib::ID_TANDUMIC));
    // One call in all: neither the queries nor the copy into the store raised an event, so this
    // one comes from Clear.
    ASSERT_EQ(events->Calls().size(), 1u);
    EXPECT_EQ(events->Calls()[0].dispId, 1);
    EXPECT_TRUE(events->Calls()[0].args.empty());
}

TEST_F(ClipBoardObjectTest, SaveAsDocumentWritesExactlyTheStoresSerialisedForm) {
    Copy(TANDUServeLib::ID_TANDUMIC, 3, {1, 2, 3, 4});
    Copy(TANDUServeLib::ID_TANDUFilter, 4, {9});
    // The expected bytes come from the store's own Write, so the test compares the file with that
    // form and does not build the format a second time.
    std::vector<std::uint8_t> expected(store_->GetStreamSize());
    ASSERT_EQ(store_->Write(expected), expected.size());

    // A name beyond ASCII is the file the system holds under it.
    for (const char* name : {"clip.bin", "caf\xC3\xA9 \xE2\x82\xAC.bin"}) {
        const std::string path = (folder_ / name).string();
        // Without truncation the tail of this older text would stay behind the new bytes and the
        // comparison would fail.
        std::ofstream(path) << "an older and longer file than the clipboard's bytes, replaced whole";
        ASSERT_EQ(object_->SaveAsDocument(platform::utf8ToUtf16(path)), S_OK) << name;
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> again((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        EXPECT_EQ(again, expected) << name;
    }
    std::ifstream in((folder_ / "clip.bin").string(), std::ios::binary);
    const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
    // Magic, count, then the blocks: no document header in front.
    ASSERT_GE(written.size(), 8u);
    // Two blocks were copied, so the count after the four magic bytes is 2, lowest byte first.
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.begin() + 8),
              (std::vector<std::uint8_t>{0x88, 0xFF, 0x88, 0xFF, 2, 0, 0, 0}));
}

// The file is the one the whole path names, in any script; a name no file can have
// is refused, naming it, and nothing is written.
TEST_F(ClipBoardObjectTest, SaveAsDocumentTakesTheWholePathInAnyScript) {
    Copy(6, 1, {1, 2, 3});
    std::filesystem::path folder = folder_ / "\xD7\x97\xD7\x93\xD7\xA8";  // Hebrew
    std::filesystem::create_directory(folder);
    // Each level adds 61 characters, a separator and 60 letters. A single name stays well inside
    // the usual 255-byte limit while the whole path grows past 300, so a path buffer of 260
    // characters would not hold it.
    while (folder.string().size() < 300) {
        folder /= std::string(60, 'c');
        std::filesystem::create_directory(folder);
    }
    const std::filesystem::path path = folder / "\xCE\xBA\xCE\xBB\xCE\xB9\xCF\x80.bin";
    ASSERT_GT(path.string().size(), 300u);
    ASSERT_EQ(object_->SaveAsDocument(platform::utf8ToUtf16(path.string())), S_OK) << ErrorText();
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    // A single entry in the folder shows that no second file was left under a shortened or
    // differently converted name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);

    // 256 letters and ".bin" make 260 bytes, over the usual 255-byte limit for one name. The
    // refusal carries code 2, as for an empty name, and not the code 1 of a file that fails to
    // open.
    const std::string tooLong = std::string(256, 'n') + ".bin";
    EXPECT_EQ(static_cast<std::uint32_t>(
                  object_->SaveAsDocument(platform::utf8ToUtf16((folder_ / tooLong).string()))),
              0x80040002u);
    EXPECT_NE(ErrorText().find(tooLong), std::string::npos);
}

TEST_F(ClipBoardObjectTest, SaveAsDocumentRefusals) {
    EXPECT_EQ(static_cast<std::uint32_t>(object_->SaveAsDocument(u"")), 0x80040002u);
    EXPECT_EQ(ErrorText(), "No document name was specified to save as.");
    // The name itself is acceptable but its folder is missing, so this is a failed open with code
    // 1. The check after it shows that saving does not create the folder.
    const std::string unwritable = (folder_ / "no-such-folder" / "clip.bin").string();
    EXPECT_EQ(
        static_cast<std::uint32_t>(object_->SaveAsDocument(platform::utf8ToUtf16(unwritable))),
        0x80040001u);
    EXPECT_EQ(ErrorText(), "Failed to open file for writing");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "no-such-folder"));

    // With no store installed the save is refused before a file is created. The test need not put
    // the store back, since TearDown installs the former one in either case.
    ObjectClipboard::Install(nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(
                  object_->SaveAsDocument(platform::utf8ToUtf16((folder_ / "c.bin").string()))),
              0x80040001u);
    EXPECT_EQ(ErrorText(), "No clipboard object exists.");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "c.bin"));
    // Clear without a store still tells the clients.
    const auto events = Advise(object_.get(), TANDUServeLib::DIID_ITANDUClipBoardEvents);
    EXPECT_EQ(object_->Clear(), S_OK);
    EXPECT_EQ(events->Calls().size(), 1u);
}

// The server raises the service objects' events through the live objects: the
// clipboard's and ConnectionsChanged directly, AsyncFoundNetworkUnit through the pool.
TEST_F(ClipBoardObjectTest, TheLiveObjectsRaiseTheServersEvents) {
    ComPtr<com::CachedObject<CCOMTANDULocator>> locator;
    ASSERT_EQ(com::CachedObject<CCOMTANDULocator>::create(&locator), S_OK);
    // The clipboard object from SetUp and the locator made above are the two.
    EXPECT_EQ(ServerProcess::LiveServiceObjects(), 2);
    const auto clipEvents = Advise(object_.get(), TANDUServeLib::DIID_ITANDUClipBoardEvents);
    const auto locatorEvents = Advise(locator.get(), TANDUServeLib::DIID_ITANDULocatorEvents);
    // The pool has to be in place before the raise, because the found-unit event is delivered
    // through it.
    const auto pool = std::make_shared<CInvokeThreadColl>();
    const auto previousPool = installEventPool(pool);

    // Read after the objects and sinks are set up, so that a difference at the end can come just
    // from the raises.
    const std::int32_t locks = com::Module::instance().lockCount();
    LiveServiceObjects::FireClipboardChanged();
    EXPECT_EQ(clipEvents->Calls().size(), 1u);
    LiveServiceObjects::FireConnectionsChanged();
    LiveServiceObjects::FireAsyncFoundNetworkUnit("127.0.0.5:23", TANDUServeLib::ID_TANDUQ45);
    // The pooled event may arrive after its raise has returned, so the test waits for both calls.
    // ConnectionsChanged was delivered directly before the other was raised, which fixes the order
    // checked below.
    ASSERT_TRUE(locatorEvents->AwaitCalls(2));
    const auto calls = locatorEvents->Calls();
    EXPECT_EQ(calls[0].dispId, 1);
    EXPECT_EQ(calls[1].dispId, 2);
    ASSERT_EQ(calls[1].args.size(), 2u);
    EXPECT_EQ(calls[1].args[0].getIf<platform::UString>() != nullptr
                  ? platform::utf16ToUtf8(*calls[1].args[0].getIf<platform::UString>())
                  : "",
              "127.0.0.5:23");
    // Stops the test before the dereference if the argument holds another type.
    ASSERT_NE(calls[1].args[1].getIf<std::int32_t>(), nullptr);
    EXPECT_EQ(*calls[1].args[1].getIf<std::int32_t>(), TANDUServeLib::ID_TANDUQ45);
    // The references taken for the raise are given back, module lock and all.
    EXPECT_EQ(com::Module::instance().lockCount(), locks);

    // The former pool is put back first, so that the installed pool is not one that has been
    // destroyed.
    installEventPool(previousPool);
    pool->Destroy();
    // Gone objects are no longer reached.
    locator.reset();
    object_.reset();
    EXPECT_EQ(ServerProcess::LiveServiceObjects(), 0);
    LiveServiceObjects::FireClipboardChanged();
    LiveServiceObjects::FireConnectionsChanged();
    // Both sinks are still held by the test, so unchanged counts mean that the raises found no
    // object to call.
    EXPECT_EQ(clipEvents->Calls().size(), 1u);
    EXPECT_EQ(locatorEvents->Calls().size(), 2u);
}

}  // namespace
}  // namespace service_tests
