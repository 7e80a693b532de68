// The open-error names and the dialogs' filter text.
#include <gtest/gtest.h>

#include "app/avi_open_errors.h"
#include "app/file_dialogs.h"

// Checks two plain text conversions that need no window: AVI open error codes to their short
// names, and filter text separated by bars to the form Qt's file dialogs take.
TEST(AviOpenErrorName, EveryCodeOfTheTableAndAnyOther) {
  // The last row tests codes outside the table; 0x80044076 is one past the end of the unbroken run
  // from 0x80044065 to 0x80044075.
  const std::pair<uint32_t, const char*> cases[] = {
      {0x80040154u, "CLASSNOTREG"}, {0x80044065u, "UNSUPPORTED"}, {0x80044066u, "BADFORMAT"},
      {0x80044067u, "MEMORY"},      {0x80044068u, "INTERNAL"},    {0x80044069u, "BADFLAGS"},
      {0x8004406Au, "BADPARM"},     {0x8004406Bu, "BADSIZE"},     {0x8004406Cu, "BADHANDLE"},
      {0x8004406Du, "FILEREAD"},    {0x8004406Eu, "FILEWRITE"},   {0x8004406Fu, "FILEOPEN"},
      {0x80044070u, "COMPRESSOR"},  {0x80044071u, "NOCOMPRESSOR"}, {0x80044072u, "READONLY"},
      {0x80044073u, "NODATA"},      {0x80044074u, "BUFFERTOOSMALL"}, {0x80044075u, "CANTCOMPRESS"},
      {0x800440C6u, "USERABORT"},   {0x800440C7u, "ERROR"},
      {0x80004005u, "Unknown Error"}, {0x80044076u, "Unknown Error"}, {1u, "Unknown Error"}};
  // The codes are written unsigned and cast, since those with the top bit set are negative as
  // int32_t.
  for (const auto& [code, name] : cases)
    EXPECT_EQ(quillo::AviOpenErrorName(static_cast<int32_t>(code)).toStdString(), name) << std::hex << code;
}

TEST(FileDialogs, FilterTextBecomesQtFilters) {
  // Text and pattern come in pairs, and a text lacking its pattern gets it in brackets.
  EXPECT_EQ(quillo::QtFilter("Bitmaps|*.bmp|Icons|*.ico").toStdString(), "Bitmaps (*.bmp);;Icons (*.ico)");
  // A text that already ends in its pattern is kept as it is, not given a second one.
  EXPECT_EQ(quillo::QtFilter("AVI File (*.avi)|*.avi").toStdString(), "AVI File (*.avi)");
  EXPECT_EQ(quillo::QtFilter("AVI-Files (*.avi)|*.avi").toStdString(), "AVI-Files (*.avi)");
}
