// The unit's name as clients put it: upper case, sent to the unit as its own addressed
// LABEL, a reboot suggested and the locator's listing relabelled; a name the unit cannot
// hold is refused and leaves nothing behind, not even in the next whole record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/core/locator/TANDULocator.h"
#include "server/core/tests/HunterTestSupport.h"
#include "server/units/TANDUNimbra.h"
#include "server/units/TANDUQ45.h"
#include "server/units/TANDUQ47.h"
#include "server/units/tests/UnitFixture.h"

namespace {

using namespace TANDUServeLib;
using platform::UString;
using platform::com::HRESULT;
using platform::com::S_OK;

constexpr HRESULT kNameRefused = HRESULT(0x80040002);
constexpr const char* kListedAddress = "10.0.0.5:23";

template <class U>
class UnitNameTest : public UnitFixture<U> {
  protected:
    using Record = std::remove_cvref_t<decltype(std::declval<U&>().Settings())>;

    void SetUp() override {
        UnitFixture<U>::SetUp();
        this->ClearSent();
    }
    void TearDown() override {
        if (hunters_) {
            CTANDULocator::Install(nullptr);
            hunters_.reset();
        }
        UnitFixture<U>::TearDown();
    }

    // A locator that lists one network unit at kListedAddress, labelled "OLD".
    void ListUnit() {
        hunters_.emplace();
        CTANDULocator& locator = hunters_->start();
        CTANDULocator::Install(&locator);
        ASSERT_TRUE(locator.AddConnection(kListedAddress, kConnTcp, 0x0500000A, 20, "OLD",
                                          "00C0FFEE", "", 0));
    }
    std::string ListedLabel() {
        const auto listed = hunters_->locator->GetConnections();
        return listed.size() == 1 ? listed[0].GetLabel() : "<not one listing>";
    }
    std::string Name() {
        UString name;
        EXPECT_EQ(this->unit_->get_Name(&name), S_OK);
        return platform::encodeCp1252(name);
    }
    bool RebootSuggested() {
        platform::com::VariantBool reboot{};
        EXPECT_EQ(this->unit_->get_SuggestReboot(&reboot), S_OK);
        return reboot.isTrue();
    }
    // The name's bytes in the whole record the unit is sent next.
    std::vector<std::uint8_t> NameInNextWholeRecord() {
        this->ClearSent();
        this->unit_->SendProperty(PRP_ALL);
        const Record record = this->SentRecord(&U::SwapRecord);
        const auto* at = reinterpret_cast<const std::uint8_t*>(record.name);
        return {at, at + sizeof record.name};
    }
    static std::vector<std::uint8_t> NameBytes(const std::string& text) {
        std::vector<std::uint8_t> bytes(sizeof(Record{}.name), 0);
        std::memcpy(bytes.data(), text.data(), text.size());
        return bytes;
    }

    std::optional<hunter_test::HunterFixture> hunters_;
};

using NamedModels = ::testing::Types<CCOMTANDUQ47, CCOMTANDUQ45, CCOMTANDUNimbra>;
TYPED_TEST_SUITE(UnitNameTest, NamedModels);

// The name goes to the unit as LABEL addressed to the unit itself (channel 0, group 9),
// its text from argument 1 on in 16 bytes; the unit is asked to reboot and the listed
// unit takes the new name. The same name again changes and sends nothing.
TYPED_TEST(UnitNameTest, ANameIsSentUpperCaseAsTheUnitsOwnLabel) {
    this->ListUnit();
    ASSERT_EQ(this->unit_->put_ConnectionString(platform::decodeCp1252(kListedAddress)), S_OK);
    this->engine_->comm = true;
    ASSERT_EQ(this->unit_->put_Name(u"Room-2b"), S_OK);
    EXPECT_EQ(this->Name(), "ROOM-2B");
    EXPECT_TRUE(this->unit_->IsDirty());
    {
        std::lock_guard lock(this->engine_->mutex);
        ASSERT_EQ(this->engine_->sent.size(), 1u);
        const auto& sent = this->engine_->sent[0];
        EXPECT_EQ(sent.priority, 2);
        std::vector<std::uint8_t> wire(sent.packet->GetWireSize());
        ASSERT_TRUE(sent.packet->Serialize(wire.data(), wire.size()));
        kdp::CKDPBinPacket parsed;
        EXPECT_TRUE(parsed.Parse(wire.data(), wire.size(), true));
        // The frame: @, sequence 0, flags, the model's device type, id 0, LABEL (8), 9 words,
        // the checksum (left out here); the address word (channel 0, group 9, value 0), then
        // "ROOM-2B" in 16 bytes, then four words unused.
        wire[10] = wire[11] = 0;
        const std::vector<std::uint8_t> expected = {0x40, 0x00, 0x00, 0x20, this->DeviceType(),
                                                    0x00, 0x00, 0x08, 0x00, 0x09,
                                                    0x00, 0x00, 0x00, 0x09, 0x00,
                                                    0x00, 'R',  'O',  'O',  'M',
                                                    '-',  '2',  'B',  0x00, 0x00,
                                                    0x00, 0x00, 0x00, 0x00, 0x00,
                                                    0x00, 0x00, 0x00, 0x00, 0x00,
                                                    0x00, 0x00, 0x00, 0x00, 0x00,
                                                    0x00, 0x00, 0x00, 0x00, 0x00,
                                                    0x00, 0x00, 0x00};
        EXPECT_EQ(wire, expected);
    }
    EXPECT_TRUE(this->RebootSuggested());
    EXPECT_EQ(this->ListedLabel(), "ROOM-2B");

    this->ClearSent();
    ASSERT_EQ(this->unit_->put_Name(u"room-2B"), S_OK);
    EXPECT_FALSE(this->RebootSuggested());
    std::lock_guard lock(this->engine_->mutex);
    EXPECT_TRUE(this->engine_->sent.empty());
}

// A unit object without its link (a document opened offline) names no listed unit,
// whatever connection string it carries; its name is still put and held.
TYPED_TEST(UnitNameTest, AnOfflineUnitDoesNotRelabelTheListedUnit) {
    this->ListUnit();
    ASSERT_EQ(this->unit_->put_ConnectionString(platform::decodeCp1252(kListedAddress)), S_OK);
    ASSERT_EQ(this->unit_->put_Name(u"Annex"), S_OK);
    EXPECT_EQ(this->Name(), "ANNEX");
    EXPECT_EQ(this->ListedLabel(), "OLD");
}

// A name the unit cannot hold is refused with code 2, and nothing of it is kept: not
// stored, not sent, the unit not dirty, no reboot asked, and the next whole record
// carries the name held before, byte for byte.
TYPED_TEST(UnitNameTest, ANameTheUnitCannotHoldIsRefusedAndLeavesNothing) {
    struct Case {
        const char* what;
        UString put;
        const char* refusal;
    };
    const Case cases[] = {
        {"a zero inside", UString(u"AB") + UString(1, u'\0') + UString(u"CD"),
         "Invalid character(s)."},
        {"a zero at the end", UString(u"LOBBY") + UString(1, u'\0'), "Invalid character(s)."},
        {"a character the code page lacks", u"ΑΙΘΟΥΣΑ", "Invalid character(s)."},
        {"a digit first", u"2ROOM", "Invalid character(s)."},
        {"a blank", u"ROOM 2", "Invalid character(s)."},
        {"empty", u"", "Invalid character(s)."},
        {"16 characters", UString(16, u'A'), "Invalid character(s)."},
        {"17 characters", UString(17, u'A'), "Too many characters."},
    };
    const std::string before = this->Name();
    this->engine_->comm = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(this->unit_->put_Name(c.put), kNameRefused);
        EXPECT_EQ(LastErrorText(), c.refusal);
        EXPECT_EQ(this->Name(), before);
        EXPECT_FALSE(this->unit_->IsDirty());
        EXPECT_FALSE(this->RebootSuggested());
        {
            std::lock_guard lock(this->engine_->mutex);
            EXPECT_TRUE(this->engine_->sent.empty());
        }
        EXPECT_EQ(this->NameInNextWholeRecord(), this->NameBytes(before));
        this->ClearSent();
    }
    // Fifteen characters is the longest name.
    ASSERT_EQ(this->unit_->put_Name(UString(15, u'z')), S_OK);
    EXPECT_EQ(this->NameInNextWholeRecord(), this->NameBytes(std::string(15, 'Z')));
}

}  // namespace
