#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/files/FilePath.h"
#include "platform/testing/StoppedChild.h"
#include "platform/text/Utf.h"
#include "server/model/ConfigDocument.h"
#include "server/model/tests/TestBlocks.h"

namespace {

using namespace model_test;
using Bytes = std::vector<std::uint8_t>;

class ConfigDocumentTest : public ::testing::Test {
  protected:
    ConfigDocumentTest() {
        char pattern[] = "/tmp/model-documents-XXXXXX";
        folder_ = ::mkdtemp(pattern);
    }
    ~ConfigDocumentTest() override {
        std::filesystem::remove_all(folder_);
    }

    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    static platform::UString Name(const std::string& path) { return platform::utf8ToUtf16(path); }

    static Bytes Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(file), {});
    }
    static void Write(const std::string& path, const Bytes& bytes) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // Sets the file's times `seconds` back from now.
    static void Age(const std::string& path, int seconds) {
        struct timespec now {};
        ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
        now.tv_sec -= seconds;
        const struct timespec times[2] = {now, now};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // A unit whose blocks hold values of their own.
    static ComPtr<ComObject<TestUnit>> FilledUnit() {
        auto unit = make<TestUnit>();
        for (std::size_t i = 0; i < unit->mics.size(); ++i) {
            unit->mics[i]->SetGain(static_cast<std::int16_t>(100 * (i + 1)));
            unit->mics[i]->filter->SetGain(static_cast<std::int16_t>(-10 * (i + 1)));
        }
        unit->preset->record.value = 1234;
        unit->SetStringProperty(PRP_NAME, unit->record.label, sizeof unit->record.label,
                                u"BOARDROOM");
        return unit;
    }

    // Every object of one tree beside its counterpart in the other, by walking both.
    static void ExpectSameTrees(CTANDUBaseObj& a, CTANDUBaseObj& b) {
        ComPtr<platform::com::IDispatch> other(b.DispatchIdentity());
        platform::com::Variant result;
        std::array<platform::com::Variant, 1> args{platform::com::Variant(other)};
        ASSERT_EQ(
            a.DispatchIdentity()->Invoke(ITANDUBaseObj::Dispid::IsObjectDifferent,
                                         platform::com::InvokeKind::PropertyGet, args, &result),
            platform::com::S_OK);
        EXPECT_EQ(result, platform::com::Variant(VariantBool{0})) << a.TypeName();
        ASSERT_EQ(a.ChildCount(), b.ChildCount());
        CTANDUBaseObj* childA = a.FirstChildAddRef();
        CTANDUBaseObj* childB = b.FirstChildAddRef();
        while (childA != nullptr && childB != nullptr) {
            ExpectSameTrees(*childA, *childB);
            CTANDUBaseObj* nextA = a.NextChildAddRef(childA);
            CTANDUBaseObj* nextB = b.NextChildAddRef(childB);
            childA->ReleaseObject();
            childB->ReleaseObject();
            childA = nextA;
            childB = nextB;
        }
    }


    std::string folder_;
};

TEST_F(ConfigDocumentTest, ABlockOnItsOwnIsWrittenByteForByte) {
    auto filter = make<TestFilter>();
    ASSERT_EQ(filter->SaveDocument(Name(Path("filter.doc")), VARIANT_TRUE), platform::com::S_OK);
    const Bytes expected = {
        // header: magic, version 1, kind 1, format 1.0, payload at 14, second magic
        0xAF, 0xBE, 0xAD, 0xDE, 0x01, 0x01, 0x00, 0x01, 0x0E, 0x00, 0xEF, 0xBE, 0xAD, 0xDE,
        // the collection: magic, one record
        0x88, 0xFF, 0x88, 0xFF, 0x01, 0x00, 0x00, 0x00,
        // type 12, keys 0 0 0 0, 22 bytes
        0x0C, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x16, 0x00, 0x00,
        0x00,
        // label "BLOCK", gain, mute, level, value, four bytes
        0x05, 0x00, 'B', 'L', 'O', 'C', 'K', 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x02, 0x03, 0x04,
        // the sum of the data bytes: 378
        0x7A, 0x01, 0x00, 0x00};
    EXPECT_EQ(Read(Path("filter.doc")), expected);
    const auto header = CConfigDocument::MakeHeader(3);
    EXPECT_EQ(Bytes(header.begin(), header.end()),
              (Bytes{0xAF, 0xBE, 0xAD, 0xDE, 0x01, 0x03, 0x00, 0x01, 0x0E, 0x00, 0xEF, 0xBE, 0xAD,
                     0xDE}));
}

TEST_F(ConfigDocumentTest, ASavedTreeOpensIntoAnotherAsTheSame) {
    auto saved = FilledUnit();
    ASSERT_TRUE(saved->IsDirty());
    ASSERT_EQ(saved->SaveDocument(Name(Path("unit.q45")), VARIANT_FALSE), platform::com::S_OK);
    EXPECT_FALSE(saved->IsDirty());
    EXPECT_EQ(saved->ReportedQuality(), QUALITY_CACHE);
    EXPECT_TRUE(saved->mics[0]->filter->DocumentUsed());
    VariantBool hasDocument{0};
    saved->mics[2]->filter->get_HasDocument(&hasDocument);
    EXPECT_EQ(hasDocument.raw, 1);

    auto opened = make<TestUnit>();
    opened->mics[0]->SetGain(-1);
    ASSERT_EQ(opened->OpenDocument(Name(Path("unit.q45")), VARIANT_TRUE), platform::com::S_OK);
    ExpectSameTrees(*saved, *opened);
    EXPECT_FALSE(opened->IsDirty());
    EXPECT_EQ(opened->ReportedQuality(), QUALITY_CACHE);
    EXPECT_STREQ(opened->record.label, "BOARDROOM");

    // Records stand in the reverse of the order they were saved in: the unit first
    // saved, the first microphone's filter last.
    const Bytes file = Read(Path("unit.q45"));
    ASSERT_GT(file.size(), 14u + 8 + 24);
    EXPECT_EQ(file[14 + 4], 8);  // unit, three mics, three filters, the preset
    EXPECT_EQ(file[14 + 8], ID_TANDUFilter);
    EXPECT_EQ(file[14 + 8 + 8], 1);    // key 1: microphone 1
    EXPECT_EQ(file[14 + 8 + 16], 32);  // key 3: its filter
    EXPECT_EQ(CConfigDocument::ProbeDocumentType(Path("unit.q45")), ID_TANDUQ45);
}

TEST_F(ConfigDocumentTest, NamesComeFromTheCallOrTheLastDocument) {
    auto unit = FilledUnit();
    EXPECT_EQ(unit->SaveDocument(u"", VARIANT_TRUE), platform::com::makeErrorResult(2));
    EXPECT_EQ(platform::com::takeErrorInfo()->description,
              u"No document name was specified to save.");
    EXPECT_EQ(unit->OpenDocument(u"", VARIANT_TRUE), platform::com::makeErrorResult(2));
    EXPECT_EQ(platform::com::takeErrorInfo()->description,
              u"No document name was specified to load.");
    EXPECT_EQ(unit->OpenDocument(Name(Path("missing.q45")), VARIANT_TRUE),
              platform::com::makeErrorResult(1));
    EXPECT_EQ(platform::com::takeErrorInfo()->description,
              u"Failed to open file for reading: No such file or directory: \"" +
                  Name(Path("missing.q45")) + u"\"");
    std::filesystem::create_directory(Path("folder.q45"));
    EXPECT_EQ(unit->OpenDocument(Name(Path("folder.q45")), VARIANT_TRUE),
              platform::com::makeErrorResult(1));
    EXPECT_EQ(
        platform::com::takeErrorInfo()->description,
        u"Failed to open file for reading: Is a directory: \"" + Name(Path("folder.q45")) + u"\"");

    ASSERT_EQ(unit->SaveDocument(Name(Path("first.q45")), VARIANT_TRUE), platform::com::S_OK);
    unit->mics[1]->SetGain(55);
    ASSERT_EQ(unit->SaveDocument(u"", VARIANT_TRUE), platform::com::S_OK);
    auto opened = make<TestUnit>();
    ASSERT_EQ(opened->OpenDocument(Name(Path("first.q45")), VARIANT_TRUE), platform::com::S_OK);
    EXPECT_EQ(opened->mics[1]->Gain(), 55);
}

TEST_F(ConfigDocumentTest, OpeningForTheObjectAloneLoadsOnlyItsOwnRecord) {
    auto saved = FilledUnit();
    ASSERT_EQ(saved->SaveDocument(Name(Path("unit.q45")), VARIANT_TRUE), platform::com::S_OK);
    // Only VARIANT_TRUE asks for the descendants; 1 does not.
    for (VariantBool forChildren : {VARIANT_FALSE, VariantBool{1}}) {
        auto opened = make<TestUnit>();
        ASSERT_EQ(opened->OpenDocument(Name(Path("unit.q45")), forChildren), platform::com::S_OK);
        EXPECT_STREQ(opened->record.label, "BOARDROOM");
        EXPECT_EQ(opened->mics[0]->Gain(), 0);
        VariantBool hasDocument{0};
        opened->mics[0]->get_HasDocument(&hasDocument);
        EXPECT_EQ(hasDocument.raw, 1);
    }
    // The microphone's record found relative to the microphone opened on.
    auto other = make<TestUnit>();
    ASSERT_EQ(other->mics[1]->OpenDocument(Name(Path("unit.q45")), VARIANT_TRUE),
              platform::com::S_OK);
    EXPECT_EQ(other->mics[1]->Gain(), 200);
    EXPECT_EQ(other->mics[1]->filter->Gain(), -20);
}

TEST_F(ConfigDocumentTest, ADocumentEqualToACurrentObjectLoadsNothingButAPresetAlways) {
    auto saved = FilledUnit();
    ASSERT_EQ(saved->SaveDocument(Name(Path("unit.q45")), VARIANT_TRUE), platform::com::S_OK);
    auto opened = FilledUnit();
    opened->connected = true;
    opened->SetHasComm(1);
    opened->mics[0]->SetQuality(QUALITY_CURRENT, 1);
    opened->preset->SetQuality(QUALITY_CURRENT, 1);
    opened->mics[0]->sent.clear();
    opened->preset->sent.clear();
    ASSERT_EQ(opened->OpenDocument(Name(Path("unit.q45")), VARIANT_TRUE), platform::com::S_OK);
    EXPECT_TRUE(opened->mics[0]->sent.empty());
    EXPECT_FALSE(opened->mics[0]->OwnDirty());
    // Loaded while connected: sent at once.
    EXPECT_EQ(opened->preset->sent, std::vector<EPropertyOrd>{PRP_ALL});
}

TEST_F(ConfigDocumentTest, ACorruptFileChangesNothing) {
    auto source = FilledUnit();
    ASSERT_EQ(source->SaveDocument(Name(Path("good.q45")), VARIANT_TRUE), platform::com::S_OK);
    const Bytes good = Read(Path("good.q45"));
    const std::size_t firstLength = 14 + 8 + 20;  // the first record's length field

    const char* corrupt = "Incompatible or corrupt file.";
    const char* unreadable = "Failed to copy data from file stream";
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"magic", [](Bytes& b) { b[0] ^= 1; }, corrupt},
        {"version 2", [](Bytes& b) { b[4] = 2; }, corrupt},
        {"format 257", [](Bytes& b) { b[6] = 1; }, corrupt},
        {"kind 0", [](Bytes& b) { b[5] = 0; }, corrupt},
        {"kind 4", [](Bytes& b) { b[5] = 4; }, corrupt},
        {"a 9-byte file", [](Bytes& b) { b.resize(9); }, corrupt},
        {"an empty file", [](Bytes& b) { b.clear(); }, corrupt},
        {"payload inside the header", [](Bytes& b) { b[8] = 13; }, corrupt},
        {"offset past the end",
         [](Bytes& b) {
             b[8] = static_cast<std::uint8_t>((b.size() + 1) & 0xFF);
             b[9] = static_cast<std::uint8_t>((b.size() + 1) >> 8);
         },
         unreadable},
        {"a bad sum", [](Bytes& b) { b.back() ^= 1; }, unreadable},
        {"a record length past the end",
         [&](Bytes& b) {
             b[firstLength] = 0xF0;
             b[firstLength + 3] = 0x7F;
         },
         unreadable},
        {"a cut payload", [](Bytes& b) { b.erase(b.end() - 3, b.end()); }, unreadable},
        {"a header alone", [](Bytes& b) { b.resize(14); }, unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto target = make<TestUnit>();
        ASSERT_EQ(target->SaveDocument(Name(Path("target.q45")), VARIANT_TRUE),
                  platform::com::S_OK);
        const auto document = target->OwnDocument();
        target->mics[1]->SetGain(77);
        const Bytes streamBefore = target->StreamOf(2);

        Bytes damaged = good;
        c.damage(damaged);
        Write(Path("bad.q45"), damaged);
        EXPECT_EQ(target->OpenDocument(Name(Path("bad.q45")), VARIANT_TRUE),
                  platform::com::makeErrorResult(1));
        const auto info = platform::com::takeErrorInfo();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->description, platform::utf8ToUtf16(c.message));
        EXPECT_EQ(target->OwnDocument(), document);
        EXPECT_EQ(target->mics[1]->Gain(), 77);
        EXPECT_TRUE(target->mics[1]->OwnDirty());
        EXPECT_EQ(target->StreamOf(2), streamBefore);
        EXPECT_EQ(target->mics[0]->Gain(), 0);
    }

    // A damaged second magic is not looked at.
    Bytes secondMagic = good;
    secondMagic[12] = 0;
    Write(Path("second.q45"), secondMagic);
    auto opened = make<TestUnit>();
    EXPECT_EQ(opened->OpenDocument(Name(Path("second.q45")), VARIANT_TRUE), platform::com::S_OK);
    EXPECT_EQ(opened->mics[2]->Gain(), 300);
}

TEST_F(ConfigDocumentTest, AnotherModelsDocumentLoadsTheBlocksAtTheSamePlaces) {
    auto q47 = make<TestQ47>();
    q47->mics[0]->SetGain(-250);
    q47->SetStringProperty(PRP_NAME, q47->record.label, sizeof q47->record.label, u"Q47");
    ASSERT_EQ(q47->SaveDocument(Name(Path("unit.q47")), VARIANT_TRUE), platform::com::S_OK);
    EXPECT_EQ(CConfigDocument::ProbeDocumentType(Path("unit.q47")), ID_TANDUQ47);
    EXPECT_EQ(Read(Path("unit.q47"))[5], 2);

    auto q45 = make<TestUnit>();
    ASSERT_EQ(q45->OpenDocument(Name(Path("unit.q47")), VARIANT_TRUE), platform::com::S_OK);
    EXPECT_STREQ(q45->record.label, "BLOCK");
    EXPECT_EQ(q45->mics[0]->Gain(), -250);
}

// Opened on a connected unit, the values go to the unit at once and again when it
// next connects; the blocks are not taken for the document's.
TEST_F(ConfigDocumentTest, ADocumentOpenedOnAConnectedUnitGoesToTheUnit) {
    auto source = FilledUnit();
    ASSERT_EQ(source->SaveDocument(Name(Path("unit.q45")), VARIANT_TRUE), platform::com::S_OK);
    auto opened = make<TestUnit>();
    opened->connected = true;
    ASSERT_EQ(opened->OpenDocument(Name(Path("unit.q45")), VARIANT_TRUE), platform::com::S_OK);
    TestMic& mic = *opened->mics[1];
    EXPECT_EQ(mic.Gain(), 200);
    EXPECT_EQ(mic.sent, std::vector<EPropertyOrd>{PRP_ALL});
    EXPECT_TRUE(mic.SendOnConnect());
    EXPECT_EQ(mic.OwnQuality(), QUALITY_PENDING_UP);
    EXPECT_FALSE(mic.OwnDirty());
}

TEST_F(ConfigDocumentTest, ARecordFailingItsCheckIsRefusedAndTheRestLoads) {
    auto source = FilledUnit();
    source->mics[1]->record.gain = 2000;  // as a damaged or foreign document holds it
    ASSERT_EQ(source->SaveDocument(Name(Path("unit.q45")), VARIANT_TRUE), platform::com::S_OK);
    auto opened = make<TestUnit>();
    EXPECT_EQ(opened->OpenDocument(Name(Path("unit.q45")), VARIANT_TRUE),
              platform::com::makeErrorResult(1));
    EXPECT_EQ(platform::com::takeErrorInfo()->description,
              u"Invalid settings were not loaded: TANDUMic 2");
    EXPECT_EQ(opened->mics[1]->Gain(), 0);
    EXPECT_EQ(opened->mics[2]->Gain(), 300);
    EXPECT_EQ(opened->mics[1]->filter->Gain(), -20);
}

TEST_F(ConfigDocumentTest, AShortRecordOfAnOlderDocumentLoadsWhatItHas) {
    // One filter record of label "AB" and gain 100 only.
    Bytes file = {0xAF, 0xBE, 0xAD, 0xDE, 0x01, 0x01, 0x00, 0x01, 0x0E, 0x00, 0xEF, 0xBE, 0xAD,
                  0xDE, 0x88, 0xFF, 0x88, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00};
    file.insert(file.end(), 16, 0);
    const Bytes data = {0x02, 0x00, 'A', 'B', 0x64, 0x00};
    file.insert(file.end(), {static_cast<std::uint8_t>(data.size()), 0, 0, 0});
    file.insert(file.end(), data.begin(), data.end());
    std::uint32_t sum = 0;
    for (std::uint8_t b : data) sum += b;
    file.insert(file.end(),
                {static_cast<std::uint8_t>(sum), static_cast<std::uint8_t>(sum >> 8), 0, 0});
    Write(Path("old.doc"), file);

    auto filter = make<TestFilter>();
    filter->record.value = 42;
    ASSERT_EQ(filter->OpenDocument(Name(Path("old.doc")), VARIANT_TRUE), platform::com::S_OK);
    EXPECT_STREQ(filter->record.label, "AB");
    EXPECT_EQ(filter->Gain(), 100);
    EXPECT_EQ(filter->record.value, 42);
}

TEST_F(ConfigDocumentTest, ASaveThatCannotBeWrittenLeavesEverythingAsItWas) {
    Write(Path("plain"), Bytes{'x'});
    auto unit = FilledUnit();
    EXPECT_EQ(unit->SaveDocument(Name(Path("plain/unit.q45")), VARIANT_TRUE),
              platform::com::makeErrorResult(1));
    EXPECT_EQ(platform::com::takeErrorInfo()->description,
              u"Failed to open file for writing: Not a directory: \"" +
                  Name(Path("plain/unit.q45")) + u"\"");
    EXPECT_TRUE(unit->OwnDirty());
    for (auto& mic : unit->mics) EXPECT_TRUE(mic->OwnDirty());
    EXPECT_FALSE(unit->OwnsDocument());
    EXPECT_EQ(Read(Path("plain")), Bytes{'x'});

    // A target that cannot be replaced: the temporary file goes again.
    std::filesystem::create_directory(Path("folder.q45"));
    EXPECT_EQ(unit->SaveDocument(Name(Path("folder.q45")), VARIANT_TRUE),
              platform::com::makeErrorResult(1));
    platform::com::takeErrorInfo();
    EXPECT_TRUE(unit->mics[2]->filter->OwnDirty());
    EXPECT_EQ(FolderEntries().size(), 2u);
}

TEST_F(ConfigDocumentTest, AReplacedDocumentKeepsItsPermissions) {
    auto unit = FilledUnit();
    ASSERT_EQ(unit->SaveDocument(Name(Path("unit.q45")), VARIANT_TRUE), platform::com::S_OK);
    ::chmod(Path("unit.q45").c_str(), 0640);
    unit->mics[0]->SetGain(9);
    ASSERT_EQ(unit->SaveDocument(u"", VARIANT_TRUE), platform::com::S_OK);
    struct stat info {};
    ASSERT_EQ(::stat(Path("unit.q45").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"unit.q45"});
}

TEST_F(ConfigDocumentTest, AProcessKilledInTheMiddleOfASaveLeavesTheOldDocumentWhole) {
    auto unit = FilledUnit();
    ASSERT_EQ(unit->SaveDocument(Name(Path("unit.q45")), VARIANT_TRUE), platform::com::S_OK);
    const Bytes original = Read(Path("unit.q45"));

    platform::testing::StoppedChild child;  // it stops inside the save and says 'W'
    ASSERT_TRUE(child.start(MODEL_SAVE_CHILD, {Path("unit.q45")}));
    ASSERT_TRUE(child.awaitWord('W'));
    EXPECT_TRUE(child.kill());

    EXPECT_EQ(Read(Path("unit.q45")), original);
    auto opened = make<TestUnit>();
    ASSERT_EQ(opened->OpenDocument(Name(Path("unit.q45")), VARIANT_TRUE), platform::com::S_OK);
    EXPECT_EQ(opened->mics[0]->Gain(), 100);
    // What the killed save left beside it does not stand in the way of the next save.
    opened->mics[0]->SetGain(5);
    EXPECT_EQ(opened->SaveDocument(u"", VARIANT_TRUE), platform::com::S_OK);
}

// Temporaries that killed saves left behind go at the next save of that name once they
// are old; a save in progress in a live process keeps its own, and other files stay.
TEST_F(ConfigDocumentTest, TheNextSaveRemovesTheTemporariesOfKilledSaves) {
    auto unit = FilledUnit();
    ASSERT_EQ(unit->SaveDocument(Name(Path("unit.q45")), VARIANT_TRUE), platform::com::S_OK);
    const auto temporaries = [&] {
        std::vector<std::string> found;
        for (const std::string& name : FolderEntries())
            if (name.rfind("unit.q45.~", 0) == 0) found.push_back(name);
        return found;
    };

    platform::testing::StoppedChild saving;  // stays inside its save
    ASSERT_TRUE(saving.start(MODEL_SAVE_CHILD, {Path("unit.q45")}));
    ASSERT_TRUE(saving.awaitWord('W'));
    const std::vector<std::string> live = temporaries();
    ASSERT_EQ(live.size(), 1u);
    platform::testing::StoppedChild killed;
    ASSERT_TRUE(killed.start(MODEL_SAVE_CHILD, {Path("unit.q45")}));
    ASSERT_TRUE(killed.awaitWord('W'));
    ASSERT_TRUE(killed.kill());
    std::vector<std::string> left = temporaries();
    ASSERT_EQ(left.size(), 2u);
    left.erase(std::find(left.begin(), left.end(), live[0]));

    // Names that only look alike, and another document's temporary, are not this save's.
    const std::vector<std::string> others = {"unit.q45.~notes", "unit.q45.~12x-1", "unit.q45.~-1",
                                             "other.q45" + left[0].substr(8)};
    for (const std::string& name : others) Write(Path(name), Bytes{'k'});
    // All of them as old as abandoned ones: what decides is whose they are.
    for (const std::string& name : FolderEntries())
        if (name != "unit.q45") Age(Path(name), 120);

    unit->mics[0]->SetGain(7);
    ASSERT_EQ(unit->SaveDocument(u"", VARIANT_TRUE), platform::com::S_OK);
    const std::vector<std::string> after = temporaries();
    EXPECT_EQ(std::count(after.begin(), after.end(), left[0]), 0);
    EXPECT_EQ(std::count(after.begin(), after.end(), live[0]), 1);
    for (const std::string& name : others) EXPECT_EQ(Read(Path(name)), Bytes{'k'}) << name;
    // The live save's temporary is still there; once it is killed, the next save takes it.
    EXPECT_EQ(after.size(), 4u);  // with the three look-alikes
    ASSERT_TRUE(saving.kill());
    Age(Path(live[0]), 120);
    ASSERT_EQ(unit->SaveDocument(u"", VARIANT_TRUE), platform::com::S_OK);
    EXPECT_EQ(temporaries().size(), 3u);  // the look-alikes
    auto opened = make<TestUnit>();
    ASSERT_EQ(opened->OpenDocument(Name(Path("unit.q45")), VARIANT_TRUE), platform::com::S_OK);
    EXPECT_EQ(opened->mics[0]->Gain(), 7);
}

// A process id that is not alive here may be a save in another container or on another
// host sharing the folder: its temporary goes only when it has not changed for a minute
// (by the file times, so a clock ahead of ours keeps it too).
TEST_F(ConfigDocumentTest, ASaveLeavesTheYoungTemporariesOfProcessesItDoesNotKnow) {
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string goneName = "unit.q45.~" + std::to_string(gone) + "-";
    const std::string liveName = "unit.q45.~" + std::to_string(::getppid()) + "-";
    struct Case {
        std::string name;
        int ageSeconds;  // negative: ahead of this machine's clock
        bool removed;
    };
    const Case cases[] = {
        {goneName + "0", 0, false}, {goneName + "1", 45, false},  {goneName + "2", -600, false},
        {goneName + "3", 75, true}, {goneName + "4", 3600, true}, {liveName + "5", 3600, false},
    };
    for (const Case& c : cases) {
        Write(Path(c.name), Bytes{'t'});
        Age(Path(c.name), c.ageSeconds);
    }
    auto unit = FilledUnit();
    ASSERT_EQ(unit->SaveDocument(Name(Path("unit.q45")), VARIANT_TRUE), platform::com::S_OK);
    const std::vector<std::string> left = FolderEntries();
    for (const Case& c : cases)
        EXPECT_EQ(std::count(left.begin(), left.end(), c.name), c.removed ? 0 : 1)
            << c.name << " aged " << c.ageSeconds;
    EXPECT_EQ(left.size(), 1u + 4u);  // the document and the temporaries that stay
}

// A save through a symbolic link replaces the document the link points to, through a
// temporary file beside it; the link stays a link.
TEST_F(ConfigDocumentTest, ASaveThroughALinkWritesTheDocumentItPointsTo) {
    std::filesystem::create_directory(Path("kept"));
    auto unit = FilledUnit();
    ASSERT_EQ(unit->SaveDocument(Name(Path("kept/real.q45")), VARIANT_TRUE), platform::com::S_OK);
    std::filesystem::create_symlink("kept/real.q45", Path("near.q45"));     // relative
    std::filesystem::create_symlink(Path("near.q45"), Path("far.q45"));     // a chain
    std::filesystem::create_symlink("kept/new.q45", Path("dangling.q45"));  // no target yet

    for (const std::string link : {"near.q45", "far.q45"}) {
        unit->mics[0]->SetGain(link == "near.q45" ? 11 : 22);
        ASSERT_EQ(unit->SaveDocument(Name(Path(link)), VARIANT_TRUE), platform::com::S_OK)
            << link;
        EXPECT_TRUE(std::filesystem::is_symlink(Path(link))) << link;
        auto opened = make<TestUnit>();
        ASSERT_EQ(opened->OpenDocument(Name(Path("kept/real.q45")), VARIANT_TRUE),
                  platform::com::S_OK);
        EXPECT_EQ(opened->mics[0]->Gain(), link == "near.q45" ? 11 : 22) << link;
    }
    ASSERT_EQ(unit->SaveDocument(Name(Path("dangling.q45")), VARIANT_TRUE), platform::com::S_OK);
    EXPECT_TRUE(std::filesystem::is_symlink(Path("dangling.q45")));
    EXPECT_EQ(Read(Path("kept/new.q45")), Read(Path("kept/real.q45")));
    // Nothing else was left in either folder.
    std::vector<std::string> entries = FolderEntries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"dangling.q45", "far.q45", "kept", "near.q45"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("kept")),
                            std::filesystem::directory_iterator()),
              2);

    // A loop of links is no file: the save fails and changes nothing.
    std::filesystem::create_symlink(Path("loop-b"), Path("loop-a"));
    std::filesystem::create_symlink(Path("loop-a"), Path("loop-b"));
    EXPECT_EQ(unit->SaveDocument(Name(Path("loop-a")), VARIANT_TRUE),
              platform::com::makeErrorResult(1));
    const auto info = platform::com::takeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->description,
              u"Failed to open file for writing: Too many levels of symbolic links: \"" +
                  Name(Path("loop-a")) + u"\"");
    EXPECT_TRUE(std::filesystem::is_symlink(Path("loop-a")));
}

// A pipe or a device is no document: a pipe without a writer would hold the call for
// good, a device without end would fill memory.
TEST_F(ConfigDocumentTest, OnlyRegularFilesAreRead) {
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    auto unit = make<TestUnit>();
    for (const std::string& path : {Path("pipe"), std::string("/dev/null")}) {
        EXPECT_EQ(unit->OpenDocument(Name(path), VARIANT_TRUE), platform::com::makeErrorResult(1))
            << path;
        const auto info = platform::com::takeErrorInfo();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->description,
                  u"Failed to open file for reading: Not a regular file: \"" + Name(path) + u"\"");
        EXPECT_EQ(CConfigDocument::ProbeDocumentType(path), ID_TANDUNone);
    }
}

TEST_F(ConfigDocumentTest, TheHeaderProbeNamesTheUnitModel) {
    for (std::uint8_t kind : {1, 2, 3}) {
        const auto header = CConfigDocument::MakeHeader(kind);
        Write(Path("probe"), Bytes(header.begin(), header.begin() + 10));
        EXPECT_EQ(CConfigDocument::ProbeDocumentType(Path("probe")),
                  CConfigDocument::TypeOfKind(kind));
    }
    EXPECT_EQ(CConfigDocument::TypeOfKind(2), ID_TANDUQ47);
    EXPECT_EQ(CConfigDocument::TypeOfKind(3), ID_TANDUNimbra);
    Write(Path("probe"), Bytes{0xAF, 0xBE, 0xAD, 0xDE, 1, 1, 0, 1, 14});
    EXPECT_EQ(CConfigDocument::ProbeDocumentType(Path("probe")), ID_TANDUNone);
    EXPECT_EQ(CConfigDocument::ProbeDocumentType(Path("none")), ID_TANDUNone);
    // A block saved on its own carries the model of its unit.
    auto q47 = make<TestQ47>();
    ASSERT_EQ(q47->mics[0]->SaveDocument(Name(Path("mic.doc")), VARIANT_TRUE),
              platform::com::S_OK);
    EXPECT_EQ(CConfigDocument::ProbeDocumentType(Path("mic.doc")), ID_TANDUQ47);
}

}  // namespace

namespace {

// Folders and files named in other scripts, as everyday Linux file names (UTF-8).
const std::vector<std::pair<std::string, std::string>> kScriptNames = {
    {"Café €", "Zürich.q45"},                                // what Windows-1252 holds
    {"Έγγραφα", "αίθουσα.q45"},                              // Greek
    {"מסמכים של החדר", "חדר ישיבות.q45"},                    // Hebrew, right to left
    {"Документы", "зал.q45"},                                // Cyrillic
    {"会议文件", "会议室.q45"},                              // Chinese
    {"rooms \xF0\x9F\x8E\x9B", "mic \xF0\x9F\x8E\xA4.q45"},  // emoji, beyond 16 bits
};

// A folder path below `root` of exactly `bytes` bytes for a file named `file`: folders
// of at most 200 bytes, so every name stays below the limit for one.
std::string PathOfLength(const std::string& root, const std::string& file, std::size_t bytes) {
    std::string path = root;
    char letter = 'a';
    while (path.size() + 1 + file.size() < bytes) {
        const std::size_t room = bytes - path.size() - 1 - file.size();
        // Leave room for the slash of the next folder and at least one letter.
        std::size_t take = std::min<std::size_t>(200, room - 1);
        if (room - 1 - take == 1) --take;
        if (take == 0) break;
        path += "/" + std::string(take, letter++);
        std::filesystem::create_directory(path);
    }
    return path + "/" + file;
}

}  // namespace

// The path goes to the file system whole, as its own UTF-8 bytes, both ways: a
// document in a folder of any script is saved, named and opened as the user chose it.
TEST_F(ConfigDocumentTest, DocumentsUnderNamesOfAnyScriptAreSavedAndOpened) {
    for (std::size_t i = 0; i < kScriptNames.size(); ++i) {
        const auto& [folder, file] = kScriptNames[i];
        SCOPED_TRACE(folder + "/" + file);
        ASSERT_TRUE(std::filesystem::create_directory(Path(folder)));
        const std::string path = Path(folder + "/" + file);
        auto unit = FilledUnit();
        ASSERT_EQ(unit->SaveDocument(Name(path), VARIANT_TRUE), platform::com::S_OK)
            << platform::utf16ToUtf8(platform::com::takeErrorInfo()->description);
        EXPECT_EQ(FolderEntries().size(), i + 1);
        EXPECT_TRUE(std::filesystem::is_regular_file(path));
        platform::UString name;
        ASSERT_EQ(unit->get_DocumentName(&name), platform::com::S_OK);
        EXPECT_EQ(name, Name(path));
        // A save under its own name goes to the same file.
        unit->mics[0]->SetGain(77);
        ASSERT_EQ(unit->SaveDocument(u"", VARIANT_TRUE), platform::com::S_OK);
        EXPECT_EQ(CConfigDocument::ProbeDocumentType(path), ID_TANDUQ45);

        auto opened = make<TestUnit>();
        ASSERT_EQ(opened->OpenDocument(Name(path), VARIANT_TRUE), platform::com::S_OK)
            << platform::utf16ToUtf8(platform::com::takeErrorInfo()->description);
        EXPECT_EQ(opened->mics[0]->Gain(), 77);
        ASSERT_EQ(opened->get_DocumentName(&name), platform::com::S_OK);
        EXPECT_EQ(name, Name(path));
    }
}

// Paths are taken as long as the system takes them, never cut: a 300-character path,
// a name of the most bytes a name can have, a path of the most a path can have.
TEST_F(ConfigDocumentTest, PathsAsLongAsTheSystemTakesAreKeptWhole) {
    const std::string hebrew = "\xD7\xA9";  // one letter, two bytes
    std::string longName;
    while (longName.size() + hebrew.size() + 4 <= platform::kMaxNameBytes) longName += hebrew;
    longName += ".q45";
    ASSERT_LE(longName.size(), platform::kMaxNameBytes);
    ASSERT_GT(longName.size(), platform::kMaxNameBytes - 2);
    std::string mixedFolder = Path(std::string(120, 'f'));
    std::filesystem::create_directory(mixedFolder);
    mixedFolder += "/" + hebrew + std::string(100, 'g');
    std::filesystem::create_directory(mixedFolder);
    const std::vector<std::string> paths = {
        PathOfLength(folder_, "three hundred.q45", 300),
        mixedFolder + "/" + longName,
        PathOfLength(folder_, "longest.q45", platform::kMaxPathBytes),
    };
    ASSERT_EQ(paths[0].size(), 300u);
    ASSERT_EQ(paths[2].size(), platform::kMaxPathBytes);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path.size());
        auto unit = FilledUnit();
        unit->mics[1]->SetGain(static_cast<std::int16_t>(path.size() % 1000));
        ASSERT_EQ(unit->SaveDocument(Name(path), VARIANT_TRUE), platform::com::S_OK)
            << platform::utf16ToUtf8(platform::com::takeErrorInfo()->description);
        EXPECT_TRUE(std::filesystem::is_regular_file(path));
        platform::UString name;
        ASSERT_EQ(unit->get_DocumentName(&name), platform::com::S_OK);
        EXPECT_EQ(name, Name(path));
        // Its folder holds the document alone: no file of another name, no temporary.
        const auto folder = std::filesystem::path(path).parent_path();
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                                std::filesystem::directory_iterator()),
                  1);
        ASSERT_EQ(unit->SaveDocument(u"", VARIANT_TRUE), platform::com::S_OK);
        auto opened = make<TestUnit>();
        ASSERT_EQ(opened->OpenDocument(Name(path), VARIANT_TRUE), platform::com::S_OK)
            << platform::utf16ToUtf8(platform::com::takeErrorInfo()->description);
        EXPECT_EQ(opened->mics[1]->Gain(), static_cast<std::int16_t>(path.size() % 1000));
        EXPECT_EQ(CConfigDocument::ProbeDocumentType(path), ID_TANDUQ45);
    }
}

// A name that no file can have is refused, and the refusal names it; nothing is
// written, and the object keeps its document and its changes.
TEST_F(ConfigDocumentTest, ANameThatCannotBeTakenIsRefusedAndNamed) {
    auto unit = FilledUnit();
    ASSERT_EQ(unit->SaveDocument(Name(Path("kept.q45")), VARIANT_TRUE), platform::com::S_OK);
    const Bytes kept = Read(Path("kept.q45"));
    unit->mics[0]->SetGain(12);

    std::filesystem::create_directory(folder_ + "/deep");
    std::string tooLongName;
    while (tooLongName.size() <= platform::kMaxNameBytes) tooLongName += "\xD7\xA9";  // Hebrew
    const std::string tooLongPath =
        PathOfLength(folder_ + "/deep", "x.q45", platform::kMaxPathBytes + 1);
    struct Case {
        platform::UString name;
        std::string named;  // what the refusal must name
    };
    const std::vector<Case> cases = {
        {Name(Path(tooLongName)), tooLongName},
        {Name(tooLongPath), tooLongPath},
        {Name(Path("nul")) + u'\0' + u"x.q45", Path("nul")},
        {Name(Path("half ")) + char16_t(0xD83C) + u".q45", Path("half ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named.size());
        EXPECT_EQ(unit->SaveDocument(c.name, VARIANT_TRUE), platform::com::makeErrorResult(2));
        const auto info = platform::com::takeErrorInfo();
        ASSERT_TRUE(info);
        EXPECT_NE(platform::utf16ToUtf8(info->description).find(c.named), std::string::npos)
            << platform::utf16ToUtf8(info->description);
        EXPECT_EQ(unit->OpenDocument(c.name, VARIANT_TRUE), platform::com::makeErrorResult(2));
        platform::com::takeErrorInfo();
        platform::UString name;
        ASSERT_EQ(unit->get_DocumentName(&name), platform::com::S_OK);
        EXPECT_EQ(name, Name(Path("kept.q45")));
        EXPECT_TRUE(unit->mics[0]->OwnDirty());
        EXPECT_EQ(unit->mics[0]->Gain(), 12);
    }
    std::vector<std::string> entries = FolderEntries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"deep", "kept.q45"}));
    EXPECT_EQ(Read(Path("kept.q45")), kept);
}

namespace {

// The names of the files in `folder` and their bytes, to compare before and after.
std::map<std::string, Bytes> FolderFiles(const std::string& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        files[entry.path().string()] = Bytes(std::istreambuf_iterator<char>(file), {});
    }
    return files;
}

platform::UString DocumentNameOf(CTANDUBaseObj& object) {
    return platform::utf8ToUtf16(object.DocumentName());
}

}  // namespace

// A document read into a connected unit is an import: the unit takes its values, and
// its own document stays what it was. Without one, a plain save has no name to write
// to; with one, it goes there. The imported file is never written.
TEST_F(ConfigDocumentTest, AnImportLeavesTheUnitsDocumentAsItWas) {
    auto source = FilledUnit();
    ASSERT_EQ(source->SaveDocument(Name(Path("second room.q45")), VARIANT_TRUE),
              platform::com::S_OK);
    const auto files = FolderFiles(folder_);

    auto unit = make<TestUnit>();
    unit->connected = true;
    ASSERT_EQ(unit->OpenDocument(Name(Path("second room.q45")), VARIANT_TRUE), platform::com::S_OK);
    EXPECT_EQ(unit->mics[1]->Gain(), 200);
    EXPECT_EQ(DocumentNameOf(*unit), u"");
    VariantBool value{};
    ASSERT_EQ(unit->get_HasDocument(&value), platform::com::S_OK);
    EXPECT_FALSE(value.isTrue());
    ASSERT_EQ(unit->get_Dirty(&value), platform::com::S_OK);
    EXPECT_TRUE(value.isTrue()) << "its settings are in no document";
    EXPECT_EQ(unit->SaveDocument(u"", VARIANT_TRUE), platform::com::makeErrorResult(2));
    EXPECT_EQ(platform::com::takeErrorInfo()->description,
              u"No document name was specified to save.");
    EXPECT_EQ(FolderFiles(folder_), files);

    // A unit with a document of its own keeps it, and a save goes there.
    auto owned = make<TestUnit>();
    ASSERT_EQ(owned->SaveDocument(Name(Path("first room.q45")), VARIANT_TRUE), platform::com::S_OK);
    const auto document = owned->OwnDocument();
    owned->connected = true;
    ASSERT_EQ(owned->OpenDocument(Name(Path("second room.q45")), VARIANT_TRUE),
              platform::com::S_OK);
    EXPECT_EQ(DocumentNameOf(*owned), Name(Path("first room.q45")));
    EXPECT_EQ(owned->OwnDocument(), document);
    ASSERT_EQ(owned->SaveDocument(u"", VARIANT_TRUE), platform::com::S_OK);
    EXPECT_EQ(Read(Path("second room.q45")), files.at(Path("second room.q45")));
    auto reread = make<TestUnit>();
    ASSERT_EQ(reread->OpenDocument(Name(Path("first room.q45")), VARIANT_TRUE),
              platform::com::S_OK);
    EXPECT_EQ(reread->mics[1]->Gain(), 200);
}

// A failed open or save keeps the name the object had, and its changes: the next plain
// save writes the object's own document, never the damaged file or the failed path.
TEST_F(ConfigDocumentTest, AFailedOpenOrSaveKeepsTheNameItHad) {
    auto source = FilledUnit();
    ASSERT_EQ(source->SaveDocument(Name(Path("damaged.q45")), VARIANT_TRUE), platform::com::S_OK);
    Bytes damaged = Read(Path("damaged.q45"));
    damaged.back() ^= 1;  // a bad sum
    Write(Path("damaged.q45"), damaged);

    auto unit = FilledUnit();
    ASSERT_EQ(unit->SaveDocument(Name(Path("own.q45")), VARIANT_TRUE), platform::com::S_OK);
    unit->mics[0]->SetGain(42);
    const std::vector<platform::UString> failing = {
        Name(Path("damaged.q45")),
        Name(Path("missing.q45")),
    };
    for (const platform::UString& name : failing) {
        EXPECT_EQ(unit->OpenDocument(name, VARIANT_TRUE), platform::com::makeErrorResult(1));
        platform::com::takeErrorInfo();
        EXPECT_EQ(DocumentNameOf(*unit), Name(Path("own.q45")));
    }
    EXPECT_EQ(unit->SaveDocument(Name(Path("no folder/unit.q45")), VARIANT_TRUE),
              platform::com::makeErrorResult(1));
    platform::com::takeErrorInfo();
    EXPECT_EQ(DocumentNameOf(*unit), Name(Path("own.q45")));
    EXPECT_TRUE(unit->mics[0]->OwnDirty());
    ASSERT_EQ(unit->SaveDocument(u"", VARIANT_TRUE), platform::com::S_OK);
    EXPECT_EQ(Read(Path("damaged.q45")), damaged);
    EXPECT_FALSE(std::filesystem::exists(Path("no folder")));
    auto reread = make<TestUnit>();
    ASSERT_EQ(reread->OpenDocument(Name(Path("own.q45")), VARIANT_TRUE), platform::com::S_OK);
    EXPECT_EQ(reread->mics[0]->Gain(), 42);

    // Without a document before, a failed open leaves none: a plain save has no name.
    auto fresh = make<TestUnit>();
    EXPECT_EQ(fresh->OpenDocument(Name(Path("damaged.q45")), VARIANT_TRUE),
              platform::com::makeErrorResult(1));
    platform::com::takeErrorInfo();
    EXPECT_EQ(fresh->SaveDocument(u"", VARIANT_TRUE), platform::com::makeErrorResult(2));
    platform::com::takeErrorInfo();
    EXPECT_EQ(Read(Path("damaged.q45")), damaged);
}

// DocumentName put keeps the whole name, held to the rule of a save's name: a name no
// file can have and a relative one (the server's working folder is not the client's)
// are refused as a save refuses them, and nothing is written.
TEST_F(ConfigDocumentTest, ADocumentNamePutIsKeptWholeOrRefusedAsASaveIs) {
    auto unit = FilledUnit();
    const std::string longPath = PathOfLength(folder_, "a long name.q45", 300);
    ASSERT_EQ(unit->put_DocumentName(Name(longPath)), platform::com::S_OK);
    EXPECT_EQ(DocumentNameOf(*unit), Name(longPath));
    ASSERT_EQ(unit->SaveDocument(u"", VARIANT_TRUE), platform::com::S_OK);
    EXPECT_TRUE(std::filesystem::is_regular_file(longPath));
    const auto files = FolderFiles(folder_);
    EXPECT_EQ(files.size(), 1u);

    std::string tooLongName;
    while (tooLongName.size() <= platform::kMaxNameBytes) tooLongName += "n";
    const std::vector<platform::UString> refused = {
        u"relative.q45",
        u"folder/relative.q45",
        Name(Path(tooLongName)),
        Name(PathOfLength(folder_, "x.q45", platform::kMaxPathBytes + 1)),
    };
    for (const platform::UString& name : refused) {
        SCOPED_TRACE(platform::utf16ToUtf8(name).size());
        EXPECT_EQ(unit->SaveDocument(name, VARIANT_TRUE), platform::com::makeErrorResult(2));
        const auto saveRefusal = platform::com::takeErrorInfo();
        ASSERT_TRUE(saveRefusal);
        EXPECT_EQ(unit->put_DocumentName(name), platform::com::makeErrorResult(2));
        const auto putRefusal = platform::com::takeErrorInfo();
        ASSERT_TRUE(putRefusal);
        EXPECT_EQ(putRefusal->description, saveRefusal->description);
        EXPECT_EQ(DocumentNameOf(*unit), Name(longPath));
    }
    unit->mics[0]->SetGain(9);
    ASSERT_EQ(unit->SaveDocument(u"", VARIANT_TRUE), platform::com::S_OK);
    const auto after = FolderFiles(folder_);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.begin()->first, longPath);

    // An empty name forgets the name.
    ASSERT_EQ(unit->put_DocumentName(u""), platform::com::S_OK);
    EXPECT_EQ(unit->SaveDocument(u"", VARIANT_TRUE), platform::com::makeErrorResult(2));
    platform::com::takeErrorInfo();
}

// A file that cannot be written or read is named, with the system's reason first.
TEST_F(ConfigDocumentTest, AFailureNamesThePathAndTheSystemsReason) {
    auto unit = FilledUnit();
    std::filesystem::create_directory(Path("folder.q45"));
    Write(Path("plain"), Bytes{'x'});
    struct Case {
        bool save;
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {true, Path("no folder/unit.q45"), "No such file or directory"},
        {true, Path("plain/unit.q45"), "Not a directory"},
        {false, Path("missing.q45"), "No such file or directory"},
        {false, Path("folder.q45"), "Is a directory"},
    };
    if (::geteuid() != 0) {
        std::filesystem::create_directory(Path("locked"));
        std::filesystem::permissions(Path("locked"), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_exec);
        cases.push_back({true, Path("locked/unit.q45"), "Permission denied"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const HRESULT result = c.save ? unit->SaveDocument(Name(c.path), VARIANT_TRUE)
                                      : unit->OpenDocument(Name(c.path), VARIANT_TRUE);
        EXPECT_EQ(result, platform::com::makeErrorResult(1));
        const auto info = platform::com::takeErrorInfo();
        ASSERT_TRUE(info);
        const std::string said = platform::utf16ToUtf8(info->description);
        const std::string start =
            c.save ? "Failed to open file for writing: " : "Failed to open file for reading: ";
        EXPECT_EQ(said, start + c.reason + ": \"" + c.path + "\"");
    }
    if (::geteuid() != 0) std::filesystem::permissions(Path("locked"), std::filesystem::perms::all);

    // A path longer than a path can be: the reason before the path.
    const std::string tooLong = PathOfLength(folder_, "x.q45", platform::kMaxPathBytes + 1);
    EXPECT_EQ(unit->SaveDocument(Name(tooLong), VARIANT_TRUE), platform::com::makeErrorResult(2));
    EXPECT_EQ(platform::utf16ToUtf8(platform::com::takeErrorInfo()->description),
              "A path can have at most 4095 bytes, and this one has 4096: \"" + tooLong + "\"");
}
