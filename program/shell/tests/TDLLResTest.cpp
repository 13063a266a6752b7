/*
 * Loads a resource library through TDLLRes::Create and checks what comes back: the unit types
 * taken from string 10, strings cut to length, type names, bitmaps and movies. Most of the cases
 * steer a small fixture library by changing its strings first and loading it afterwards, because
 * the mask is judged during Create. This works when the handle here and the one inside TDLLRes
 * refer to the same loaded copy, whose strings are then state shared between tests. One test opens
 * the built library instead and asks it for the pictures and texts by number.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "program/shell/MovieView.h"
#include "program/shell/TDLLRes.h"
#include "program/shell/tests/ShellTestSupport.h"

namespace shell {
namespace {

// The test library's strings, set through its own entry point.
class FixtureLibrary {
  public:
    // Opening the path again while it is loaded gives the same copy of the library, so a string
    // set here is seen by a TDLLRes created later from that path.
    FixtureLibrary() {
        handle_ = ::dlopen(QUORIL_FIXTURE, RTLD_NOW);
        setString_ = reinterpret_cast<void (*)(unsigned, const char*)>(
            ::dlsym(handle_, "QuorilFixtureSetString"));
    }
    ~FixtureLibrary() {
        // Puts back both unit type bits, 524288 + 262144 = 786432, for tests that load the library
        // without setting a mask. This comes before dlclose, since setString_ points into the
        // library and may dangle after it.
        setString_(10, "786432");
        ::dlclose(handle_);
    }
    void set(unsigned id, const char* text) { setString_(id, text); }

    // Static, so a test content with the strings as they stand can load without a FixtureLibrary
    // object. The reason for a null result is left in `failure`.
    static std::unique_ptr<TDLLRes> load(TDLLRes::Failure& failure) {
        return TDLLRes::Create(QString::fromLatin1(QUORIL_FIXTURE), failure);
    }

  private:
    void* handle_;
    void (*setString_)(unsigned, const char*);
};

TEST(TDLLRes, UnitTypesFromTheMask) {
    FixtureLibrary library;
    struct Case {
        const char* mask;
        std::vector<int> types;
    };
    // Bit 19 stands for type 13 and bit 18 for type 2, and type 2 is listed first. 1835008 also
    // has bit 20 set, which adds nothing. A sign and outer blanks are accepted, and -1 has both
    // bits set.
    for (const Case& c : {Case{"524288", {13}},      // 0x80000
                          Case{"262144", {2}},       // 0x40000
                          Case{"1835008", {2, 13}},  // 0x1C0000
                          Case{"3145728", {}},       // 0x300000: above the low 20 bits
                          Case{"0", {}}, Case{" +786432 ", {2, 13}}, Case{"-1", {2, 13}}}) {
        library.set(10, c.mask);
        TDLLRes::Failure failure;
        auto resources = FixtureLibrary::load(failure);
        ASSERT_TRUE(resources) << c.mask << ": " << failure.message.toStdString();
        std::vector<int> types;
        for (int i = 0; i < resources->UnitTypeCount(); ++i)
            types.push_back(resources->GetUnitType(i));
        EXPECT_EQ(types, c.types) << c.mask;
        EXPECT_EQ(resources->IsUnitTypeEnabled(13),
                  std::count(c.types.begin(), c.types.end(), 13) == 1);
        // Type numbers are not bit numbers: 3145728 and -1 both have bit 21 set, yet type 21 stays
        // off.
        EXPECT_FALSE(resources->IsUnitTypeEnabled(21));
        // An index one past the end gives 0; with an empty list that is already index 0.
        EXPECT_EQ(resources->GetUnitType(resources->UnitTypeCount()), 0);
    }
}

TEST(TDLLRes, AMaskThatIsNoDecimalNumberFailsCleanly) {
    FixtureLibrary library;
    // The whole text has to be a decimal integer in range: a hex prefix, an inner blank, a
    // fraction or a value beyond 32 bits makes the load fail instead of being read in part.
    for (const char* mask : {"abc", "", "0x80000", "12 34", "99999999999", "1.5"}) {
        library.set(10, mask);
        TDLLRes::Failure failure;
        EXPECT_FALSE(FixtureLibrary::load(failure)) << mask;
        EXPECT_EQ(failure.kind, TDLLRes::Failure::Kind::BadUnitTypeMask) << mask;
        EXPECT_TRUE(failure.message.contains(QStringLiteral("string 10 is \"%1\"").arg(mask)))
            << failure.message.toStdString();
    }
    library.set(10, nullptr);  // a library without string 10
    TDLLRes::Failure failure;
    EXPECT_FALSE(FixtureLibrary::load(failure));
    // An absent string counts as the same kind of failure as an unreadable one.
    EXPECT_EQ(failure.kind, TDLLRes::Failure::Kind::BadUnitTypeMask);
}

TEST(TDLLRes, AMissingLibraryFailsWithItsMessage) {
    TDLLRes::Failure failure;
    EXPECT_FALSE(TDLLRes::Create("/nonexistent/libQuoril.so", failure));
    EXPECT_EQ(failure.kind, TDLLRes::Failure::Kind::LibraryNotLoaded);
    EXPECT_EQ(failure.message, "DLL /nonexistent/libQuoril.so failed to load");
}

TEST(TDLLRes, StringsAreCutToTheirBuffers) {
    FixtureLibrary library;
    const std::string long300(300, 'x');
    library.set(40, long300.c_str());
    std::string long1100(1100, 'y');
    library.set(41, long1100.c_str());
    library.set(42, "caf\xC3\xA9 \xF0\x9F\x8E\xA4");  // UTF-8 in the library
    TDLLRes::Failure failure;
    auto resources = FixtureLibrary::load(failure);
    ASSERT_TRUE(resources);

    // GetString keeps at most 255 UTF-16 units and GetLongString 1024, so the 300 units of string
    // 40 are cut by the first and whole in the second.
    EXPECT_EQ(resources->GetString(40), QString(255, u'x'));
    EXPECT_EQ(resources->GetLongString(40), QString(300, u'x'));
    EXPECT_EQ(resources->GetLongString(41), QString(1024, u'y'));
    EXPECT_EQ(resources->GetString(42), QStringLiteral(u"caf\u00e9 \U0001F3A4"));
    // An unknown id gives an empty string, not a failure.
    EXPECT_EQ(resources->GetString(999), "");
    EXPECT_EQ(resources->GetLongString(999), "");

    // Cut at 255 units, a character of two units is not split.
    std::string emoji(254, 'z');
    // 254 units plus a surrogate pair make 256, one too many. Keeping 255 would leave half a pair
    // at the end, so the whole character is dropped and 254 remain.
    emoji += "\xF0\x9F\x8E\xA4";
    // Set after the load and still found below, so GetString reads the library when called, not a
    // copy taken by Create.
    library.set(43, emoji.c_str());
    EXPECT_EQ(resources->GetString(43), QString(254, u'z'));
}

TEST(TDLLRes, UnitTypeNamesAreReadWhenAsked) {
    TDLLRes::Failure failure;
    auto resources = FixtureLibrary::load(failure);
    ASSERT_TRUE(resources);
    // No mask is set here: the count of two rests on the library's standing string 10, which
    // ~FixtureLibrary restores.
    ASSERT_EQ(resources->UnitTypeCount(), 2);
    EXPECT_EQ(resources->GetUnitTypeName(1), "");  // not loaded yet
    // Names are set by type but read by index in the list of enabled types; this type sits at
    // index 1. Setting a name again replaces it.
    resources->SetUnitTypeName(TDLLRes::kUnitTypeQ45, "Q45");
    EXPECT_EQ(resources->GetUnitTypeName(1), "Q45");
    resources->SetUnitTypeName(TDLLRes::kUnitTypeQ45, "Q45 Pro");
    EXPECT_EQ(resources->GetUnitTypeName(1), "Q45 Pro");
    EXPECT_EQ(resources->GetUnitTypeName(5), "");
}

TEST(TDLLRes, TheBuiltLibraryHoldsWhatTheProgramAsksFor) {
    // QPixmap needs a running GUI application, so this comes before any picture is loaded.
    testing::application();
    TDLLRes::Failure failure;
    auto resources = TDLLRes::Create(QString::fromLatin1(QUORIL_LIBRARY), failure);
    ASSERT_TRUE(resources) << failure.message.toStdString();
    EXPECT_EQ(resources->GetLongString(5), "Orvanta");
    EXPECT_EQ(resources->UnitTypeCount(), 2);
    for (unsigned id : {3u, 5u, 6u, 7u, 8u, 15u, 16u, 24u, 33u, 34u, 36u, 37u, 38u}) {
        EXPECT_FALSE(resources->GetLongString(id).isEmpty()) << "string " << id;
    }
    const QPixmap up = resources->LoadBitmap(170);
    EXPECT_EQ(up.size(), QSize(75, 25));
    // Every bitmap and button picture the windows ask for draws.
    const std::vector<unsigned> pictures = {
        142, 143, 144, 145, 146, 147, 154, 156, 157, 158, 159, 160, 161, 162, 165, 166, 167,
        168, 169, 170, 172, 180, 181, 182, 183, 184, 216, 217, 218, 219, 220, 221, 222, 224,
        225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239};
    for (unsigned id : pictures) EXPECT_FALSE(resources->LoadBitmap(id).isNull()) << id;
    EXPECT_EQ(resources->LoadBitmap(169).size(), QSize(11 * 24, 24));  // the tool bar's eleven
    // An id without a picture gives a null pixmap, and LoadMovie below likewise gives a null
    // pointer.
    EXPECT_TRUE(resources->LoadBitmap(1).isNull());

    std::unique_ptr<MovieView> splash = resources->LoadMovie(192);
    ASSERT_TRUE(splash);
    EXPECT_EQ(splash->movieId(), 192u);
    EXPECT_EQ(splash->size(), QSize(480, 300));
    EXPECT_FALSE(resources->LoadMovie(1));
}

TEST(TDLLRes, ALibraryWithoutAMovieGivesNoView) {
    testing::application();
    TDLLRes::Failure failure;
    auto resources = FixtureLibrary::load(failure);
    ASSERT_TRUE(resources);
    EXPECT_FALSE(resources->LoadMovie(192));
    // The missing movie leaves the object usable. Picture 170 is 4 by 2 here and 75 by 25 in the
    // built library, so it comes from the library that was opened.
    EXPECT_EQ(resources->LoadBitmap(170).size(), QSize(4, 2));
}

}  // namespace
}  // namespace shell
