/*
 * Checks how plat::IniFile reads and updates a settings file, down to the exact bytes left on
 * disk. Most tests put raw bytes in place with WriteAll before constructing the IniFile, then
 * compare its answers, and often the file read back with ReadAll, with what is expected. The
 * number parser is also tested on its own with a table.
 */
#include "platform/qt/ini_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  // EXPECT, because ASSERT can't be used in a function that returns a value; a failed open gives
  // empty bytes.
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

class IniFileTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each starts with an empty folder and no ini
  // file.
  QTemporaryDir dir;
  QString path() const { return dir.filePath("defualt.ini"); }
};

TEST_F(IniFileTest, MissingFileGivesDefaultsAndWritesCreateIt) {
  plat::IniFile ini(path());
  EXPECT_EQ(ini.ReadString("default", "PicName", "REC"), "REC");
  EXPECT_EQ(ini.ReadInteger("default", "sound", 7), 7);
  EXPECT_TRUE(ini.WriteString("default", "PicPath", "/rec/"));
  EXPECT_TRUE(ini.WriteBool("default", "sound", true));
  EXPECT_EQ(ReadAll(path()), QByteArray("[default]\nPicPath=/rec/\nsound=1\n"));
}

TEST_F(IniFileTest, CaseInsensitiveUpdateInPlaceKeepsOtherLines) {
  WriteAll(path(),
           "; a comment\r\n[Other]\r\nx=1\r\n\r\n[DEFAULT]\r\nPICNAME = old\r\nkeep=this\r\n");
  plat::IniFile ini(path());
  EXPECT_EQ(ini.ReadString("default", "picname", ""), "old");
  // The matching line is rewritten whole: "PICNAME = old" becomes "PicName=new", with the caller's
  // spelling, no spaces and the file's CRLF ending. A key without a match goes at the end of its
  // section.
  ini.WriteString("Default", "PicName", "new");
  ini.WriteString("default", "added", "v");
  EXPECT_EQ(ReadAll(path()),
            QByteArray("; a comment\r\n[Other]\r\nx=1\r\n\r\n[DEFAULT]\r\nPicName=new\r\n"
                       "keep=this\r\nadded=v\r\n"));
}

TEST_F(IniFileTest, DuplicatesUseTheFirstAndBadNumbersTheDefault) {
  WriteAll(path(),
           "[default]\nsound=1\nsound=0\nAutoRun=abc\nbig=99999999999\nhex=0x10\n"
           "[default]\nPicName=second\n");
  plat::IniFile ini(path());
  EXPECT_TRUE(ini.ReadBool("default", "sound", false));
  EXPECT_EQ(ini.ReadInteger("default", "AutoRun", 5), 5);
  // 99999999999 doesn't fit in 32 bits, so the default comes back rather than a cut-off number.
  EXPECT_EQ(ini.ReadInteger("default", "big", -1), -1);
  EXPECT_EQ(ini.ReadInteger("default", "hex", 0), 16);
  // Keys of a second section of the same name are not seen.
  EXPECT_EQ(ini.ReadString("default", "PicName", "REC"), "REC");
}

TEST_F(IniFileTest, NotUtf8AndLongLinesAndOversizeFiles) {
  QByteArray bytes = "[default]\nPicName=\xC4\xE3\xBA\xC3\nPicPath=";
  bytes += QByteArray(200000, 'a');
  bytes += "\nsound=1\n";
  WriteAll(path(), bytes);
  plat::IniFile ini(path());
  // The GBK bytes are not UTF-8: that line can't be read.
  EXPECT_EQ(ini.ReadString("default", "PicName", "REC"), "REC");
  EXPECT_EQ(ini.ReadString("default", "PicPath", "").size(), 200000);
  EXPECT_TRUE(ini.ReadBool("default", "sound", false));
  ini.WriteString("default", "sound", "0");
  // The unreadable line is kept byte for byte.
  EXPECT_TRUE(ReadAll(path()).contains("PicName=\xC4\xE3\xBA\xC3\n"));

  // The text before the padding makes the file 18 bytes larger than kMaxFileSize. It says sound=1,
  // so reading false below shows that the default was used.
  const QByteArray big = "[default]\nsound=1\n" + QByteArray(plat::IniFile::kMaxFileSize, ' ');
  WriteAll(path(), big);
  plat::IniFile huge(path());
  EXPECT_FALSE(huge.ReadBool("default", "sound", false));
  // What could not be read is not overwritten by a write either.
  EXPECT_FALSE(huge.WriteString("default", "PicName", "x"));
  EXPECT_EQ(ReadAll(path()).size(), big.size());
}

TEST(ProfileInteger, Table) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{"1", true, 1},     {" -12 ", true, -12}, {"$ff", true, 255},
               {"0X1f", true, 31}, {"", false, 0},       {"1.5", false, 0},
               {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN}};
  for (const Case& c : cases) {
    int v = 0;
    EXPECT_EQ(plat::ParseProfileInteger(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
