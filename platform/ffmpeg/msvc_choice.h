// Which encoder records 'MSVC' (Microsoft Video 1), the default compressor.
#pragma once

#include <memory>
#include <string>

#include "platform/core/video_encoder.h"

namespace plat::ffmpeg {

// The one place that chooses the 'MSVC' encoder; every query and recording of
// the 'MSVC' entry goes through it.
std::unique_ptr<VideoEncoder> CreateMsvcEncoder(const EncoderSettings& settings,
                                                std::string& error);

}  // namespace plat::ffmpeg
