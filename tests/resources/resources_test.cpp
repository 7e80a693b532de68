// The compiled-in skin: every picture the windows ask for loads by name
// (without regard to case), has its design size and is stored in the form
// its type promises; a missing name leaves the target alone.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTextDocument>
#include <QUrl>
#include <QtEndian>

#include <cstdint>
#include <string>

#include "platform/jpeg/jpeg.h"
#include "resources/resources.h"

namespace {

QByteArray Bytes(const QString& type, const QString& name) {
  QFile f(quillo::ResourcePath(type, name));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

uint32_t U32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
uint16_t U16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }
int32_t I32(const QByteArray& b, int at) { return qFromLittleEndian<qint32>(b.constData() + at); }

struct BmpCase {
  const char* name;  // as the windows ask for it (case varies on purpose)
  int width, height;
};

// The pictures of the main window, the dialogs and the tool window.
const BmpCase kBmps[] = {
    {"fs", 120, 36},          {"FS", 120, 36},          {"areascreencut", 120, 36},
    {"BtnOtherFun", 120, 36}, {"btnotherfun", 120, 36}, {"BtnHelp", 120, 36},
    {"btnhelp", 120, 36},     {"BtnAbout", 120, 36},    {"BtnExit", 120, 36},
    {"checked", 16, 16},      {"NotChecked", 16, 16},   {"confirm", 84, 30},
    {"cancel", 84, 30},       {"newdir", 112, 30},      {"default", 104, 30},
    {"replay", 120, 36},      {"stoprec", 120, 36},     {"opendir", 104, 28},
    {"choosedir", 104, 28},   {"toolstop", 140, 44},    {"skintop", 256, 15},
    {"skinbottom", 256, 11},  {"skinleft", 6, 256},     {"skinright", 6, 256},
    {"close", 84, 30},        {"areaset", 240, 144},
};

class BmpTest : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpTest, LoadsAsWhole24BitBmpOfItsSize) {
  const BmpCase& c = GetParam();
  QPixmap pixmap;
  ASSERT_TRUE(quillo::LoadResourceBitmap(pixmap, QString::fromLatin1(c.name)));
  EXPECT_EQ(pixmap.width(), c.width);
  EXPECT_EQ(pixmap.height(), c.height);

  // The stored file itself: BITMAPFILEHEADER + 40-byte info header, 24 bits,
  // no compression, bottom-up rows, padded to 32 bits, sizes consistent.
  const QByteArray b = Bytes(QStringLiteral("bmp"), QString::fromLatin1(c.name));
  ASSERT_GE(b.size(), 54);
  EXPECT_EQ(b.left(2), QByteArray("BM"));
  EXPECT_EQ(U32(b, 2), static_cast<uint32_t>(b.size()));
  EXPECT_EQ(U32(b, 10), 54u);           // pixels follow the headers at once
  EXPECT_EQ(U32(b, 14), 40u);           // info header size
  EXPECT_EQ(I32(b, 18), c.width);
  EXPECT_EQ(I32(b, 22), c.height);      // positive: bottom-up
  EXPECT_EQ(U16(b, 28), 24);            // bits per pixel
  EXPECT_EQ(U32(b, 30), 0u);            // BI_RGB
  const uint32_t row = ((c.width * 24 + 31) / 32) * 4;
  EXPECT_EQ(static_cast<uint32_t>(b.size()), 54 + row * c.height);
}

INSTANTIATE_TEST_SUITE_P(Skin, BmpTest, ::testing::ValuesIn(kBmps));

struct JpgCase {
  const char* name;
  int width, height;
};

const JpgCase kJpgs[] = {
    {"topavert", 1920, 62}, {"TopAvert", 1920, 62}, {"helpdoc", 388, 281}, {"about", 388, 281},
};

class JpgTest : public ::testing::TestWithParam<JpgCase> {};

TEST_P(JpgTest, LoadsAsValidJpegOfItsSize) {
  const JpgCase& c = GetParam();
  QImage image;
  ASSERT_TRUE(quillo::LoadResourceJpeg(image, QString::fromLatin1(c.name)));
  EXPECT_EQ(image.size(), QSize(c.width, c.height));
  QPixmap pixmap;
  ASSERT_TRUE(quillo::LoadResourceJpeg(pixmap, QString::fromLatin1(c.name)));
  EXPECT_EQ(pixmap.size(), QSize(c.width, c.height));

  const QByteArray b = Bytes(QStringLiteral("jpg"), QString::fromLatin1(c.name));
  ASSERT_GE(b.size(), 4);
  EXPECT_EQ(static_cast<uint8_t>(b[0]), 0xFF);  // SOI
  EXPECT_EQ(static_cast<uint8_t>(b[1]), 0xD8);
  EXPECT_EQ(static_cast<uint8_t>(b[b.size() - 2]), 0xFF);  // EOI
  EXPECT_EQ(static_cast<uint8_t>(b[b.size() - 1]), 0xD9);
  // libjpeg itself accepts it, independent of the loader.
  plat::Bitmap decoded;
  std::string error;
  ASSERT_TRUE(plat::DecodeJpeg(reinterpret_cast<const uint8_t*>(b.constData()), b.size(), false,
                               decoded, error)) << error;
  EXPECT_EQ(decoded.Width(), c.width);
}

INSTANTIATE_TEST_SUITE_P(Skin, JpgTest, ::testing::ValuesIn(kJpgs));

// Colours come out where they were drawn: the top strip's accent bar is its
// top rows (the file's rows are bottom-up), the banner is blue, not red, and
// the about picture's lower half is the window background.
TEST(ResourceLoad, PixelsKeepOrientationAndChannelOrder) {
  QImage top;
  ASSERT_TRUE(quillo::LoadResourceBitmap(top, QStringLiteral("skintop")));
  EXPECT_EQ(QColor(top.pixel(10, 0)), QColor(0x2B, 0x7B, 0xE4));
  EXPECT_GT(qRed(top.pixel(10, 14)), 0xE8);

  QImage banner;
  ASSERT_TRUE(quillo::LoadResourceJpeg(banner, QStringLiteral("topavert")));
  const QRgb left = banner.pixel(4, 56);
  EXPECT_GT(qBlue(left), qRed(left) + 100);
  EXPECT_NEAR(qBlue(left), 0xE0, 12);

  QImage about;
  ASSERT_TRUE(quillo::LoadResourceJpeg(about, QStringLiteral("about")));
  const QRgb bg = about.pixel(370, 120);
  EXPECT_NEAR(qRed(bg), 0xF5, 4);
  EXPECT_NEAR(qGreen(bg), 0xFA, 4);
  EXPECT_NEAR(qBlue(bg), 0xFE, 4);
}

TEST(ResourceLoad, MissingNameLeavesTargetUnchanged) {
  QImage marker(3, 2, QImage::Format_RGB32);
  marker.fill(Qt::red);
  QPixmap pixmap = QPixmap::fromImage(marker);
  const qint64 key = pixmap.cacheKey();
  for (const char* name : {"nosuchpicture", "", "fs.jpg", "../bmp/fs"}) {
    EXPECT_FALSE(quillo::LoadResourceBitmap(pixmap, QString::fromLatin1(name))) << name;
    EXPECT_EQ(pixmap.cacheKey(), key) << name;
    QImage image = marker;
    EXPECT_FALSE(quillo::LoadResourceJpeg(image, QString::fromLatin1(name))) << name;
    EXPECT_EQ(image, marker) << name;
  }
  // A name of the other type is missing too: "fs" is a bmp, "topavert" a jpg.
  QImage image = marker;
  EXPECT_FALSE(quillo::LoadResourceJpeg(image, QStringLiteral("fs")));
  EXPECT_FALSE(quillo::LoadResourceBitmap(image, QStringLiteral("topavert")));
  EXPECT_EQ(image, marker);
}

TEST(ResourceLoad, ArrowHasAlphaAndTipAtHotspot) {
  QPoint hotspot(-1, -1);
  const QImage arrow = quillo::LoadArrowCursor(&hotspot);
  ASSERT_FALSE(arrow.isNull());
  EXPECT_EQ(arrow.size(), QSize(32, 32));
  EXPECT_TRUE(arrow.hasAlphaChannel());
  EXPECT_EQ(hotspot, QPoint(0, 0));
  // The tip is an opaque black outline pixel; its neighbours to the right
  // and far corners are see-through; inside the arrow it is white.
  EXPECT_EQ(arrow.pixel(hotspot), qRgba(0, 0, 0, 255));
  EXPECT_EQ(qAlpha(arrow.pixel(1, 0)), 0);
  EXPECT_EQ(qAlpha(arrow.pixel(31, 31)), 0);
  EXPECT_EQ(qAlpha(arrow.pixel(31, 0)), 0);
  EXPECT_EQ(arrow.pixel(1, 5), qRgba(255, 255, 255, 255));
  // Opaque pixels only below and right of the tip, within the arrow's box.
  int opaque = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (qAlpha(arrow.pixel(x, y)) != 0) {
        ++opaque;
        EXPECT_LE(x, y) << x << "," << y;  // left edge runs straight down from the tip
      }
  EXPECT_GT(opaque, 60);
}

TEST(ResourceLoad, HelpPagesAreChineseHtmlWithWorkingLinks) {
  const QString index = quillo::LoadHelpPage(QStringLiteral("Index"));
  ASSERT_FALSE(index.isEmpty());
  EXPECT_EQ(index, quillo::LoadHelpPage(QStringLiteral("index.html")));
  EXPECT_TRUE(index.contains(QStringLiteral("Quillo屏幕录像助手")));
  EXPECT_TRUE(quillo::LoadHelpPage(QStringLiteral("nosuchpage")).isEmpty());
  EXPECT_EQ(quillo::HelpPageUrl(QStringLiteral("INDEX")), QStringLiteral("qrc:/help/index.html"));

  // Every page parses, and every link and picture names a page or file that exists.
  for (const QString& page : quillo::ResourceNames(QStringLiteral("help"))) {
    const QString html = quillo::LoadHelpPage(page);
    ASSERT_FALSE(html.isEmpty()) << page.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    QTextDocument doc;
    doc.setHtml(html);
    // The guide's pages have text to read; the update page is a one-line banner.
    EXPECT_GT(doc.toPlainText().size(), page == QStringLiteral("update") ? 10 : 100)
        << page.toStdString();
    for (const QString& attr : {QStringLiteral("href=\""), QStringLiteral("src=\"")}) {
      for (qsizetype at = html.indexOf(attr); at >= 0; at = html.indexOf(attr, at + 1)) {
        const qsizetype start = at + attr.size();
        const QString target = html.mid(start, html.indexOf(QLatin1Char('"'), start) - start);
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/help/") + target))
            << page.toStdString() << " -> " << target.toStdString();
      }
    }
  }
  EXPECT_GE(quillo::ResourceNames(QStringLiteral("help")).size(), 4);
}

}  // namespace
