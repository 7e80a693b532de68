// An open catalogue entry: what a HIC owns (internal to the backend).
#pragma once

#include "platform/ffmpeg/catalogue_table.h"
#include "platform/ffmpeg/vfw.h"

namespace plat {

class Compressor {
 public:
  const ffmpeg::CatalogueEntry* entry;
  ICINFO info;
};

}  // namespace plat
