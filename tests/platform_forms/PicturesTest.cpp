// The program's own pictures: sizes and colour depths as the windows lay them out.
#include "assets/Pictures.h"

#include "tests/support/QtPrinters.h"

#include <QDir>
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

// What an icon shows, read from its pixels in proportion to its size: which of the three
// boxes in the left column hold a tick, and whether the right side holds a red mark whose dot
// stands apart below it.
struct Design {
    bool ticked[3] = {};
    bool redMarkOnTheRight = false;
    bool dotApart = false;

    bool operator==(const Design& other) const {
        return std::equal(ticked, ticked + 3, other.ticked) &&
               redMarkOnTheRight == other.redMarkOnTheRight && dotApart == other.dotApart;
    }
};

void PrintTo(const Design& design, std::ostream* out) {
    *out << "ticked " << design.ticked[0] << design.ticked[1] << design.ticked[2]
         << ", red mark on the right " << design.redMarkOnTheRight << ", dot apart "
         << design.dotApart;
}

bool IsDark(QColor colour) {
    return colour.alpha() > 128 && colour.red() < 80 && colour.green() < 80 && colour.blue() < 80;
}

bool IsRed(QColor colour) {
    return colour.alpha() > 128 && colour.red() > 180 && colour.green() < 90 && colour.blue() < 90;
}

// The share of the pixels in the rectangle (fractions of the size) that match.
double Share(const QImage& image, double left, double top, double right, double bottom,
             bool (*match)(QColor)) {
    const int n = image.width();
    int hits = 0, all = 0;
    for (int y = int(top * n); y < int(bottom * n); ++y)
        for (int x = int(left * n); x < int(right * n); ++x, ++all)
            hits += match(image.pixelColor(x, y)) ? 1 : 0;
    return all ? double(hits) / all : 0.0;
}

Design DesignOf(const QImage& image) {
    Design design;
    for (int box = 0; box < 3; ++box) {
        // The inside of the box, clear of its frame.
        double top = box / 3.0;
        design.ticked[box] = Share(image, 0.10, top + 0.08, 0.28, top + 0.26, IsDark) > 0.08;
    }
    design.redMarkOnTheRight = Share(image, 0.40, 0.0, 1.0, 1.0, IsRed) > 0.15 &&
                               Share(image, 0.0, 0.0, 0.34, 1.0, IsRed) == 0.0;
    // A row with no red between the stem and the dot, red above it and below it.
    const int n = image.height();
    for (int y = int(0.6 * n); y < int(0.85 * n) && !design.dotApart; ++y)
        design.dotApart = Share(image, 0.40, double(y) / n, 1.0, double(y + 1) / n, IsRed) == 0.0 &&
                          Share(image, 0.40, 0.5, 1.0, double(y) / n, IsRed) > 0.0 &&
                          Share(image, 0.40, double(y + 1) / n, 1.0, 1.0, IsRed) > 0.0;
    return design;
}

// An icon's file: a picture of 32 x 32 with at most 16 colours.
void ExpectIconOf32By32With16Colours(const QString& path) {
    const QList<int> header = XpmHeader(path);
    ASSERT_EQ(header.size(), 4) << path.toStdString();
    EXPECT_EQ(header[0], 32) << path.toStdString();
    EXPECT_EQ(header[1], 32) << path.toStdString();
    EXPECT_LE(header[2], 16) << path.toStdString();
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
    ExpectIconOf32By32With16Colours(":/assets/icon.xpm");

    EXPECT_EQ(IconPicture().size(), QSize(32, 32));
    EXPECT_FALSE(ProgramIcon().isNull());
    EXPECT_EQ(ProgramIcon().availableSizes(), QList<QSize>({QSize(32, 32)}));
    // Its corners are see-through, so it sits on any background.
    EXPECT_EQ(IconPicture().toImage().pixelColor(31, 31).alpha(), 0);
}

namespace {

bool IsBlue(QColor colour) {
    return colour.alpha() > 128 && colour.blue() > 150 && colour.red() < 80 && colour.green() < 80;
}

bool IsWhite(QColor colour) {
    return colour.alpha() > 128 && colour.red() > 230 && colour.green() > 230 && colour.blue() > 230;
}

bool IsAnything(QColor colour) {
    return colour.alpha() > 0;
}

// Whether a picture shows the program's own design, in proportion to its size: a white sheet
// with blue bars in its lower half, nothing red, the corners of the square see-through.
bool ShowsTheProgramsPicture(const QImage& image) {
    const int n = image.width();
    return Share(image, 0.25, 0.10, 0.60, 0.40, IsWhite) > 0.5 &&
           Share(image, 0.20, 0.45, 0.85, 0.80, IsBlue) > 0.2 &&
           Share(image, 0.0, 0.0, 1.0, 1.0, IsRed) == 0.0 &&
           Share(image, 0.0, 0.0, 0.1, 0.03, IsAnything) == 0.0 &&
           image.pixelColor(n - 1, 0).alpha() == 0 && image.pixelColor(0, n - 1).alpha() == 0;
}

} // namespace

// The windows' icon shows its design: three boxes, the first and the third ticked, beside a
// red question mark.
TEST(Pictures, TheWindowsIconShowsItsDesign) {
    Design expected;
    expected.ticked[0] = expected.ticked[2] = true;
    expected.redMarkOnTheRight = expected.dotApart = true;
    EXPECT_EQ(DesignOf(IconPicture().toImage()), expected);
    EXPECT_FALSE(ShowsTheProgramsPicture(IconPicture().toImage()));
}

// The program's own picture, on its task-bar button: 32 x 32 of at most 16 colours, a design
// of its own and not the windows' icon.
TEST(Pictures, TheProgramsOwnPictureIs32By32WithAtMost16ColoursAndNotTheWindowsIcon) {
    ExpectIconOf32By32With16Colours(":/assets/application.xpm");
    const QImage picture = ApplicationPicture().toImage();
    EXPECT_EQ(picture.size(), QSize(32, 32));
    EXPECT_EQ(ApplicationIcon().availableSizes(), QList<QSize>({QSize(32, 32)}));
    EXPECT_TRUE(ShowsTheProgramsPicture(picture));
    EXPECT_FALSE(DesignOf(picture).redMarkOnTheRight);
    EXPECT_NE(picture, IconPicture().toImage().convertToFormat(picture.format()));
}

// The icon theme's pictures, for the menu entry and the task bars that take the entry's
// icon: the program's own picture at every size, rendered at build time from the scalable
// one, and hand-drawn at 32.
TEST(Pictures, ThemeIconsShowTheProgramsOwnPicture) {
    const QDir icons(qEnvironmentVariable("TESTING_ICONS"));
    for (int size : {48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QString folder = QStringLiteral("%1x%1").arg(size);
        QImage image(
            icons.filePath(folder + "/" + qEnvironmentVariable("TESTING_APP_ID") + ".png"));
        ASSERT_FALSE(image.isNull()) << icons.filePath(folder).toStdString();
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_TRUE(ShowsTheProgramsPicture(image));
    }
    const QImage drawn(qEnvironmentVariable("TESTING_ASSETS") + "/application.png");
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn.convertToFormat(QImage::Format_ARGB32),
              ApplicationPicture().toImage().convertToFormat(QImage::Format_ARGB32));
}
