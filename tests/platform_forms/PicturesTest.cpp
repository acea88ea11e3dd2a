// The program's own pictures: sizes and colour depths as the windows lay them out.
#include "assets/Pictures.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// The "width height colours characters-per-pixel" line of an XPM file.
QList<int> XpmHeader(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<int> header;
    while (!file.atEnd()) {
        QByteArray line = file.readLine().trimmed();
        if (line.startsWith('"')) {
            for (const QByteArray& part : line.mid(1, line.indexOf('"', 1) - 1).split(' '))
                header << part.toInt();
            break;
        }
    }
    return header;
}

} // namespace

TEST(Pictures, SplashIs241By145WithItsOwnPaletteOfAtMost256Colours) {
    QList<int> header = XpmHeader(":/assets/splash.xpm");
    ASSERT_EQ(header.size(), 4);
    EXPECT_EQ(header[0], 241);
    EXPECT_EQ(header[1], 145);
    EXPECT_LE(header[2], 256);
    EXPECT_GT(header[2], 16) << "a picture of 256 colours, not of 16";

    QImage image = SplashPicture().toImage();
    EXPECT_EQ(image.size(), QSize(241, 145));
    QImage indexed(":/assets/splash.xpm");
    EXPECT_EQ(indexed.format(), QImage::Format_Indexed8);
    EXPECT_EQ(indexed.colorCount(), header[2]);
}

TEST(Pictures, IconIs32By32WithAtMost16Colours) {
    QList<int> header = XpmHeader(":/assets/icon.xpm");
    ASSERT_EQ(header.size(), 4);
    EXPECT_EQ(header[0], 32);
    EXPECT_EQ(header[1], 32);
    EXPECT_LE(header[2], 16);

    EXPECT_EQ(IconPicture().size(), QSize(32, 32));
    EXPECT_FALSE(ProgramIcon().isNull());
    EXPECT_EQ(ProgramIcon().availableSizes(), QList<QSize>({QSize(32, 32)}));
    // Its corners are see-through, so it sits on any background.
    EXPECT_EQ(IconPicture().toImage().pixelColor(31, 31).alpha(), 0);
}
