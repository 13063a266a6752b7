/*
 * Checks the texts and the device type mask that ServerTexts draws from a resource library, and
 * the fallbacks used without one. The ServerTexts tests load a CResourceFile and pass it to
 * ServerTexts::load(); the last test checks the string lookup by itself.
 */
#include <gtest/gtest.h>

#include "server/core/service/ResourceFile.h"
#include "server/core/service/ServerTexts.h"

namespace {

TEST(ServerTexts, BuiltInTextsWithoutTheLibrary) {
    CResourceFile resources;
    // A resource file whose Load() failed can still be passed on; the built-in values then apply.
    EXPECT_FALSE(resources.Load("/nonexistent/libQuoril.so"));
    ServerTexts texts = ServerTexts::load(resources);
    EXPECT_EQ(texts.title, "Orvanta Protocol Server");
    // 0x380000 has bits 19, 20 and 21 set, one for each accepted type.
    EXPECT_EQ(texts.deviceTypeMask, 0x380000u);
    for (int type : {19, 20, 21}) EXPECT_TRUE(texts.acceptsDeviceType(type)) << type;
    // Besides the neighbours 18 and 22, this tries -1 and 32, which have no bit in a 32-bit mask.
    for (int type : {-1, 18, 22, 32}) EXPECT_FALSE(texts.acceptsDeviceType(type)) << type;
    EXPECT_EQ(texts.modelName(20), "OrvantaM9X");
}

TEST(ServerTexts, TheSuiteLibraryAcceptsTypes18To21) {
    CResourceFile resources;
    ASSERT_TRUE(resources.Load(QUORIL_LIBRARY));
    ServerTexts texts = ServerTexts::load(resources);
    // 3932160 is 0x3C0000, bits 18 to 21: 262144 + 524288 + 1048576 + 2097152.
    EXPECT_EQ(texts.deviceTypeMask, 3932160u);
    EXPECT_EQ(texts.modelName(21), "OrvantaNIMBRA");
}

TEST(ServerTexts, AMaskOfBit20AcceptsType20OnlyAndMissingStringsKeepFallbacks) {
    CResourceFile resources;
    ASSERT_TRUE(resources.Load(QUORIL_MASK_FIXTURE));
    ServerTexts texts = ServerTexts::load(resources);
    EXPECT_EQ(texts.title, "Test Server");
    EXPECT_EQ(texts.consoleName, "Console");
    EXPECT_FALSE(texts.acceptsDeviceType(19));
    EXPECT_TRUE(texts.acceptsDeviceType(20));
    EXPECT_FALSE(texts.acceptsDeviceType(21));
}

TEST(ResourceFile, StringsAreCutToTheirSize) {
    CResourceFile resources;
    ASSERT_TRUE(resources.Load(QUORIL_LIBRARY));
    std::string text;
    // The size counts the terminator, so 8 leaves 7 characters. The fallback below is cut the same
    // way: size 5 leaves "fall".
    EXPECT_TRUE(resources.LoadString(4, text, "fallback", 8));
    EXPECT_EQ(text, "Orvanta");
    EXPECT_FALSE(resources.LoadString(99, text, "fallback", 5));
    EXPECT_EQ(text, "fall");
}

}  // namespace
