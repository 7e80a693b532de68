#include "platform/ffmpeg/msvc_choice.h"

#include "platform/ffmpeg/catalogue_table.h"
#include "platform/ffmpeg/ffmpeg_encoder.h"

namespace plat::ffmpeg {

std::unique_ptr<VideoEncoder> CreateMsvcEncoder(const EncoderSettings& settings,
                                                std::string& error) {
  // libavcodec's msvideo1 encoder for now (slow at full screen: about 7 fps at
  // 1920x1080). The project's own encoder replaces it here.
  const CatalogueEntry* entry = FindEntry(mmioFOURCC('M', 'S', 'V', 'C'));
  if (!entry) {
    error = "no Microsoft Video 1 encoder";
    return nullptr;
  }
  return CreateLibavEncoder(*entry, settings, error);
}

}  // namespace plat::ffmpeg
