/*
 * Runs AHardwareDatabase on real XML files in a test folder and checks both its lists and the
 * bytes of the file. A test lays down a file with Write, calls an operation, then looks at
 * records(), allTypes(), myDeviceTypes() and Read(). Add, Update and Delete work on the file as it
 * is at that moment and renew the lists after a save, so several tests call them without
 * Enumerate. FailureOf and ResultOf turn an expected exception into a value to compare.
 * RefusedFileTest adds a common check for files that must not be loaded.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/HResult.h"
#include "updater/core/AHardwareDatabase.h"
#include "updater/core/AXmlException.h"
#include "updater/core/AXmlReadBackError.h"
#include "updater/core/AXmlReadOnlyError.h"
#include "updater/core/AXmlResultError.h"
#include "updater/core/tests/HardwareFileFixture.h"

namespace {

using updater::testing::ModelXml;
using updater::testing::Record;

// The header ends after the opening tag and its line feed, and the footer starts with the closing
// tag, so hardware types go between the two.
constexpr char kHeader[] = "<?xml version=\"1.0\"?>\n<HardwareList>\n";
constexpr char kFooter[] = "</HardwareList>\n";

// Flattens the tree to "type/maker/model" in list order. The first two parts come from the nodes
// above the model, not from the record's own fields, so a model hung under the wrong node shows.
std::vector<std::u16string> Names(const std::vector<AHardwareTypeNode>& types) {
    std::vector<std::u16string> names;
    for (const AHardwareTypeNode& type : types) {
        for (const AManufacturerNode& maker : type.manufacturers) {
            for (const AHardwareRecord& model : maker.models) {
                names.push_back(type.name + u"/" + maker.name + u"/" + model.model);
            }
        }
    }
    return names;
}

// The flat list has no nodes, so here the same form is built from the record's own type and
// manufacturer.
std::vector<std::u16string> Names(const std::vector<AHardwareRecord>& records) {
    std::vector<std::u16string> names;
    for (const AHardwareRecord& record : records) {
        names.push_back(record.type + u"/" + record.manufacturer + u"/" + record.model);
    }
    return names;
}

// Runs the operation and returns the kind of the AXmlException it throws, checking its text on the
// way. Exceptions of other types are not caught here and end the test.
template <typename Operation>
AXmlException::Kind FailureOf(Operation operation) {
    // The texts the pages show and log, by kind.
    static const char* const kTexts[] = {"AXmlException::loadError", "AXmlException::saveError",
                                         "AXmlException::modelExists",
                                         "AXmlException::modelNotFound"};
    try {
        operation();
    } catch (const AXmlException& error) {
        // The kind serves as index into kTexts, so the texts must stand in the order of the
        // enumeration's values.
        EXPECT_STREQ(error.what(), kTexts[error.kind()]);
        return error.kind();
    }
    // ADD_FAILURE records the failure but does not leave the function, so a value must still be
    // returned. A test that expects loadError fails all the same.
    ADD_FAILURE() << "no AXmlException";
    return AXmlException::loadError;
}

// The counterpart of FailureOf for errors that carry an HRESULT. S_OK is returned after a recorded
// failure, when nothing was thrown.
template <typename Operation>
platform::com::HRESULT ResultOf(Operation operation) {
    try {
        operation();
    } catch (const AXmlResultError& error) {
        return error.result();
    }
    ADD_FAILURE() << "no AXmlResultError";
    return platform::com::S_OK;
}

class AHardwareDatabaseTest : public updater::testing::HardwareFileTest {
  protected:
    // The base class is built before this member, so File() can already be called here. A new
    // fixture object is made for every test, and with it a new database with empty lists.
    AHardwareDatabase database_{File()};
};

// Sorting goes by the value of the UTF-16 unit, not by alphabet: Z is 0x5A and a is 0x61, so
// "Zeta" comes before "alpha". The file gives types, makers and models in another order, so the
// order cannot simply be that of the file.
TEST_F(AHardwareDatabaseTest, EnumerateSortsByCodeUnitAndLeavesOutWhatHasNoModels) {
    Write(std::string(kHeader) +
          "<HardwareType Name=\"alpha\">"
          "<Manufacturer Name=\"Maker\">" +
          ModelXml("b", {{"MyDevices", "true"}}) + ModelXml("a") +
          "</Manufacturer>"
          "<Manufacturer Name=\"Acme\">" +
          ModelXml("z") +
          "</Manufacturer>"
          "</HardwareType>"
          "<HardwareType Name=\"Zeta\">"
          "<Manufacturer Name=\"Solo\">" +
          ModelXml("only") +
          "</Manufacturer>"
          "<Manufacturer Name=\"Hollow\"/>"
          "</HardwareType>"
          "<HardwareType Name=\"Empty\"><Manufacturer Name=\"Nobody\"/></HardwareType>"
          "<HardwareType Name=\"Bare\"/>" +
          kFooter);
    database_.Enumerate();

    using Names16 = std::vector<std::u16string>;
    EXPECT_EQ(Names(database_.records()),
              (Names16{u"Zeta/Solo/only", u"alpha/Acme/z", u"alpha/Maker/a", u"alpha/Maker/b"}));
    EXPECT_EQ(Names(database_.allTypes()),
              (Names16{u"Zeta/Solo/only", u"alpha/Acme/z", u"alpha/Maker/a", u"alpha/Maker/b"}));
    ASSERT_EQ(database_.allTypes().size(), 2u);
    EXPECT_EQ(database_.allTypes()[0].manufacturers.size(), 1u);  // Hollow left out
    // Zeta has no model in My Devices, alpha only b.
    EXPECT_EQ(Names(database_.myDeviceTypes()), (Names16{u"alpha/Maker/b"}));
    // The My Devices tree is pruned like the full one: Acme, whose only model is not in My
    // Devices, is missing below alpha.
    ASSERT_EQ(database_.myDeviceTypes().size(), 1u);
    EXPECT_EQ(database_.myDeviceTypes()[0].manufacturers.size(), 1u);
}

// The attributes stand in reverse order and use different spellings of the same values: "TRUE",
// "tRUE", "1" and "-1" are true, "False" and "0" are false, and the white space around " 11 " is
// skipped.
TEST_F(AHardwareDatabaseTest, ValuesAreReadByNameInAnyOrderAndLetterCase) {
    Write(std::string(kHeader) +
          "<HardwareType Name=\"T\"><Manufacturer Name=\"M\">"
          "<Model VantorelModes=\"7\" SpeakerMute=\"TRUE\" MicrophoneMute=\"0\" "
          "UseExternalSpeaker=\"-1\" SpeakerLevel=\" 11 \" MicrophoneLevel=\"12\" "
          "CoreItem=\"False\" MyDevices=\"true\" USBMix=\"1\" VideoMode=\"false\" "
          "OutputGain=\"15\" InputGain=\"-3\" LineEcho=\"tRUE\" ConnectionType=\"2\" "
          "DeviceType=\"1\" Name=\"X\"/>"
          "</Manufacturer></HardwareType>" +
          kFooter);
    database_.Enumerate();

    // Only values that differ from those of a plain Record are set. CoreItem, VideoMode and
    // MicrophoneMute are false in the file and rely on Record for that.
    AHardwareRecord expected = Record(u"T", u"M", u"X");
    expected.DeviceType = 1;
    expected.ConnectionType = 2;
    expected.LineEcho = true;
    expected.InputGain = -3;
    expected.OutputGain = 15;
    expected.USBMix = true;
    expected.MyDevices = true;
    expected.MicrophoneLevel = 12;
    expected.SpeakerLevel = 11;
    expected.UseExternalSpeaker = true;
    expected.SpeakerMute = true;
    expected.VantorelModes = 7;
    ASSERT_EQ(database_.records().size(), 1u);
    EXPECT_EQ(database_.records()[0], expected);
}

TEST_F(AHardwareDatabaseTest, AddAppendsAtTheEndsAndNeverMakesACoreItem) {
    Write(std::string(kHeader) + "\t<HardwareType Name=\"Headset\">\n" +
          "\t\t<Manufacturer Name=\"Acme\">\n" + "\t\t\t" + ModelXml("H1") + "\n" +
          "\t\t</Manufacturer>\n" + "\t</HardwareType>\n" + kFooter);
    database_.Enumerate();

    AHardwareRecord phone = Record(u"Phone", u"Maker", u"P1");
    // The caller asks for a core item, but the expected XML below has no such override and the
    // record read back has the flag false.
    phone.CoreItem = true;
    phone.MyDevices = true;
    phone.InputGain = 7;
    phone.MicrophoneLevel = 12;
    phone.VantorelModes = -2;
    phone.SpeakerMute = true;
    database_.Add(phone);
    database_.Add(Record(u"Headset", u"Acme", u"H0"));

    // H0 is expected behind H1 although it sorts before it: the file keeps the order of adding,
    // and sorting applies to the lists alone. The new type follows the existing one with the same
    // tabs for its depth.
    const std::string expected = std::string(kHeader) + "\t<HardwareType Name=\"Headset\">\n" +
                                 "\t\t<Manufacturer Name=\"Acme\">\n" + "\t\t\t" + ModelXml("H1") +
                                 "\n" + "\t\t\t" + ModelXml("H0") + "\n" + "\t\t</Manufacturer>\n" +
                                 "\t</HardwareType>\n" + "\t<HardwareType Name=\"Phone\">\n" +
                                 "\t\t<Manufacturer Name=\"Maker\">\n" + "\t\t\t" +
                                 ModelXml("P1", {{"InputGain", "7"},
                                                 {"MyDevices", "true"},
                                                 {"MicrophoneLevel", "12"},
                                                 {"SpeakerMute", "true"},
                                                 {"VantorelModes", "-2"}}) +
                                 "\n" + "\t\t</Manufacturer>\n" + "\t</HardwareType>\n" + kFooter;
    EXPECT_EQ(Read(), expected);

    // The record read back should equal the one passed in except for this flag. It is the third
    // entry because both Headset models sort before Phone.
    phone.CoreItem = false;
    ASSERT_EQ(database_.records().size(), 3u);
    EXPECT_EQ(database_.records()[2], phone);
    EXPECT_EQ(Names(database_.myDeviceTypes()), (std::vector<std::u16string>{u"Phone/Maker/P1"}));
}

TEST_F(AHardwareDatabaseTest, AddOfAnExistingModelLeavesTheFileByteForByte) {
    // Laid out unlike anything a save writes, so any rewrite would show.
    const std::string original =
        "<HardwareList ><!-- mine -->\r\n  <HardwareType Name='Headset'>"
        "<Manufacturer Name='Acme'>" +
        ModelXml("H1") + "</Manufacturer></HardwareType></HardwareList>";
    Write(original);
    database_.Enumerate();
    // A copy, so the comparison after the refused Add does not compare the list with itself.
    const auto before = database_.records();

    EXPECT_EQ(FailureOf([&] { database_.Add(Record(u"Headset", u"Acme", u"H1")); }),
              AXmlException::modelExists);
    EXPECT_EQ(Read(), original);
    EXPECT_EQ(database_.records(), before);
    // Names differ by letter case: a new model.
    database_.Add(Record(u"Headset", u"Acme", u"h1"));
    EXPECT_EQ(database_.records().size(), 2u);
}

// Update finds the model by type, manufacturer and name and writes the other values over the old
// ones. The second model is there to show that a neighbour with a value of its own is left alone.
TEST_F(AHardwareDatabaseTest, UpdateRewritesTheValuesInPlace) {
    Write(std::string(kHeader) + "\t<HardwareType Name=\"T\">\n\t\t<Manufacturer Name=\"M\">\n" +
          "\t\t\t" + ModelXml("Core", {{"CoreItem", "true"}}) + "\n" + "\t\t\t" +
          ModelXml("Other", {{"InputGain", "9"}}) + "\n" +
          "\t\t</Manufacturer>\n\t</HardwareType>\n" + kFooter);
    database_.Enumerate();

    AHardwareRecord core = database_.records()[0];
    ASSERT_EQ(core.model, u"Core");
    core.MicrophoneLevel = 12;
    core.OutputGain = 4;
    core.LineEcho = true;
    database_.Update(core);
    EXPECT_EQ(database_.records()[0], core);  // still a core item, 12 stays 12
    // Doing the same update again shows that a value is neither shifted nor scaled on its way
    // through the file, which would only add up over repeated saves.
    database_.Update(core);
    EXPECT_EQ(database_.records()[0], core);
    EXPECT_NE(Read().find(ModelXml("Core", {{"CoreItem", "true"},
                                            {"MicrophoneLevel", "12"},
                                            {"OutputGain", "4"},
                                            {"LineEcho", "true"}})),
              std::string::npos);
    EXPECT_NE(Read().find(ModelXml("Other", {{"InputGain", "9"}})), std::string::npos);
}

// Enumerate is not called, so Update and Delete have to find out from the file itself that a model
// is missing. A wrong maker, a wrong model name and a type in the wrong letter case all count as
// not found.
TEST_F(AHardwareDatabaseTest, FailedUpdatesAndDeletesLeaveTheFile) {
    const std::string original = std::string(kHeader) +
                                 "<HardwareType Name=\"T\"><Manufacturer Name=\"M\">" +
                                 ModelXml("A") + "<Model Name=\"Short\" DeviceType=\"0\" />" +
                                 "</Manufacturer></HardwareType>" + kFooter;
    Write(original);

    EXPECT_EQ(FailureOf([&] { database_.Update(Record(u"T", u"M", u"Missing")); }),
              AXmlException::modelNotFound);
    EXPECT_EQ(FailureOf([&] { database_.Delete(Record(u"T", u"X", u"A")); }),
              AXmlException::modelNotFound);
    EXPECT_EQ(FailureOf([&] { database_.Update(Record(u"t", u"M", u"A")); }),
              AXmlException::modelNotFound);
    // A model without its values: nothing is written.
    EXPECT_EQ(ResultOf([&] { database_.Update(Record(u"T", u"M", u"Short")); }),
              platform::com::E_POINTER);
    EXPECT_EQ(ResultOf([&] { database_.Delete(Record(u"T", u"M", u"Short")); }),
              platform::com::E_POINTER);
    // One comparison at the end covers all five calls, since a write by one of them would still
    // show here.
    EXPECT_EQ(Read(), original);
}

// Deleting a model also removes its manufacturer when no model is left there, and then the type
// when no manufacturer is left. T1 keeps its core item, T2 has a single model, and T3 has two
// makers, so the clean-up can be seen stopping at each level.
TEST_F(AHardwareDatabaseTest, DeleteRemovesWhatItLeavesEmptyAndKeepsCoreItems) {
    Write(std::string(kHeader) + "<HardwareType Name=\"T1\"><Manufacturer Name=\"M1\">" +
          ModelXml("a", {{"CoreItem", "true"}}) + ModelXml("b") +
          "</Manufacturer></HardwareType>"
          "<HardwareType Name=\"T2\"><Manufacturer Name=\"M2\">" +
          ModelXml("c") +
          "</Manufacturer></HardwareType>"
          "<HardwareType Name=\"T3\"><Manufacturer Name=\"M3\">" +
          ModelXml("d") + "</Manufacturer><Manufacturer Name=\"M4\">" + ModelXml("e") +
          "</Manufacturer></HardwareType>" + kFooter);
    database_.Enumerate();

    database_.Delete(Record(u"T1", u"M1", u"b"));
    database_.Delete(Record(u"T1", u"M1", u"a"));  // a core item: stays, no error
    database_.Delete(Record(u"T3", u"M4", u"e"));  // M4 goes, T3 stays
    EXPECT_EQ(Names(database_.records()),
              (std::vector<std::u16string>{u"T1/M1/a", u"T2/M2/c", u"T3/M3/d"}));
    // Now d is the last model of the last maker in T3, so both levels above it go. In the step
    // before, T3 was still held by M3.
    database_.Delete(Record(u"T3", u"M3", u"d"));  // M3 and T3 go
    database_.Delete(Record(u"T2", u"M2", u"c"));
    // What is left keeps the file's own layout: all on one line.
    EXPECT_EQ(Read(), std::string(kHeader) +
                          "<HardwareType Name=\"T1\"><Manufacturer Name=\"M1\">" +
                          ModelXml("a", {{"CoreItem", "true"}}) + "</Manufacturer></HardwareType>" +
                          kFooter);
    EXPECT_EQ(Names(database_.allTypes()), (std::vector<std::u16string>{u"T1/M1/a"}));

    // The document element stays, even with nothing left in it.
    Write(std::string(kHeader) + "<HardwareType Name=\"T\"><Manufacturer Name=\"M\">" +
          ModelXml("last") + "</Manufacturer></HardwareType>" + kFooter);
    // Called right after a new file was written: Delete reads that file, not the lists of the old
    // one. The line feed before the type goes along with it, so the list element has no content
    // left and is written as an empty tag.
    database_.Delete(Record(u"T", u"M", u"last"));
    EXPECT_EQ(Read(), "<?xml version=\"1.0\"?>\n<HardwareList/>\n");
    EXPECT_TRUE(database_.records().empty());
    EXPECT_TRUE(database_.allTypes().empty());
}

// A single XPath 1.0 string literal cannot hold both kinds of quotes, so these names would break a
// lookup that pastes them into such an expression. The markup characters also have to be escaped
// on saving and restored on reading.
TEST_F(AHardwareDatabaseTest, NamesWithQuotesApostrophesAndMarkupAreNamesLikeAnyOther) {
    Write(std::string(kHeader) + kFooter);
    const AHardwareRecord odd =
        Record(u"Desk \"Pro\" 'X'", u"O'Brien & Sons <Ltd>", u"12\" Model's ]\"/Model");
    database_.Add(odd);
    ASSERT_EQ(database_.records().size(), 1u);
    EXPECT_EQ(database_.records()[0], odd);
    // Adding the same names again must find the first entry, which tests the lookup as well as the
    // writing.
    EXPECT_EQ(FailureOf([&] { database_.Add(odd); }), AXmlException::modelExists);

    AHardwareRecord changed = odd;
    changed.InputGain = 5;
    database_.Update(changed);
    EXPECT_EQ(database_.records()[0].InputGain, 5);
    database_.Delete(changed);
    EXPECT_TRUE(database_.records().empty());
    // Deleting the only model takes the type and maker made by Add with it, so the file is back to
    // its first bytes.
    EXPECT_EQ(Read(), std::string(kHeader) + kFooter);

    // The file cannot hold U+0000: refused rather than cut short.
    EXPECT_EQ(ResultOf([&] { database_.Add(Record(u"T", u"M", std::u16string(u"a\0b", 3))); }),
              platform::com::E_INVALIDARG);
    // The refused Add leaves no trace, not even the type and maker that it would have had to
    // create for the model.
    EXPECT_EQ(Read(), std::string(kHeader) + kFooter);
}

// The folder exists but the test writes no file into it. The three changes must report the failed
// load and not modelNotFound, which would suggest that a file had been searched.
TEST_F(AHardwareDatabaseTest, AMissingFileIsALoadErrorForEveryOperation) {
    EXPECT_EQ(FailureOf([&] { database_.Enumerate(); }), AXmlException::loadError);
    EXPECT_EQ(FailureOf([&] { database_.Add(Record(u"T", u"M", u"A")); }),
              AXmlException::loadError);
    EXPECT_EQ(FailureOf([&] { database_.Update(Record(u"T", u"M", u"A")); }),
              AXmlException::loadError);
    EXPECT_EQ(FailureOf([&] { database_.Delete(Record(u"T", u"M", u"A")); }),
              AXmlException::loadError);
    EXPECT_TRUE(database_.records().empty());
    EXPECT_FALSE(std::filesystem::exists(File()));  // the updater never makes the file
}

// Enumerate replaces its lists only after the whole file has been read. The good file has two
// models and the bad ones put just A in front of the error, so a partly filled list would lack B
// and differ from the saved copies.
TEST_F(AHardwareDatabaseTest, ABrokenFileLeavesTheListsAsTheyWere) {
    const std::string good = std::string(kHeader) +
                             "<HardwareType Name=\"T\"><Manufacturer Name=\"M\">" +
                             ModelXml("A", {{"MyDevices", "true"}}) + ModelXml("B") +
                             "</Manufacturer></HardwareType>" + kFooter;
    Write(good);
    database_.Enumerate();
    // The three lists are copied because the calls that follow work on the same database object.
    const auto records = database_.records();
    const auto allTypes = database_.allTypes();
    const auto myDeviceTypes = database_.myDeviceTypes();
    auto unchanged = [&] {
        EXPECT_EQ(database_.records(), records);
        EXPECT_EQ(database_.allTypes(), allTypes);
        EXPECT_EQ(database_.myDeviceTypes(), myDeviceTypes);
    };

    // An empty file, one that breaks off inside a tag and one that is not XML fail while parsing,
    // so they give loadError. The cases further down parse well and fail on a value, which gives
    // an HRESULT.
    for (const std::string& broken :
         {std::string(), std::string("<HardwareList><HardwareType"), std::string("not xml")}) {
        Write(broken);
        EXPECT_EQ(FailureOf([&] { database_.Enumerate(); }), AXmlException::loadError);
        unchanged();
    }

    // Models read before the bad one do not make half lists.
    const std::string prefix =
        std::string(kHeader) + "<HardwareType Name=\"T\"><Manufacturer Name=\"M\">" + ModelXml("A");
    const std::string suffix = "</Manufacturer></HardwareType>" + std::string(kFooter);
    struct Case {
        std::string middle;
        platform::com::HRESULT result;
    };
    // A missing attribute gives E_POINTER, a word where a number or truth value belongs gives a
    // type mismatch, and 4294967296, which is 2 to the power of 32, does not fit 32 bits. The last
    // case closes the named maker and opens one without a name.
    const Case cases[] = {
        {"<Model Name=\"C\" DeviceType=\"0\"/>", platform::com::E_POINTER},
        {ModelXml("C", {{"InputGain", "loud"}}), platform::com::DISP_E_TYPEMISMATCH},
        {ModelXml("C", {{"MyDevices", "yes"}}), platform::com::DISP_E_TYPEMISMATCH},
        {ModelXml("C", {{"OutputGain", "4294967296"}}), platform::com::DISP_E_OVERFLOW},
        {"</Manufacturer><Manufacturer>" + ModelXml("C"), platform::com::E_POINTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.middle);
        Write(prefix + c.middle + suffix);
        EXPECT_EQ(ResultOf([&] { database_.Enumerate(); }), c.result);
        unchanged();
    }
}

// Comments, text, processing instructions and CDATA sections lie between the elements at different
// depths. Reading has to step over them without dropping a model behind them, and saving has to
// write them out again.
TEST_F(AHardwareDatabaseTest, CommentsAndTextBetweenTheElementsLoadWholeAndStay) {
    Write(
        "<?xml version=\"1.0\"?>\n<!-- shipped list -->\n<HardwareList>"
        "<!-- types -->text before<HardwareType Name=\"T\">"
        "<?note keep?>"
        "<Manufacturer Name=\"M\"><!-- first -->" +
        ModelXml("A") + "between" + ModelXml("B") +
        "<![CDATA[ raw ]]></Manufacturer>"
        "</HardwareType>after</HardwareList>\n");
    database_.Enumerate();
    EXPECT_EQ(Names(database_.records()), (std::vector<std::u16string>{u"T/M/A", u"T/M/B"}));

    database_.Add(Record(u"T", u"M", u"C"));
    EXPECT_EQ(database_.records().size(), 3u);
    // Each piece is looked for on its own, so the check holds wherever the added model is placed.
    const std::string saved = Read();
    for (const char* kept :
         {"<!-- shipped list -->", "<!-- types -->", "text before", "<?note keep?>",
          "<!-- first -->", "between", "<![CDATA[ raw ]]>", "after"}) {
        EXPECT_NE(saved.find(kept), std::string::npos) << kept;
    }
}

// Reading takes types below any document element, but the lookup for changes expects HardwareList.
// The same model is therefore listed and yet not found by Update.
TEST_F(AHardwareDatabaseTest, AnotherDocumentElementIsReadButNeverSearched) {
    Write("<Devices><HardwareType Name=\"T\"><Manufacturer Name=\"M\">" + ModelXml("A") +
          "</Manufacturer></HardwareType></Devices>");
    database_.Enumerate();
    EXPECT_EQ(database_.records().size(), 1u);
    EXPECT_EQ(FailureOf([&] { database_.Update(Record(u"T", u"M", u"A")); }),
              AXmlException::modelNotFound);
    // The lookup misses the existing model here too, so Add does not report modelExists and
    // creates a new type with the same name.
    database_.Add(Record(u"T", u"M", u"A"));
    EXPECT_EQ(database_.allTypes().size(), 2u);  // a second type T, not merged
}

TEST_F(AHardwareDatabaseTest, ASaveKeepsTheEncodingMarkPermissionsAndLink) {
    // ISO-8859-1, as its declaration says: written back in it, not in UTF-8.
    Write(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<HardwareList>"
        "<HardwareType Name=\"Caf\xE9\"><Manufacturer Name=\"M\">" +
        ModelXml("A") + "</Manufacturer></HardwareType></HardwareList>\n");
    // A mode with no rights for others, so a save that made a new file with ordinary rights would
    // be noticed at the end.
    ASSERT_EQ(::chmod(File().c_str(), 0640), 0);
    const std::filesystem::path link = folder_.path() / "link.xml";
    std::filesystem::create_symlink(File(), link);

    // A second database opened by the link's path. Saving must reach the file behind the link:
    // replacing the link by a new file would fail the is_symlink check and leave File() with the
    // old text.
    AHardwareDatabase throughLink(link);
    throughLink.Add(Record(u"Caf\u00E9", u"M", u"B\u00E8"));
    ASSERT_EQ(throughLink.records().size(), 2u);
    EXPECT_EQ(throughLink.records()[1].type, u"Caf\u00E9");
    EXPECT_EQ(throughLink.records()[1].model, u"B\u00E8");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(Read().find("<Model Name=\"B\xE8\""), std::string::npos);
    // A name the encoding cannot hold is written as character references, not lost.
    throughLink.Add(Record(u"Caf\u00E9", u"M", u"\u65E5\u20AC"));
    ASSERT_EQ(throughLink.records().size(), 3u);
    EXPECT_EQ(throughLink.records()[2].model, u"\u65E5\u20AC");
    // The references are decimal: U+65E5 is 26085 and U+20AC is 8364. ISO-8859-1 has neither
    // character.
    EXPECT_NE(Read().find("<Model Name=\"&#26085;&#8364;\""), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(File().c_str(), &info), 0);
    // The mask keeps the permission bits and the three special bits and drops the file type, which
    // st_mode holds as well.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // A byte-order mark stays.
    Write("\xEF\xBB\xBF<HardwareList/>");
    database_.Add(Record(u"T", u"M", u"A"));
    // rfind with position 0 can match only at the start, so this says that the file begins with
    // the mark. The declaration was not in the text written above and is added behind the mark.
    EXPECT_EQ(Read().rfind("\xEF\xBB\xBF<?xml", 0), 0u);
}

TEST_F(AHardwareDatabaseTest, ASaveChangesOnlyWhatTheOperationChanged) {
    // Two spaces a level, CR LF line ends, a blank line and comments: a save keeps
    // them and lays what it adds out like its neighbours.
    const auto file = [](const std::string& extraModel, const std::string& extraType,
                         const std::string& h1) {
        // Builds the whole file around three variable parts: what follows H2, what follows the
        // Headset type, and H1 itself. Expected texts thus differ from the original only where an
        // operation should have changed it.
        return "<?xml version=\"1.0\"?>\r\n<!-- devices -->\r\n<HardwareList>\r\n"
               "  <HardwareType Name=\"Headset\">\r\n"
               "    <Manufacturer Name=\"Acme\"> <!-- ours -->\r\n"
               "      " +
               h1 + "\r\n\r\n      " + ModelXml("H2") + extraModel +
               "\r\n"
               "    </Manufacturer>\r\n"
               "  </HardwareType>" +
               extraType + "\r\n</HardwareList>\r\n";
    };
    const std::string original = file("", "", ModelXml("H1"));
    Write(original);

    database_.Add(Record(u"Headset", u"Acme", u"H3"));
    database_.Add(Record(u"Phone", u"Maker", u"P1"));
    // The new model takes the six spaces of its neighbour and the new type the two of Headset. The
    // maker and model inside that type have no neighbours and go on in steps of two.
    EXPECT_EQ(Read(), file("\r\n      " + ModelXml("H3"),
                           "\r\n  <HardwareType Name=\"Phone\">\r\n"
                           "    <Manufacturer Name=\"Maker\">\r\n"
                           "      " +
                               ModelXml("P1") +
                               "\r\n"
                               "    </Manufacturer>\r\n"
                               "  </HardwareType>",
                           ModelXml("H1")));

    // Taking them away again gives the file back byte for byte.
    database_.Delete(Record(u"Phone", u"Maker", u"P1"));
    database_.Delete(Record(u"Headset", u"Acme", u"H3"));
    // This holds only if Delete takes away the same white space that Add put in front of the
    // element.
    EXPECT_EQ(Read(), original);

    // H1 is first because it sorts before H2. The blank line after it and the comment on the
    // maker's line must survive the rewrite of its values.
    AHardwareRecord h1 = database_.records()[0];
    h1.InputGain = 3;
    database_.Update(h1);
    EXPECT_EQ(Read(), file("", "", ModelXml("H1", {{"InputGain", "3"}})));

    // A file without any layout gets the usual one for what is added to it.
    Write("<HardwareList/>");
    // Without a neighbour to copy, levels are set apart by tabs and lines end in a line feed. A
    // declaration is added in front, but no line feed at the end, as the file had none.
    database_.Add(Record(u"T", u"M", u"A"));
    EXPECT_EQ(Read(),
              "<?xml version=\"1.0\"?>\n<HardwareList>\n\t<HardwareType Name=\"T\">\n"
              "\t\t<Manufacturer Name=\"M\">\n\t\t\t" +
                  ModelXml("A") + "\n\t\t</Manufacturer>\n\t</HardwareType>\n</HardwareList>");
}

// Loads a file that must be refused: every operation says loadError, the lists stay
// and the file is never written.
class RefusedFileTest : public AHardwareDatabaseTest {
  protected:
    // Loads a good file first, so the lists hold one model that a wrongly accepted text would
    // replace. tryChanges set to false leaves out Add, Update and Delete and tries the load alone.
    void ExpectRefused(const std::string& text, bool tryChanges = true) {
        Write(good_);
        database_.Enumerate();
        const auto before = database_.records();
        // before[0] is used further down, so the helper must stop here if the good file did not
        // load. ASSERT returns from this helper only; the calling test goes on.
        ASSERT_EQ(before.size(), 1u);
        Write(text);
        EXPECT_EQ(FailureOf([&] { database_.Enumerate(); }), AXmlException::loadError);
        if (tryChanges) {
            EXPECT_EQ(FailureOf([&] { database_.Add(Record(u"T", u"M", u"New")); }),
                      AXmlException::loadError);
            EXPECT_EQ(FailureOf([&] { database_.Update(before[0]); }), AXmlException::loadError);
            EXPECT_EQ(FailureOf([&] { database_.Delete(before[0]); }), AXmlException::loadError);
        }
        EXPECT_EQ(database_.records(), before);
        const std::string now = Read();
        if (now != text) {
            // The texts may be megabytes long: where they part says enough.
            const auto parted = std::mismatch(now.begin(), now.end(), text.begin(), text.end());
            // mismatch stops at the end of the shorter text at the latest, so this offset is at
            // most the size of both strings and substr accepts it. If one text is just the start
            // of the other, its excerpt is empty.
            const std::size_t at = static_cast<std::size_t>(parted.first - now.begin());
            ADD_FAILURE() << "the file was written: " << text.size() << " bytes became "
                          << now.size() << ", first different at byte " << at << ": \""
                          << now.substr(at, 40) << "\" where it held \"" << text.substr(at, 40)
                          << '"';
        }
    }

    const std::string good_ = std::string(kHeader) +
                              "<HardwareType Name=\"T\"><Manufacturer Name=\"M\">" + ModelXml("A") +
                              "</Manufacturer></HardwareType>" + kFooter;
};

// A model is the fourth level, below list, type and maker, and no element may lie beneath it. The
// rule goes by depth and not by name, which is why other element names are tried as well.
TEST_F(RefusedFileTest, ElementsBelowAModelAreRefused) {
    const std::string model = ModelXml("A");
    // ModelXml ends in "/>". Cutting these two characters and adding ">" gives an opening tag with
    // the same attributes, which tail closes again.
    const std::string open = model.substr(0, model.size() - 2) + ">";
    const std::string head =
        std::string(kHeader) + "<HardwareType Name=\"T\"><Manufacturer Name=\"M\">" + open;
    const std::string tail = "</Model></Manufacturer></HardwareType>" + std::string(kFooter);
    for (const std::string& inner : {std::string("<Note/>"), std::string("<a><b><c/></b></a>"),
                                     std::string("<Model Name=\"Inner\"/>")}) {
        SCOPED_TRACE(inner);
        ExpectRefused(head + inner + tail);
    }
    // As deep under another document element.
    ExpectRefused("<Devices><T Name=\"T\"><M Name=\"M\">" + open +
                  "<x/></Model></M></T></Devices>");

    // Nesting many thousand levels deep is refused at once, not walked element by
    // element into a file many times its size.
    std::string deep;
    // Gives 100000 nested levels in 700000 bytes, as an opening and a closing tag take seven
    // together.
    for (int i = 0; i < 100000; ++i) deep += "<x>";
    for (int i = 0; i < 100000; ++i) deep += "</x>";
    ExpectRefused(head + deep + tail, false);

    // Text and comments in a model are no elements: the file still reads.
    Write(head + "text<!-- note -->" + tail);
    database_.Enumerate();
    // Without an element inside, the same opened and closed model is accepted, so the refusals
    // above are due to what lay in it.
    EXPECT_EQ(database_.records().size(), 1u);
}

TEST_F(RefusedFileTest, AFileThatIsNotWellFormedIsRefused) {
    const std::string head =
        std::string(kHeader) + "<HardwareType Name=\"T\"><Manufacturer Name=\"M\">";
    const std::string tail = "</Manufacturer></HardwareType>" + std::string(kFooter);
    // The same opening as head but without the declaration, for texts that put a document type or
    // nothing before the list.
    const std::string body = "<HardwareList><HardwareType Name=\"T\"><Manufacturer Name=\"M\">";
    // Each text breaks a single rule and is otherwise like the good file. In the first, substr(14)
    // drops the 14 characters of <Model Name="" from a nameless model and keeps its other
    // attributes, so that Name appears twice. The text with an entity of its own in the document
    // type is well-formed, yet it must be refused too.
    const std::string cases[] = {
        head + "<Model Name=\"A\" Name=\"B\"" + ModelXml("").substr(14) + tail,
        head + ModelXml("A") + tail + "<HardwareList/>\n",
        head + ModelXml("A") + tail + "trailing text\n",
        "text first" + head + ModelXml("A") + tail,
        head + ModelXml("Caf\xE9") + tail,       // ISO-8859-1 in a UTF-8 file
        head + ModelXml("\xC0\xAF") + tail,      // an overlong form
        head + ModelXml("\xED\xA0\x80") + tail,  // a surrogate
        head + ModelXml("A\x01") + tail,         // a character XML forbids
        head + ModelXml("A&#1;") + tail,         // ... also as a reference
        head + ModelXml("&undefined;") + tail,
        head + ModelXml("A & B") + tail,
        head + ModelXml("A") + "&nbsp;" + tail,
        "<?xml version=\"1.0\"?>\n<!DOCTYPE HardwareList [<!ENTITY co \"Acme\">]>\n" + body +
            ModelXml("&co;") + tail,
        head + ModelXml("A<B") + tail,
        head + ModelXml("A") + "]]>" + tail,
        head + ModelXml("A") + "<!-- a -- b -->" + tail,
        head + ModelXml("A") + tail + "<?xml version=\"1.0\"?>",
        " " + head + ModelXml("A") + tail,  // white space before the declaration
        head + ModelXml("A") + tail + std::string(1, '\0') + "<More/>",
    };
    for (const std::string& text : cases) {
        // The trace prints the text itself, as the cases have no names.
        SCOPED_TRACE(text);
        ExpectRefused(text);
    }

    // A U+0000 ends the parser's text in every encoding, not in UTF-8 alone: in UTF-16
    // and UTF-32, with and without a byte-order mark, it is refused too. The same
    // files without it read.
    const std::string plain =
        "<?xml version=\"1.0\"?>\n<HardwareList><HardwareType Name=\"T\"><Manufacturer "
        "Name=\"M\">" +
        ModelXml("A") + "</Manufacturer></HardwareType></HardwareList>";
    // The zero is added as a string of length 1. A literal starting with it would count as empty
    // when appended, and nothing would be tested.
    const std::string withNul = plain + std::string(1, '\0') + "<More/>";
    struct Encoding {
        const char* name;
        std::string mark;
        // Bytes per code unit: 2 for UTF-16, 4 for UTF-32.
        int width;
        bool bigEndian;
    };
    // The UTF-32 marks contain zero bytes and so need their length given; without it the first
    // would be cut to two bytes and the second would be empty.
    for (const Encoding& encoding :
         {Encoding{"UTF-16LE", "\xFF\xFE", 2, false}, Encoding{"UTF-16BE", "\xFE\xFF", 2, true},
          Encoding{"UTF-16LE, no mark", "", 2, false}, Encoding{"UTF-16BE, no mark", "", 2, true},
          Encoding{"UTF-32LE", std::string("\xFF\xFE\0\0", 4), 4, false},
          Encoding{"UTF-32BE", std::string("\0\0\xFE\xFF", 4), 4, true}}) {
        SCOPED_TRACE(encoding.name);
        // ASCII text widened to the encoding's code units.
        const auto widen = [&](const std::string& text) {
            std::string wide = encoding.mark;
            for (char c : text) {
                std::string unit(static_cast<std::size_t>(encoding.width), '\0');
                // In big-endian order the character is the last byte of its unit, otherwise the
                // first. The letter A, 0x41, becomes 41 00 in UTF-16LE and 00 00 00 41 in
                // UTF-32BE.
                unit[encoding.bigEndian ? unit.size() - 1 : 0] = c;
                wide += unit;
            }
            return wide;
        };
        ExpectRefused(widen(withNul));
        // The same encoding without the zero must load, which shows that the refusal before it was
        // not caused by the encoding.
        Write(widen(plain));
        database_.Enumerate();
        EXPECT_EQ(database_.records().size(), 1u);
    }

    // What XML allows still reads.
    for (const std::string& text : {
             "<?xml version=\"1.0\"?>\n<!DOCTYPE HardwareList>\n" + body +
                 ModelXml("Caf&#233;&#xE9;") + tail,
             head + ModelXml("&lt;&gt;&amp;&quot;&apos;") + "<?pi x?><![CDATA[&x;]]>" + tail,
             std::string("<HardwareList><HardwareType Name='T'><Manufacturer Name='M'>") +
                 ModelXml("Caf\xC3\xA9") + tail,
         }) {
        SCOPED_TRACE(text);
        // These come close to the refused texts: a document type without entities of its own,
        // character references in decimal and hexadecimal, the five predefined entities, and an
        // ampersand inside CDATA, where it starts no reference.
        Write(text);
        database_.Enumerate();
        EXPECT_EQ(database_.records().size(), 1u);
    }
}

// A change has two steps, saving the file and reading it back into the lists. When only the second
// fails, the caller gets AXmlReadBackError, so that it does not take the change for lost and try
// it again.
TEST_F(AHardwareDatabaseTest, AChangeSavedButNotReadBackIsNoFailedChange) {
    // The file holds a value no list can take: every read fails, a save does not.
    Write(std::string(kHeader) + "<HardwareType Name=\"T\"><Manufacturer Name=\"M\">" +
          ModelXml("Bad", {{"InputGain", "loud"}}) + "</Manufacturer></HardwareType>" + kFooter);
    EXPECT_EQ(ResultOf([&] { database_.Enumerate(); }), platform::com::DISP_E_TYPEMISMATCH);

    // Three ways out: a normal return is a failure, the read-back error is the expected result,
    // and another standard exception fails with its own text.
    try {
        database_.Add(Record(u"T", u"M", u"Added"));
        ADD_FAILURE() << "the failed read went unsaid";
    } catch (const AXmlReadBackError& error) {
        // The message must name the attribute that could not be read, so the user can find it in
        // the file.
        EXPECT_NE(std::string(error.what()).find("InputGain"), std::string::npos) << error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "reported as a failed save: " << error.what();
    }
    EXPECT_NE(Read().find(ModelXml("Added")), std::string::npos);
    // No read has succeeded since the database was made, so the lists are still empty. The next
    // check finds the model already there, which confirms that it was saved.
    EXPECT_TRUE(database_.records().empty());
    // A change that is not saved stays an error of its own kind.
    EXPECT_EQ(FailureOf([&] { database_.Add(Record(u"T", u"M", u"Added")); }),
              AXmlException::modelExists);
}

// Files may grow only to a few bytes while it lives: a save then fails as on a
// full disk, whoever runs the test.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Going over the size limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored, the write fails with an error that the save can report.
        oldSignal_ = ::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
        // without special rights.
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is lifted before the signal handler comes back. The other way round, a write
    // between the two steps could end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldSignal_);
    }
    // A copy would put the old settings back a second time, at a moment of its own.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old_{};
    sighandler_t oldSignal_;
};

TEST_F(AHardwareDatabaseTest, ASaveThatCannotWriteLeavesTheOldFile) {
    const std::string original = std::string(kHeader) + kFooter;
    Write(original);
    database_.Enumerate();
    {
        // The original is 53 bytes long and fits into 64, but with a model and its attributes
        // added it does not. The block ends the limit before the remaining checks run.
        FileSizeLimit limit(64);
        EXPECT_EQ(FailureOf([&] { database_.Add(Record(u"T", u"M", u"A")); }),
                  AXmlException::saveError);
    }
    EXPECT_EQ(Read(), original);
    EXPECT_TRUE(database_.records().empty());
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// A read-only hardware.xml is the user's way of saying "leave it": every change is
// refused with the reason and the file, and the file, its mode and the lists stay as
// they were, whoever runs the program (root included).
TEST_F(AHardwareDatabaseTest, AReadOnlyFileIsLeftAsItIs) {
    const std::string original = std::string(kHeader) +
                                 "<HardwareType Name=\"T\"><Manufacturer Name=\"M\">" +
                                 ModelXml("A") + "</Manufacturer></HardwareType>\n" + kFooter;
    Write(original);
    database_.Enumerate();
    ASSERT_EQ(::chmod(File().c_str(), 0444), 0);
    // Update and Delete name a model that exists and Add one that does not, so without the write
    // protection all three would succeed and the refusal can have no other cause.
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"Add", [&] { database_.Add(Record(u"T", u"M", u"B")); }},
        {"Update", [&] { database_.Update(Record(u"T", u"M", u"A")); }},
        {"Delete", [&] { database_.Delete(Record(u"T", u"M", u"A")); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // If the change returned normally, no check in the handler would run. The flag turns that
        // into a failure.
        bool refused = false;
        try {
            c.change();
        } catch (const AXmlReadOnlyError& error) {
            refused = true;
            EXPECT_EQ(error.kind(), AXmlException::saveError);
            // Both paths are resolved before comparing, since one may reach the same file through
            // a link.
            EXPECT_EQ(std::filesystem::canonical(error.file()), std::filesystem::canonical(File()));
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(Read(), original);
        struct stat info {};
        ASSERT_EQ(::stat(File().c_str(), &info), 0);
        // The mode is checked as well, because a save could get round the protection by making the
        // file writable for a moment or by putting a new one in its place.
        EXPECT_EQ(info.st_mode & 07777, 0444u);
        EXPECT_EQ(Names(database_.records()), std::vector<std::u16string>{u"T/M/A"});
    }
    // Made writable again, the change goes in.
    ASSERT_EQ(::chmod(File().c_str(), 0644), 0);
    // The same call that was refused above now succeeds, so the refusals left nothing behind in
    // the database object that blocks later changes.
    database_.Add(Record(u"T", u"M", u"B"));
    EXPECT_EQ(database_.records().size(), 2u);
}

}  // namespace
