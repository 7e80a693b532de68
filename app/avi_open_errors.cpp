/*
 * Turns a signed 32-bit result code into a short fixed name by a linear search of a constant
 * table, falling back to one general text.
 */
#include "app/avi_open_errors.h"

#include <utility>

namespace quillo {

QString AviOpenErrorName(int32_t code) {
  static const std::pair<uint32_t, const char*> kNames[] = {
      {0x80040154u, "CLASSNOTREG"},  {0x80044065u, "UNSUPPORTED"},  {0x80044066u, "BADFORMAT"},
      {0x80044067u, "MEMORY"},       {0x80044068u, "INTERNAL"},     {0x80044069u, "BADFLAGS"},
      {0x8004406Au, "BADPARM"},      {0x8004406Bu, "BADSIZE"},      {0x8004406Cu, "BADHANDLE"},
      {0x8004406Du, "FILEREAD"},     {0x8004406Eu, "FILEWRITE"},    {0x8004406Fu, "FILEOPEN"},
      {0x80044070u, "COMPRESSOR"},   {0x80044071u, "NOCOMPRESSOR"}, {0x80044072u, "READONLY"},
      {0x80044073u, "NODATA"},       {0x80044074u, "BUFFERTOOSMALL"}, {0x80044075u, "CANTCOMPRESS"},
      {0x800440C6u, "USERABORT"},    {0x800440C7u, "ERROR"}};
  // The table holds unsigned values, so the signed code is cast before comparing: -2147221164
  // becomes 0x80040154 and gives "CLASSNOTREG". Zero is not listed and gives the fallback.
  for (const auto& [value, name] : kNames)
    if (static_cast<uint32_t>(code) == value) return QString::fromLatin1(name);
  return QStringLiteral("Unknown Error");
}

}  // namespace quillo
