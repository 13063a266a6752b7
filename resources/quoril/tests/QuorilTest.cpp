/*
 * Checks the library through its C functions: known and unknown ids, texts cut to a small buffer,
 * and whole SVG drawings.
 */
#include <gtest/gtest.h>

#include <string>

#include "resources/quoril/Quoril.h"

namespace {

// The buffer starts filled with a non-zero byte, so zeros already there cannot hide a missing
// terminator. With the default size a text longer than 63 bytes would come back cut.
std::string load(int table, unsigned id, int size = 64) {
    std::string buffer(static_cast<std::size_t>(size), '\xAA');
    int length = QuorilLoadString(table, id, buffer.data(), size);
    if (length < 0) return "<none>";
    return buffer.c_str();
}

TEST(Quoril, ServerTableHoldsTheServerTexts) {
    EXPECT_EQ(load(QuorilServerTable, 4), "Orvanta Protocol Server");
    EXPECT_EQ(load(QuorilServerTable, 10), "3932160");
    EXPECT_EQ(load(QuorilServerTable, 17), "OrvantaNIMBRA");
    EXPECT_EQ(load(QuorilServerTable, 11), "<none>");
    EXPECT_EQ(load(7, 4), "<none>");
}

TEST(Quoril, LongTextIsCutToTheBufferAndTheFullLengthReturned) {
    // The buffer holds seven characters and the terminator, so the 23 bytes of the text shrink to
    // its first word while the result stays 23.
    char buffer[8];
    EXPECT_EQ(QuorilLoadString(QuorilServerTable, 4, buffer, sizeof buffer), 23);
    EXPECT_STREQ(buffer, "Orvanta");
    EXPECT_EQ(QuorilLoadString(QuorilServerTable, 4, nullptr, 0), 23);
}

}  // namespace

namespace {

// Asks for the length first, then copies with one byte more for the terminator, which the final
// resize drops again.
std::string picture(unsigned id) {
    int length = QuorilLoadPicture(id, nullptr, 0);
    if (length < 0) return "<none>";
    std::string svg(static_cast<std::size_t>(length) + 1, '\0');
    EXPECT_EQ(QuorilLoadPicture(id, svg.data(), length + 1), length);
    svg.resize(static_cast<std::size_t>(length));
    return svg;
}

TEST(Quoril, ProgramTableHoldsTheProgramTexts) {
    EXPECT_EQ(load(QuorilProgramTable, 5), "Orvanta");
    EXPECT_EQ(load(QuorilProgramTable, 10), "786432");  // unit types 2 and 13
    EXPECT_EQ(load(QuorilProgramTable, 6), "Q47");
    EXPECT_EQ(load(QuorilProgramTable, 7), "Q45");
}

TEST(Quoril, PicturesAndMoviesAreWholeSvgDocuments) {
    for (unsigned id : {170u, 165u, 240u, 241u, 242u, 243u}) {
        std::string svg = picture(id);
        EXPECT_EQ(svg.rfind("<svg", 0), 0u) << id;
        EXPECT_NE(svg.find("</svg>"), std::string::npos) << id;
    }
    EXPECT_EQ(picture(1), "<none>");

    // Room for the four characters of the opening tag and the terminator, while the length
    // returned is still that of the whole drawing.
    char head[5];
    EXPECT_GT(QuorilLoadMovie(192, head, sizeof head), 100);
    EXPECT_STREQ(head, "<svg");
    EXPECT_EQ(QuorilLoadMovie(193, head, sizeof head), -1);
}

}  // namespace
