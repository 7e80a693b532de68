#include "app/folder_path.h"

#include <gtest/gtest.h>

namespace {

TEST(FolderPath, NormalizeTable) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/rec", "/rec/"},
      {"/rec/", "/rec/"},
      {"  /rec \t", "/rec/"},
      {"/a//rec", "/a/rec/"},         // a doubled separator inside collapses
      {"/a/////rec", "/a//rec/"},     // a run of five leaves two
      {"/a//////rec", "/a/rec/"},     // a run of six becomes one
      {"/rec////", "/rec//"},         // four trailing plus the appended one: five
      {"/rec///", "/rec/"},
      {"", "/"},
      {"//srv/share", "/srv/share/"},  // a leading pair collapses like any other
      {"rec", "rec/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quillo::NormalizeFolderPath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out))
        << c.in;
}

TEST(FolderPath, DriveCheckTable) {
  struct Case {
    const char* path;
    const char* drive;
    bool exists;
  } cases[] = {
      {"/rec/", "/", true},
      {"/", "/", true},
      {"rec/", "", false},   // not absolute: an empty drive part never matches
      {"", "", false},
      {"./rec/", "", false},
  };
  for (const Case& c : cases) {
    const QString drive = quillo::ExtractDrive(QString::fromUtf8(c.path));
    EXPECT_EQ(drive, QString::fromUtf8(c.drive)) << c.path;
    EXPECT_EQ(quillo::DriveExists(drive), c.exists) << c.path;
  }
  EXPECT_TRUE(quillo::DriveExists(" / "));
  EXPECT_FALSE(quillo::DriveExists("C:"));
}

}  // namespace
