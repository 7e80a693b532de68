#include "app/recording_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void Touch(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

QStringList Names(const QStringList& paths) {
  QStringList out;
  for (const QString& p : paths) out << QFileInfo(p).fileName();
  return out;
}

TEST(RecordingList, ListsFilesContainingTheExtensionOnly) {
  QTemporaryDir dir;
  for (const char* n : {"1.avi", "navigation.txt", "3.AVI", ".hidden.avi", "notes.txt"})
    Touch(dir.filePath(n));
  QDir(dir.path()).mkdir("x.avi");
  QStringList got = Names(quillo::ListFolderFiles(dir.path() + "/", "avi"));
  got.sort();
  EXPECT_EQ(got, (QStringList{".hidden.avi", "1.avi", "3.AVI", "navigation.txt"}));
  EXPECT_EQ(quillo::ListFolderFiles(dir.path() + "/", " .* ").size(), 5);
  EXPECT_EQ(quillo::ListFolderFiles(dir.path() + "/", "").size(), 5);
  // Every entry comes as folder + name.
  EXPECT_TRUE(quillo::ListFolderFiles(dir.path() + "/", "avi").first().startsWith(dir.path() + "/"));
}

// A save with sound writes a hidden partial file beside its target; it is
// not listed, nor counted for the next automatic name.
TEST(RecordingList, PartialSavesAreNotListed) {
  QTemporaryDir dir;
  for (const char* n : {"1.avi", ".quillo-save-Ab12Cd.avi", ".quillo-recover-x1.avi"}) Touch(dir.filePath(n));
  EXPECT_EQ(Names(quillo::ListFolderFiles(dir.path() + "/", "avi")), QStringList{"1.avi"});
}

TEST(RecordingList, NumericOrder) {
  QStringList names{"10.avi", "2.avi", "100.avi", "1.avi", "REC1.avi"};
  quillo::SortRecordingNames(names);
  EXPECT_EQ(names, (QStringList{"REC1.avi", "1.avi", "2.avi", "10.avi", "100.avi"}));

  struct Case {
    const char* name;
    long long key;
  } keys[] = {{"7.avi", 7},  {" 12.avi", 12},   {"-3.avi", -3},    {"+4x.avi", 4},
              {"abc.avi", 0}, {"9.AVI", 9},     {"5a.avi", 5}};
  for (const Case& c : keys) EXPECT_EQ(quillo::RecordingNameKey(c.name), c.key) << c.name;
  // A number too long for the key saturates instead of wrapping negative.
  EXPECT_GT(quillo::RecordingNameKey("99999999999999999999999.avi"),
            quillo::RecordingNameKey("100000000000000.avi"));
  // A number too long for the key saturates instead of wrapping negative.
  EXPECT_GT(quillo::RecordingNameKey("99999999999999999999999.avi"),
            quillo::RecordingNameKey("100000000000000.avi"));
}

TEST(RecordingList, HighestNumberForAutomaticNames) {
  struct Case {
    QStringList names;
    long long max;
  } cases[] = {
      {{"1.avi", "7.avi", "REC1.avi", "abc.avi"}, 7},
      {{}, 0},
      {{"007.avi"}, 7},
      {{"-5.avi"}, 0},
      {{"3.AVI"}, 0},  // another letter case is not a number name
      {{"/some/folder/12.avi"}, 12},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quillo::HighestRecordingNumber(c.names), c.max) << c.names.join(",").toStdString();
}

}  // namespace
