/*
 * Saves a unit to a document, alters the unit's own record in the saved bytes and checks what a
 * fresh unit makes of the result. The saved bytes are copied for each case, edited through
 * EditRecord, written to the test's temporary folder and opened by a unit from FreshUnit, which
 * shares nothing with the fixture's unit. AfterRecord gives the edits their offset into the
 * record. The second test puts values straight through the members, so that the rule for documents
 * and the rule for puts are held side by side.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/Utf.h"
#include "server/model/ConfigDocument.h"
#include "server/units/TANDUNimbra.h"
#include "server/units/TANDUQ45.h"
#include "server/units/TANDUQ47.h"
#include "server/units/tests/UnitFixture.h"

namespace {

using namespace TANDUServeLib;
using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::S_OK;
using ByteVector = std::vector<std::uint8_t>;

// Reads four bytes, lowest first: 2C 01 00 00 gives 300. Nothing checks the range, so at + 3 must
// lie inside the vector.
std::uint32_t getU32(const ByteVector& bytes, std::size_t at) {
    // Each byte is widened to 32 unsigned bits before its shift; a plain byte would become a
    // signed int, and a high byte of 0x80 or more shifted by 24 would not fit it.
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Overwrites four bytes in place and does not grow the vector, so the caller makes room first.
void putU32(ByteVector& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Rewrites the data of the document record of one type, keeping the record's length
// and byte sum right, so the file passes every check of the collection itself.
void EditRecord(ByteVector& file, std::uint32_t type,
                const std::function<void(ByteVector& data)>& edit) {
    // The record count stands 4 bytes past the header, and the records follow it directly.
    std::size_t at = CConfigDocument::kHeaderBytes + 4;
    const std::uint32_t count = getU32(file, at);
    at += 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t recordType = getU32(file, at);
        // In a record the type comes first, the data length at 20, the data at 24 and a 4-byte sum
        // after the data. A record with 10 bytes of data therefore takes 24 + 10 + 4 = 38 bytes,
        // which is the step the loop makes over records of other types.
        const std::size_t lengthAt = at + 20;
        const std::uint32_t length = getU32(file, lengthAt);
        const std::size_t dataAt = lengthAt + 4;
        if (recordType != type) {
            at = dataAt + length + 4;
            continue;
        }
        ByteVector data(file.begin() + static_cast<std::ptrdiff_t>(dataAt),
                        file.begin() + static_cast<std::ptrdiff_t>(dataAt + length));
        // The edit works on a copy and may change its size; the length and sum are taken only
        // afterwards.
        edit(data);
        std::uint32_t sum = 0;
        for (std::uint8_t b : data) sum += b;
        // The later records are copied out before the resize below cuts them off, and start after
        // the old sum. They are put back unchanged behind the new data, wherever that now ends.
        ByteVector tail(file.begin() + static_cast<std::ptrdiff_t>(dataAt + length + 4),
                        file.end());
        file.resize(dataAt);
        putU32(file, lengthAt, static_cast<std::uint32_t>(data.size()));
        file.insert(file.end(), data.begin(), data.end());
        // Makes the four bytes that putU32 then fills with the sum.
        file.insert(file.end(), 4, 0);
        putU32(file, file.size() - 4, sum);
        file.insert(file.end(), tail.begin(), tail.end());
        return;
    }
    // FAIL returns from the function it stands in without a value, so this helper has to be void.
    FAIL() << "no record of type " << type;
}

template <class U>
class UnitDocumentTest : public UnitFixture<U> {
  protected:
    UnitDocumentTest() {
        // mkdtemp writes the folder's real name over the six X's, so this must be a writable array
        // and not a string literal. The name is copied into folder_ before the array goes out of
        // scope.
        char pattern[] = "/tmp/unit-documents-XXXXXX";
        folder_ = ::mkdtemp(pattern);
    }
    // The test framework destroys the fixture after TearDown, so the folder goes once the
    // fixture's unit has been released.
    ~UnitDocumentTest() override { std::filesystem::remove_all(folder_); }

    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    static ByteVector Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        // The empty braces make the end-of-stream iterator. Together with binary mode this reads
        // every byte as it stands, white space and line ends included.
        return ByteVector(std::istreambuf_iterator<char>(file), {});
    }
    static void Write(const std::string& path, const ByteVector& bytes) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // Makes a unit with its own fake engine and no sink, holding its starting values. It returns a
    // value, so it can use only EXPECT; the ASSERT macros need a void function.
    static ComPtr<ComObject<U>> FreshUnit() {
        ComPtr<ComObject<U>> unit;
        EXPECT_EQ(ComObject<U>::create(&unit,
                                       CTANDUUnitObj::EngineFactory{[](kdp::CKDPProtocolCallback*) {
                                           return std::unique_ptr<IUnitEngine>(new FakeUnitEngine);
                                       }}),
                  S_OK);
        return unit;
    }
    // Where the fields after the record stand in the unit's stream: the description
    // text (its length, then its characters) and the record come first.
    static std::size_t AfterRecord(const ByteVector& data) {
        // The length is two bytes, lowest first. For "Board room" it is 10, so the fields after
        // the record start at 2 + 10 + the size of the record.
        const std::size_t description = static_cast<std::size_t>(data[0] | data[1] << 8);
        return 2 + description + sizeof(decltype(std::declval<U&>().Settings()));
    }

    std::string folder_;
};

using DocumentModels = ::testing::Types<CCOMTANDUQ47, CCOMTANDUQ45, CCOMTANDUNimbra>;
TYPED_TEST_SUITE(UnitDocumentTest, DocumentModels);

// A document whose sums are right but whose unit record holds what the unit's members
// refuse, or ends part-way through its fields, is refused by name; the unit keeps its
// values and the blocks' records still load.
TYPED_TEST(UnitDocumentTest, AUnitRecordTheMembersWouldRefuseIsNotLoaded) {
    auto& unit = this->unit_;
    // These values all differ from those of a fresh unit (empty text, rate 100, CONN_NONE), so one
    // that slipped through a refused load would show. The gain belongs to a block and serves to
    // show that block records load all the same.
    ASSERT_EQ(unit->put_Description(u"Board room"), S_OK);
    ASSERT_EQ(unit->put_LastReportRate(250), S_OK);
    ASSERT_EQ(unit->put_ConnectionType(CONN_TCP), S_OK);
    ASSERT_EQ(unit->put_ConnectionString(u"10.0.0.5:23"), S_OK);
    ASSERT_EQ(unit->put_Gain(1, GRP_OUTPUT, -4.0f), S_OK);
    const std::string saved = this->Path("unit.doc");
    ASSERT_EQ(unit->SaveDocument(platform::utf8ToUtf16(saved), platform::com::VARIANT_TRUE), S_OK);
    const ByteVector original = this->Read(saved);
    // The unit's record is stored under its model's type id, which is how EditRecord tells it from
    // the blocks' records.
    const auto type = static_cast<std::uint32_t>(TypeParam::kTypeId);

    struct Case {
        const char* what;
        std::function<void(ByteVector&)> edit;
    };
    const Case cases[] = {
        {"report rate -5",
         [](ByteVector& data) {
             // FB FF, lowest byte first, is -5 in 16 bits. The next case sets the low byte alone:
             // the saved rate is 250, whose high byte is already 0, so the rate becomes 5.
             const std::size_t at = TestFixture::AfterRecord(data);
             data[at] = 0xFB;
             data[at + 1] = 0xFF;
         }},
        {"report rate 5",
         [](ByteVector& data) { data[TestFixture::AfterRecord(data)] = 5; }},
        {"connection type 77",
         [](ByteVector& data) {
             // The connection type follows the two bytes of the report rate.
             const std::size_t at = TestFixture::AfterRecord(data) + 2;
             data[at] = 77;
             data[at + 1] = 0;
         }},
        {"cut inside the report rate",
         [](ByteVector& data) { data.resize(TestFixture::AfterRecord(data) + 1); }},
        {"cut inside the record",
         [](ByteVector& data) { data.resize(TestFixture::AfterRecord(data) - 10); }},
    };
    for (const Case& c : cases) {
        ByteVector file = original;
        EditRecord(file, type, c.edit);
        const std::string path = this->Path("edited.doc");
        this->Write(path, file);

        auto opened = this->FreshUnit();
        // Differs from the string in the document, so the check below can tell a value that was
        // kept from one that was loaded.
        ASSERT_EQ(opened->put_ConnectionString(u"10.0.0.9:23"), S_OK);
        const auto before = opened->Settings();
        EXPECT_EQ(opened->OpenDocument(platform::utf8ToUtf16(path), platform::com::VARIANT_TRUE),
                  platform::com::makeErrorResult(1))
            << c.what;
        // Said in words a user reads, not by the class's name.
        EXPECT_EQ(LastErrorText(), "Invalid settings were not loaded: the unit's own settings")
            << c.what;
        // The unit keeps every value it held; the blocks' records are loaded.
        EXPECT_EQ(Bytes(opened->Settings()), Bytes(before)) << c.what;
        platform::UString text;
        ASSERT_EQ(opened->get_Description(&text), S_OK);
        EXPECT_EQ(text, u"") << c.what;
        std::int16_t rate = 0;
        ASSERT_EQ(opened->get_LastReportRate(&rate), S_OK);
        EXPECT_EQ(rate, 100) << c.what;
        EVTConnectionType connection{};
        ASSERT_EQ(opened->get_ConnectionType(&connection), S_OK);
        EXPECT_EQ(connection, CONN_NONE) << c.what;
        ASSERT_EQ(opened->get_ConnectionString(&text), S_OK);
        EXPECT_EQ(text, u"10.0.0.9:23") << c.what;
        float gain = 0;
        ASSERT_EQ(opened->get_Gain(1, GRP_OUTPUT, &gain), S_OK);
        EXPECT_FLOAT_EQ(gain, -4.0f) << c.what;
    }

    // The document as saved opens whole.
    auto opened = this->FreshUnit();
    // Opening the unedited file is the counterpart of the cases above: it shows that the edits
    // cause the refusals, not the way the file is saved or read.
    ASSERT_EQ(opened->OpenDocument(platform::utf8ToUtf16(saved), platform::com::VARIANT_TRUE),
              S_OK);
    std::int16_t rate = 0;
    ASSERT_EQ(opened->get_LastReportRate(&rate), S_OK);
    EXPECT_EQ(rate, 250);
}

// The members refuse what a document may not hold.
TYPED_TEST(UnitDocumentTest, TheMembersRefuseWhatTheRecordCheckRefuses) {
    auto& unit = this->unit_;
    // 2 and 5 lie between accepted values, so a plain range check from 0 to 12 would wrongly let
    // them through.
    for (int type : {2, 5, 77, -1}) {
        EXPECT_NE(unit->put_ConnectionType(static_cast<EVTConnectionType>(type)), S_OK) << type;
        EXPECT_EQ(LastErrorText(),
                  "Value must be CONN_NONE(0), CONN_TCP(1), CONN_SERIAL(3) or CONN_USB(12).");
    }
    for (EVTConnectionType type : {CONN_NONE, CONN_TCP, CONN_SERIAL, CONN_USB}) {
        EXPECT_EQ(unit->put_ConnectionType(type), S_OK) << type;
        platform::com::VariantBool valid{};
        ASSERT_EQ(unit->get_IsDataValid(&valid), S_OK);
        EXPECT_TRUE(valid.isTrue()) << type;
    }
    // The rates sit at the edges of what is accepted: 2 and 9 fall in the gap between 1 and 10,
    // and 10001 is one past the top. The loop below takes the accepted side of the same edges.
    for (std::int16_t rate : {std::int16_t{-5}, std::int16_t{2}, std::int16_t{9},
                              std::int16_t{10001}})
        EXPECT_NE(unit->put_LastReportRate(rate), S_OK) << rate;
    for (std::int16_t rate : {std::int16_t{0}, std::int16_t{1}, std::int16_t{10},
                              std::int16_t{10000}})
        EXPECT_EQ(unit->put_LastReportRate(rate), S_OK) << rate;
}

}  // namespace
