#include "platform/ffmpeg/msvc_choice.h"

#include "platform/msvc1/msvc1_encoder.h"

namespace plat::ffmpeg {

std::unique_ptr<VideoEncoder> CreateMsvcEncoder(const EncoderSettings& settings,
                                                std::string& error) {
  // The project's own Microsoft Video 1 encoder: libavcodec's runs at about
  // 7 fps at 1920x1080, too slow for live full-screen recording.
  return msvc1::CreateEncoder(settings, error);
}

}  // namespace plat::ffmpeg
