/*
 * Pins down the value types that cross the automation boundary: how a Guid is read and written,
 * how a Variant converts to a C++ type, and how error information passes from a refusal to its
 * reader. The conversion tests call fromVariant with a target whose starting value is known, then
 * check both the HRESULT and what the target holds. The cases sit at the edges of ranges and
 * kinds, where a silent wrap or a lenient conversion would show.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "platform/com/ErrorInfo.h"
#include "platform/com/Variant.h"

namespace platform::com {
namespace {

TEST(Guid, ParsesAndFormatsTheRegistryForm) {
    constexpr Guid libid = makeGuid("{57D6BB05-79F6-4E66-9646-4989AE9B4607}");
    static_assert(libid.data1 == 0x57D6BB05 && libid.data2 == 0x79F6 && libid.data3 == 0x4E66);
    // The last eight bytes keep the order of the text: 96 comes first and 07 last.
    static_assert(libid.data4[0] == 0x96 && libid.data4[7] == 0x07);
    EXPECT_EQ(libid.toString(), "{57D6BB05-79F6-4E66-9646-4989AE9B4607}");
    // Braces are optional when parsing and the case of the digits does not matter.
    EXPECT_EQ(Guid::parse("57d6bb05-79f6-4e66-9646-4989ae9b4607"), libid);
    EXPECT_LT(Guid{}, libid);
    EXPECT_NE(makeGuid("{57D6BB04-79F6-4E66-9646-4989AE9B4607}"), libid);

    // One rule is broken per text: empty, a digit short, a digit too many, a wrong separator, a
    // digit that is not hex, round brackets, and no dashes.
    for (const char* bad :
         {"", "{57D6BB05-79F6-4E66-9646-4989AE9B460}", "{57D6BB05-79F6-4E66-9646-4989AE9B46070}",
          "{57D6BB05+79F6-4E66-9646-4989AE9B4607}", "{57D6BB05-79F6-4E66-9646-4989AE9B460G}",
          "(57D6BB05-79F6-4E66-9646-4989AE9B4607)", "57D6BB0579F64E6696464989AE9B4607"}) {
        EXPECT_FALSE(Guid::parse(bad)) << bad;
    }
    // The repeated libid must collapse into one entry, which needs the hash and the equality to
    // agree.
    std::unordered_set<Guid> set{libid, Guid{}, libid};
    EXPECT_EQ(set.size(), 2u);
}

TEST(Variant, ConvertsArgumentsAsAutomationDoes) {
    struct Case {
        Variant in;
        HRESULT hr;
        std::int16_t value;
    };
    // A row that fails expects 0 because the target starts at 0 and must not be touched. 40000 is
    // past the 16-bit maximum of 32767, true reads as -1, and an empty Variant counts as 0 while a
    // missing argument is an error of its own.
    const Case cases[] = {
        {Variant(std::int16_t{-5}), S_OK, -5},
        {Variant(std::int32_t{32767}), S_OK, 32767},
        {Variant(std::int32_t{40000}), DISP_E_OVERFLOW, 0},
        {Variant(2.5f), S_OK, 2},  // half to even
        {Variant(3.5f), S_OK, 4},
        {Variant(1e9f), DISP_E_OVERFLOW, 0},
        {Variant(VARIANT_TRUE), S_OK, -1},
        {Variant(), S_OK, 0},
        {Variant(u"12"), DISP_E_TYPEMISMATCH, 0},
        {Variant(std::vector<std::int16_t>{1}), DISP_E_TYPEMISMATCH, 0},
        {Variant::missing(), DISP_E_PARAMNOTFOUND, 0},
    };
    for (const Case& c : cases) {
        std::int16_t value = 0;
        EXPECT_EQ(fromVariant(c.in, value), c.hr) << static_cast<int>(c.in.type());
        EXPECT_EQ(value, c.value) << static_cast<int>(c.in.type());
    }
}

TEST(Variant, UnsignedKindsKeepTheirRangeAndConvert) {
    // The top bit is set, so the number (3355551936) fits 32 unsigned bits but not 32 signed ones.
    const Variant port(std::uint32_t{0xC801A8C0});
    EXPECT_EQ(port.type(), VarType::UI4);
    std::uint32_t asUnsigned = 0;
    EXPECT_EQ(fromVariant(port, asUnsigned), S_OK);
    EXPECT_EQ(asUnsigned, 0xC801A8C0u);
    std::int32_t asSigned = 0;
    EXPECT_EQ(fromVariant(port, asSigned), DISP_E_OVERFLOW);  // never read back negative
    // The refusal works in the other direction too: -1 does not wrap to 4294967295.
    EXPECT_EQ(fromVariant(Variant(std::int32_t{-1}), asUnsigned), DISP_E_OVERFLOW);
    EXPECT_EQ(fromVariant(Variant(std::int16_t{7}), asUnsigned), S_OK);
    EXPECT_EQ(asUnsigned, 7u);

    const Variant byte(std::uint8_t{200});
    EXPECT_EQ(byte.type(), VarType::UI1);
    std::int16_t wide = 0;
    EXPECT_EQ(fromVariant(byte, wide), S_OK);
    EXPECT_EQ(wide, 200);
    std::uint8_t narrow = 0;
    // 256 is the first number past a byte and 255 the last that fits.
    EXPECT_EQ(fromVariant(Variant(std::int32_t{256}), narrow), DISP_E_OVERFLOW);
    EXPECT_EQ(fromVariant(Variant(std::int32_t{255}), narrow), S_OK);
    EXPECT_EQ(narrow, 255);
    EXPECT_NE(Variant(std::uint32_t{1}), Variant(std::int32_t{1}));  // kinds differ
}

TEST(Variant, BooleansKeepTheirRawValueAndStringsTheirText) {
    VariantBool flag;
    // A boolean source keeps its raw 1, whereas the number 1 below is converted and becomes -1.
    ASSERT_EQ(fromVariant(Variant(VariantBool{1}), flag), S_OK);
    EXPECT_EQ(flag.raw, 1) << "a boolean is not folded to -1";
    ASSERT_EQ(fromVariant(Variant(std::int32_t{1}), flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE) << "numbers convert as automation converts them";

    // Starts with text in it, so the test can tell a target that was emptied from one left alone.
    UString text = u"old";
    ASSERT_EQ(fromVariant(Variant(), text), S_OK);
    EXPECT_EQ(text, u"") << "a null string is the empty string";
    ASSERT_EQ(fromVariant(Variant(static_cast<const char16_t*>(nullptr)), text), S_OK);
    EXPECT_EQ(text, u"");
    ASSERT_EQ(fromVariant(Variant(u"Caf\u00e9 \u2013 1"), text), S_OK);
    EXPECT_EQ(text, u"Caf\u00e9 \u2013 1");

    std::vector<float> levels;
    // Elements are not converted one by one: an array has to hold the kind asked for.
    EXPECT_EQ(fromVariant(Variant(std::vector<std::int16_t>{1, 2}), levels), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(fromVariant(Variant(std::vector<float>{-65.f, 20.f}), levels), S_OK);
    EXPECT_EQ(levels, (std::vector<float>{-65.f, 20.f}));
}

TEST(Variant, OutParametersKeepTheirMarkWhenFilled) {
    Variant out = Variant::out();
    EXPECT_TRUE(out.byRef());
    out.assign(Variant(u"value"));
    EXPECT_TRUE(out.byRef());
    // Equal to an ordinary Variant and of plain type Bstr, so the by-reference mark counts in
    // neither comparison nor type().
    EXPECT_EQ(out, Variant(u"value"));
    EXPECT_EQ(out.type(), VarType::Bstr);
    EXPECT_EQ(Variant(std::vector<float>{}).type(), VarType::Array | VarType::R4);
}

TEST(ErrorInfo, RefusalCarriesTextSourceAndInterfaceOnItsOwnThread) {
    constexpr Guid iid = makeGuid("{1B61B489-CE07-467D-9E64-3C23CDAA61FA}");
    EXPECT_EQ(reportError(u"Too many characters.", 2, iid, u"TANDUServe.TANDUMIC"),
              makeHResult(0x80040002u));
    // Looks while this thread's record is still waiting, and is joined before the record is taken
    // here.
    std::thread other([] { EXPECT_FALSE(takeErrorInfo()); });
    other.join();
    const auto info = takeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (ErrorInfo{u"Too many characters.", u"TANDUServe.TANDUMIC", iid}));
    EXPECT_FALSE(takeErrorInfo()) << "taking it leaves none";
}

}  // namespace
}  // namespace platform::com
