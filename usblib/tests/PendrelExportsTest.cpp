/*
 * Loads the shared library with dlopen and calls its C exports as an outside client would. The
 * callbacks turn each report into a line of text in one shared list, which the tests read back by
 * prefix. The fixture sets the environment before it loads the library and writes the world file
 * before the first export call; since the world is read only at that call, a test can still
 * replace or remove the file and prepare folders first. Strings cross the border either in a
 * length-prefixed block, built by one helper and freed by another, or as plain zero-terminated
 * text.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/text/Utf.h"
#include "sim/usb/CabinetWriter.h"
#include "usblib/dfu/DfuSuffix.h"
#include "usblib/exports/Pendrel.h"
#include "usblib/tests/TestFiles.h"
#include "usblib/tests/UsbTestSupport.h"

namespace {

// What the client hears, from C callbacks.
std::mutex heardMutex;
// Guarded by heardMutex. It lives as long as the process, so the fixture empties it for each test.
std::vector<std::string> heard;

// The length in bytes stands in the four bytes before the pointer, so the text is cut by that
// count and not at a zero unit: "x.dfu" has a count of 10, which gives 5 units. A null pointer has
// no such count and must be caught first.
std::string text(const char16_t* bstr) {
    if (!bstr) return "(null)";
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const char*>(bstr) - 4, 4);
    return platform::utf16ToUtf8(std::u16string_view(bstr, bytes / 2));
}

void hear(std::string line) {
    std::lock_guard guard(heardMutex);
    heard.push_back(std::move(line));
}

// Eight upper-case hexadecimal digits, padded with zeros, so code 0 with the text "0x00000001"
// becomes "status 00000000 0x00000001". The tests compare that whole line.
void onStatus(std::uint32_t code, PendrelBstr t) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", code);
    hear(std::string("status ") + hex + " " + text(t));
}
// Descriptions can hold spaces, as in "Talvo 60", so a test has to split this line at its commas.
void onArrival(PendrelBstr name, PendrelBstr description) {
    hear("arrival " + text(name) + " " + text(description));
}
void onRemoval(PendrelBstr name, PendrelBstr path) {
    hear("removal " + text(name) + " " + text(path));
}
// Both numbers are decimal and unpadded, so the prefix "value 0" picks code 0 alone: no other code
// starts with a zero.
void onValue(std::uint32_t code, std::uint32_t value) {
    hear("value " + std::to_string(code) + " " + std::to_string(value));
}

// Gives a copy in the order of arrival, made under the lock, so a test can go on reading it while
// callbacks add lines. Searching backwards from position 0 can match only at the start of the
// line.
std::vector<std::string> lines(const std::string& prefix) {
    std::lock_guard guard(heardMutex);
    std::vector<std::string> picked;
    for (const std::string& line : heard)
        if (line.rfind(prefix, 0) == 0) picked.push_back(line);
    return picked;
}

// The client's own string functions, to the same layout.
class Bstr {
  public:
    // The count holds the bytes of the text without the closing zero unit. For two units the count
    // is 4 and the block has 4 + 4 + 2 = 10 bytes.
    explicit Bstr(std::u16string_view value) {
        const std::uint32_t bytes = static_cast<std::uint32_t>(value.size() * 2);
        block_ = static_cast<char*>(std::malloc(4 + bytes + 2));
        std::memcpy(block_, &bytes, 4);
        std::memcpy(block_ + 4, value.data(), bytes);
        std::memset(block_ + 4 + bytes, 0, 2);
    }
    explicit Bstr(const std::string& utf8) : Bstr(platform::utf8ToUtf16(utf8)) {}
    // The block begins four bytes before what get() returns, so only block_ itself may be freed.
    ~Bstr() { std::free(block_); }
    // A copy would free the same block a second time.
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    // Points past the count, at the first unit, and is valid only while this object lives. A
    // temporary in an argument list lives until the call has returned.
    char16_t* get() const { return reinterpret_cast<char16_t*>(block_ + 4); }

  private:
    char* block_;
};

// Takes over a string the library handed out: it copies the text, then frees the block from its
// true start, four bytes back. The pointer must not be null and must not be used afterwards.
std::string takeBstr(char16_t* bstr) {
    std::string value = text(bstr);
    std::free(reinterpret_cast<char*>(bstr) - 4);
    return value;
}

// The library loaded by its path and all seventeen exports bound by name, against
// the world its file describes.
class PendrelExportsTest : public ::testing::Test {
  protected:
    // The members are ready before this body runs, so the library is already loaded and its
    // exports are bound when the world file is written.
    PendrelExportsTest() {
        {
            std::lock_guard guard(heardMutex);
            heard.clear();
        }
        // The library makes its object, and reads the world, at the first call.
        std::ofstream(folder / "world.txt") << "os xp\ncontroller ports=4\n"
                                               "speakerphone at=0.2 product=0x0003 bcd=0x0106 "
                                               "name=\"Talvo 60\" firmware=0x10C\n";
        // An ASSERT cannot be used in a constructor, so a failed load is only noted here and each
        // test checks `library` again before it calls anything.
        EXPECT_NE(library, nullptr) << dlerror();
    }
    // Runs before the members are destroyed, so the folder and the variables are still there while
    // the library is closed.
    ~PendrelExportsTest() override {
        if (library) dlclose(library);
    }
    // F comes from the declaration in the header through decltype, which does not use the function
    // itself, so the test need not link against the library. A missing export fails the test under
    // its name and leaves a null pointer.
    template <typename F>
    F bind(const char* name) {
        void* symbol = library ? dlsym(library, name) : nullptr;
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F>(symbol);
    }
    // For the exports that are given plain zero-terminated text; the others get a Bstr with its
    // count.
    std::u16string wide(const std::string& utf8) { return platform::utf8ToUtf16(utf8); }

    // The order of these members matters. The folder comes first because the next ones hold paths
    // in it, and the variables are set before the library is loaded. Destruction runs the other
    // way round.
    TempFolder folder;
    usblib_test::ScopedEnvironment world{"VANTOREL_USB_WORLD", folder / "world.txt"};
    usblib_test::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", folder.path()};
    ScopedTemporaryFolder temporary{folder.path()};
    // RTLD_NOW resolves every function at loading, so an unresolved one fails here and not in the
    // middle of a test. RTLD_LOCAL keeps the library's symbols out of the global scope; bind looks
    // them up through the handle.
    void* library = dlopen(PENDREL_LIBRARY, RTLD_NOW | RTLD_LOCAL);

    // bind reads `library`, so these members must stay below it.
    decltype(&DfuRegister) dfuRegister = bind<decltype(&DfuRegister)>("DfuRegister");
    decltype(&DfuGetVersion) dfuGetVersion = bind<decltype(&DfuGetVersion)>("DfuGetVersion");
    decltype(&DfuValidate) dfuValidate = bind<decltype(&DfuValidate)>("DfuValidate");
    decltype(&DfuUpdate) dfuUpdate = bind<decltype(&DfuUpdate)>("DfuUpdate");
    decltype(&DfuRecover) dfuRecover = bind<decltype(&DfuRecover)>("DfuRecover");
    decltype(&DbGetVersion) dbGetVersion = bind<decltype(&DbGetVersion)>("DbGetVersion");
    decltype(&DbExtract) dbExtract = bind<decltype(&DbExtract)>("DbExtract");
    decltype(&AudGetVersion) audGetVersion = bind<decltype(&AudGetVersion)>("AudGetVersion");
    decltype(&AudGetLEC) audGetLEC = bind<decltype(&AudGetLEC)>("AudGetLEC");
    decltype(&AudSetLEC) audSetLEC = bind<decltype(&AudSetLEC)>("AudSetLEC");
    decltype(&AudGetMIX) audGetMIX = bind<decltype(&AudGetMIX)>("AudGetMIX");
    decltype(&AudSetMIX) audSetMIX = bind<decltype(&AudSetMIX)>("AudSetMIX");
    decltype(&AudGetType) audGetType = bind<decltype(&AudGetType)>("AudGetType");
    decltype(&AudGetDspType) audGetDspType = bind<decltype(&AudGetDspType)>("AudGetDspType");
    decltype(&AudSetDspType) audSetDspType = bind<decltype(&AudSetDspType)>("AudSetDspType");
    decltype(&AudGetVolume) audGetVolume = bind<decltype(&AudGetVolume)>("AudGetVolume");
    decltype(&AudSetVolume) audSetVolume = bind<decltype(&AudSetVolume)>("AudSetVolume");

    // The name the library reports for the phone that the world file puts at 0.2.
    static inline const std::string kPhone = "HCD_#0000.Root_#0001.Port_#0002";
};

// Four calls give two arrivals: the first call reports, the second is silent, 0x100 has a low byte
// of zero and is silent too, and 1 reports again.
TEST_F(PendrelExportsTest, RegisteringReportsTheDeviceOnceUnlessForced) {
    ASSERT_TRUE(library);
    dfuRegister(onStatus, onArrival, onRemoval, onValue, 0);
    auto arrivals = lines("arrival");
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_TRUE(
        arrivals[0].starts_with("arrival " + kPhone + " " + kPhone + ",\\\\?\\HID#VID_7A3C"))
        << arrivals[0];
    // The revision 0x0106 is read digit by digit as the decimal number 106, which is 0x6A.
    EXPECT_TRUE(arrivals[0].ends_with(",0x0409,16,Talvo 60,0x006A;")) << arrivals[0];
    EXPECT_EQ(lines("value 0"), std::vector<std::string>{"value 0 2"});
    dfuRegister(onStatus, onArrival, onRemoval, onValue, 0);
    EXPECT_EQ(lines("arrival").size(), 1u);
    // Only the low byte of the force flag counts; callbacks stored before report it.
    dfuRegister(nullptr, nullptr, nullptr, nullptr, 0x100);
    EXPECT_EQ(lines("arrival").size(), 1u);
    dfuRegister(nullptr, nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(lines("arrival").size(), 2u);
}

TEST_F(PendrelExportsTest, VersionsOfDevicesFilesAndPackages) {
    ASSERT_TRUE(library);
    dfuRegister(onStatus, onArrival, onRemoval, onValue, 0);
    const std::string arrival = lines("arrival").at(0);
    const std::size_t start = arrival.find(',') + 1;
    // The device path lies between the first and the second comma of the line.
    const std::string path = arrival.substr(start, arrival.find(',', start) - start);
    std::string lowerPath = path;
    // std::tolower is undefined for negative values, which a plain char can hold, hence the cast
    // to unsigned char.
    for (char& c : lowerPath) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    std::filesystem::create_directories(folder / "Firmware");
    writeFile(folder / "Firmware/Old.DFU",
              dfu::MakeDfuFile(patternBytes(100, 1), 0x0012, 3, 0x7A3C));
    writeFile(folder / "Firmware/New.dfu",
              dfu::MakeDfuFile(patternBytes(100, 2), 0x0106, 3, 0x7A3C));
    // Old.DFU carries 0x0012, which is 18, and this one 0x0013, which is 19. The pair marks the
    // border: 18 is reported but answered with 0, and 19 is the lowest version here that is
    // accepted.
    writeFile(folder / "Firmware/First.dfu",
              dfu::MakeDfuFile(patternBytes(100, 4), 0x0013, 3, 0x7A3C));
    auto broken = dfu::MakeDfuFile(patternBytes(100, 3), 0x0106, 3, 0x7A3C);
    // Flips one bit of the image, so the checksum in the suffix no longer fits.
    broken[5] ^= 1;
    writeFile(folder / "Firmware/Broken.dfu", broken);
    writeFile(folder / "Firmware/Suffix.dfu", dfu::MakeDfuFile({}, 0x0106, 3, 0x7A3C));
    // The packed file is a single byte and no firmware, so the versions expected of packages can
    // come only from the number given to the cabinet.
    writeFile(folder / "new.dfp", sim::usb::makeCabinet({{"a.dfu", {1}}}, 19));
    writeFile(folder / "old.dfp", sim::usb::makeCabinet({{"a.dfu", {1}}}, 5));
    writeFile(folder / "devices.hdp", sim::usb::makeCabinet({{"d.xml", {1}}}, 5));
    struct Case {
        std::string name;
        bool result;
        std::uint16_t version;  // 77: left as it was
    } cases[] = {
        {path, true, 106},
        {lowerPath, true, 106},  // the library lower-cases what it is given
        {"\\\\?\\HID#VID_7A3C&PID_0003#NOWHERE", false, 0},
        {"\\\\?\\HID#VID_7A3C&PID_0003#NOWHERE.dfp", false, 0},  // a device path first
        {folder / "Firmware/Old.DFU", false, 18},
        {folder / "Firmware/First.dfu", true, 19},
        {folder / "Firmware/New.dfu", true, 0x0106},
        {folder / "Firmware/Broken.dfu", false, 77},
        {folder / "Firmware/Suffix.dfu", false, 77},  // no image, no version
        {folder / "new.dfp", true, 19},
        {folder / "old.dfp", false, 5},
        {folder / "devices.hdp", true, 5},
        {folder / "missing.hdp", false, 0},
    };
    // A result of 0 does not tell whether a version was written: Old.DFU gives 18, a missing file
    // gives 0 and a broken one leaves the variable alone. Setting it to 77 for each case keeps
    // these apart.
    for (const Case& c : cases) {
        Bstr name(c.name);
        std::uint16_t version = 77;
        EXPECT_EQ(dfuGetVersion(name.get(), &version), c.result ? 1 : 0) << c.name;
        EXPECT_EQ(version, c.version) << c.name;
    }
    std::uint16_t version = 77;
    EXPECT_EQ(dfuGetVersion(nullptr, &version), 0);
    EXPECT_EQ(dfuGetVersion(Bstr(path).get(), nullptr), 0);

    const Bstr file(folder / "Firmware/New.dfu");
    // Product 3 and version 0x0106 are what New.dfu was made with; the next call differs in the
    // product alone.
    EXPECT_EQ(dfuValidate(3, 0x0106, file.get()), 1);
    EXPECT_EQ(dfuValidate(4, 0x0106, file.get()), 0);
    EXPECT_EQ(dfuValidate(3, 0x0106, nullptr), 0);
    EXPECT_EQ(dfuValidate(3, 0x0106, Bstr(folder / "Firmware/Suffix.dfu").get()), 0);
    // A package passes only when every file does, not by its last one.
    const auto good = dfu::MakeDfuFile(patternBytes(100, 2), 0x0106, 3, 0x7A3C);
    writeFile(folder / "good.dfp", sim::usb::makeCabinet({{"a.dfu", good}, {"b.dfu", good}}, 19));
    writeFile(folder / "badfirst.dfp",
              sim::usb::makeCabinet({{"a.dfu", broken}, {"b.dfu", good}}, 19));
    // "Every file passes" would hold for a package without files, yet it has to be refused.
    writeFile(folder / "none.dfp", sim::usb::makeCabinet({}, 19));
    EXPECT_EQ(dfuValidate(3, 0x0106, Bstr(folder / "good.dfp").get()), 1);
    EXPECT_EQ(dfuValidate(3, 0x0106, Bstr(folder / "badfirst.dfp").get()), 0);
    EXPECT_EQ(dfuValidate(3, 0x0106, Bstr(folder / "none.dfp").get()), 0);
    const std::u16string hdp = wide(folder / "devices.hdp");
    EXPECT_EQ(dbGetVersion(hdp.c_str(), &version), 1);
    EXPECT_EQ(version, 5);
    const std::u16string dfp = wide(folder / "new.dfp");
    // The same package that dfuGetVersion accepted above: this export answers for .hdp and refuses
    // .dfp.
    EXPECT_EQ(dbGetVersion(dfp.c_str(), &version), 0);
}

TEST_F(PendrelExportsTest, ExtractingADatabasePackageListsItsFiles) {
    ASSERT_TRUE(library);
    writeFile(folder / "devices.hdp",
              sim::usb::makeCabinet({{"a.xml", {'a'}}, {"b.xml", {'b'}}}, 3));
    const std::u16string package = wide(folder / "devices.hdp");
    const std::u16string target = wide(folder.path() + "/out/");
    PendrelBstr list = nullptr;
    // Stops the test on failure, because takeBstr needs a pointer that was really set.
    ASSERT_EQ(dbExtract(package.c_str(), target.c_str(), &list), 2u);
    // The files land in a subfolder named after the package, "devices", below the given target.
    const std::string where = folder.path() + "/out/devices/";
    EXPECT_EQ(takeBstr(list), "\"" + where + "a.xml\",\"" + where + "b.xml\"");
    EXPECT_EQ(readFile(where + "b.xml"), std::vector<std::uint8_t>{'b'});
    // Failures count nothing and leave the caller's pointer alone.
    PendrelBstr untouched = reinterpret_cast<PendrelBstr>(0x10);
    const std::u16string missing = wide(folder / "missing.hdp");
    EXPECT_EQ(dbExtract(missing.c_str(), target.c_str(), &untouched), 0u);
    EXPECT_EQ(dbExtract(nullptr, target.c_str(), &untouched), 0u);
    EXPECT_EQ(dbExtract(package.c_str(), target.c_str(), nullptr), 0u);
    EXPECT_EQ(untouched, reinterpret_cast<PendrelBstr>(0x10));
}

TEST_F(PendrelExportsTest, AudioCallsOnKnownAndUnknownDevices) {
    ASSERT_TRUE(library);
    dfuRegister(onStatus, onArrival, onRemoval, onValue, 0);
    const std::u16string phone = wide(kPhone);
    PendrelBstr version = nullptr;
    ASSERT_EQ(audGetVersion(phone.c_str(), &version), 1);
    EXPECT_EQ(takeBstr(version), "10C");  // upper-case hexadecimal
    std::uint8_t value = 0;
    EXPECT_EQ(audGetVolume(phone.c_str(), 1, &value), 1);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(audGetVolume(phone.c_str(), 7, &value), 0);  // a value code, no channel
    value = 1;
    EXPECT_EQ(audSetLEC(phone.c_str(), &value), 1);
    // Cleared between setting and getting, so the 1 below must come from the library and not from
    // the earlier assignment.
    value = 0;
    EXPECT_EQ(audGetLEC(phone.c_str(), &value), 1);
    EXPECT_EQ(value, 1);
    // Any non-zero value counts as on: 5 goes in and 1 comes back. The DSP type below is kept as
    // given, 0x42.
    value = 5;
    EXPECT_EQ(audSetMIX(phone.c_str(), &value), 1);
    EXPECT_EQ(audGetMIX(phone.c_str(), &value), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(audGetType(phone.c_str(), &value), 1);
    value = 0x42;
    EXPECT_EQ(audSetDspType(phone.c_str(), &value), 1);
    EXPECT_EQ(audGetDspType(phone.c_str(), &value), 1);
    EXPECT_EQ(value, 0x42);
    EXPECT_EQ(audSetVolume(phone.c_str(), 2, &value), 1);
    // Names match exactly; the endpoint channels need no controller.
    const std::u16string other = u"hcd_#0000.root_#0001.port_#0002";
    EXPECT_EQ(audGetLEC(other.c_str(), &value), 0);
    EXPECT_EQ(audGetVolume(other.c_str(), 3, &value), 1);
    EXPECT_EQ(audGetLEC(u"", &value), 0);
    EXPECT_EQ(audGetLEC(nullptr, &value), 0);
    EXPECT_EQ(audGetLEC(phone.c_str(), nullptr), 0);
    EXPECT_EQ(audGetVersion(phone.c_str(), nullptr), 0);
}

// A process killed during an update leaves its private folder; the next process
// that starts the library clears it, and only it.
TEST_F(PendrelExportsTest, TheLibraryClearsFoldersThatKilledProcessesLeft) {
    ASSERT_TRUE(library);
    // The fixture makes this folder the temporary one, so the library looks for left folders here.
    const std::filesystem::path dead = folder / "pendrel-Dead01";
    std::filesystem::create_directories(dead / "pack");
    std::ofstream(dead / "pack" / "main.dfu") << "image";
    std::ofstream(dead / "Generic.dfu") << "image";
    std::ofstream(dead / ".pendrel-owner");  // nobody holds it any more
    // Without the mark it may belong to a process that has only just made it, so it has to stay.
    const std::filesystem::path unmarked = folder / "pendrel-New001";
    std::filesystem::create_directories(unmarked);
    // The folders above must exist before this call, as the clearing happens at the first call and
    // not at loading.
    dfuRegister(onStatus, onArrival, onRemoval, onValue, 0);  // the library starts
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(unmarked));
    EXPECT_TRUE(std::filesystem::exists(folder / "world.txt"));
}

TEST_F(PendrelExportsTest, RecoveryWithTheBuiltInImage) {
    ASSERT_TRUE(library);
    dfuRegister(onStatus, onArrival, onRemoval, onValue, 0);
    EXPECT_EQ(dfuRecover(nullptr, nullptr, 0), 0);
    EXPECT_EQ(dfuRecover(u"", u"anything", 0), 0);
    EXPECT_EQ(dfuUpdate(nullptr, Bstr(std::string("x.dfu")).get(), 0), 0);
    EXPECT_TRUE(lines("status 00000000").empty());  // refused before the update began
    // The second argument is never read.
    const std::u16string phone = wide(kPhone);
    EXPECT_EQ(dfuRecover(phone.c_str(), nullptr, 0), 1);
    // Comparing the whole list also fails if the success is reported twice.
    EXPECT_EQ(lines("status 00000000"), std::vector<std::string>{"status 00000000 0x00000001"});
}

// The maker's message the library broadcasts reaches the world in its module: the
// product-67 speakerphone leaves run-time mode by it, and the recovery goes on.
TEST_F(PendrelExportsTest, AProduct67PhoneLeavesRunTimeModeAtTheLibrarysBroadcast) {
    ASSERT_TRUE(library);
    // Replaces the fixture's world in time, as no export has been called yet. 0x0043 is product
    // 67.
    std::ofstream(folder / "world.txt") << "controller ports=4\n"
                                           "speakerphone at=0.2 product=0x0043 bcd=0x0106 "
                                           "name=\"Talvo 60\" firmware=0x10C\n";
    usblib_test::ScopedEnvironment skip{"VANTOREL_USB_WORLD_SKIP_PAUSES", "1"};
    dfuRegister(onStatus, onArrival, onRemoval, onValue, 0);
    const std::u16string phone = wide(kPhone);
    EXPECT_EQ(dfuRecover(phone.c_str(), nullptr, 0), 1);
    EXPECT_EQ(lines("status 00000000"), std::vector<std::string>{"status 00000000 0x00000001"});
}

// A named world that cannot be had, with pauses skipped: the clock made for it goes
// with it, and the library, on an empty machine, times its waits on its own again.
TEST_F(PendrelExportsTest, ARefusedWorldTakesItsClockAlong) {
    ASSERT_TRUE(library);
    // The variable still names the file, so the library is asked for a world it cannot read.
    std::filesystem::remove(folder / "world.txt");
    usblib_test::ScopedEnvironment skip{"VANTOREL_USB_WORLD_SKIP_PAUSES", "1"};
    dfuRegister(onStatus, onArrival, onRemoval, onValue, 1);
    EXPECT_EQ(lines("arrival"), std::vector<std::string>{});
    const std::u16string phone = wide(kPhone);
    // There is no phone to recover, so the answer is 0. A wait on a clock that nobody moves would
    // never end, so the return itself is part of the check.
    EXPECT_EQ(dfuRecover(phone.c_str(), nullptr, 0), 0);
}

}  // namespace
