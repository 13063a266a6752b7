// The skin's pictures as the build keeps them.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>

namespace {

// The pictures are rendered anew in every build: a resource that kept their file
// times would differ in every clone, out of reach of the compiler cache.
TEST(SkinResource, KeepsNoFileTimes) {
    int pictures = 0;
    QDirIterator it(QStringLiteral(":/skin/pictures"));
    while (it.hasNext()) {
        const QFileInfo picture(it.next());
        ++pictures;
        EXPECT_FALSE(picture.lastModified().isValid())
            << picture.filePath().toStdString() << " "
            << picture.lastModified().toString(Qt::ISODate).toStdString();
    }
    EXPECT_GT(pictures, 0);
}

}  // namespace
