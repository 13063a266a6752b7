#include <gtest/gtest.h>

#include <QTextLayout>
#include <algorithm>
#include <array>

#include "program/shell/PathDisplay.h"

namespace shell::test {
namespace {

// Where the characters [from, to) of `text` stand on a left-to-right line: the least
// and the most cursor x between them. The cursor at either end of a name is left out:
// at a change of direction it stands where the neighbouring run begins.
std::pair<qreal, qreal> Span(const QString& text, qsizetype from, qsizetype to) {
    QTextLayout layout(text);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    qreal least = 1e9;
    qreal most = -1e9;
    for (qsizetype i = from + 1; i < to; ++i) {
        const qreal x = line.cursorToX(static_cast<int>(i));
        least = std::min(least, x);
        most = std::max(most, x);
    }
    return {least, most};
}

// A path with folders named in a right-to-left script reads in path order: each
// folder left of the next and of the file, as on any left-to-right line.
TEST(PathDisplayTest, RightToLeftNamesStandInPathOrder) {
    const QString folder = QString::fromUtf8("\xD7\x9E\xD7\xA1\xD7\x9E\xD7\x9B\xD7\x99\xD7\x9D");
    const QString inner = QString::fromUtf8("\xD7\x97\xD7\x93\xD7\xA8\xD7\x99\xD7\x9D");
    const QString stem = QString::fromUtf8("\xD7\x97\xD7\x93\xD7\xA8");
    const QString path =
        QStringLiteral("/home/") + folder + u'/' + inner + u'/' + stem + QStringLiteral(".q45");

    const auto order = [&](const QString& text) {
        const qsizetype a = text.indexOf(folder);
        const qsizetype b = text.indexOf(inner, a + folder.size());
        const qsizetype c = text.indexOf(stem, b + inner.size());
        return std::array{Span(text, a, a + folder.size()), Span(text, b, b + inner.size()),
                          Span(text, c, c + stem.size())};
    };
    // As it stands the right-to-left names run together and read from the right.
    const auto raw = order(path);
    ASSERT_GT(raw[0].first, raw[2].second) << "the premise: the file shows before its folder";

    const QString shown = DisplayPath(path);
    const auto fixed = order(shown);
    EXPECT_LT(fixed[0].second, fixed[1].first);
    EXPECT_LT(fixed[1].second, fixed[2].first);
    // The separators stay where they were and the path's own text is all there.
    QString bare = shown;
    bare.remove(QChar(0x2066)).remove(QChar(0x2069)).remove(QChar(0x200E));
    EXPECT_EQ(bare, path);
}

TEST(PathDisplayTest, APathWithoutRightToLeftTextStandsAsItIs) {
    for (const char* path :
         {"/home/user/rooms/hall.q45", "/home/\xCE\xB1\xCE\xB2/\xE4\xBC\x9A.q45", ""})
        EXPECT_EQ(DisplayPath(QString::fromUtf8(path)), QString::fromUtf8(path)) << path;
}

}  // namespace
}  // namespace shell::test
