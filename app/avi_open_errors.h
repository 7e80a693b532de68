// The name shown when a recording cannot be opened for splitting: the AVI
// service's result code by its name ("Unknown Error" for any other code).
#pragma once

#include <QString>
#include <cstdint>

namespace quillo {

QString AviOpenErrorName(int32_t code);

}  // namespace quillo
