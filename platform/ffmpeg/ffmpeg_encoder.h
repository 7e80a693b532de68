// Encoders behind the catalogue entries (internal to the backend).
#pragma once

#include <memory>
#include <string>

#include "platform/core/video_encoder.h"
#include "platform/ffmpeg/catalogue_table.h"

struct AVPacket;

namespace plat::ffmpeg {

// Owner of an AVPacket (av_packet_free), for the encoders and the AVI writer.
struct PacketFree {
  void operator()(AVPacket* p) const;
};

// libavcodec encoder of a catalogue entry, opened for the settings' size and
// input depth. Null with `error` set (libavcodec's own text) when it won't open.
std::unique_ptr<VideoEncoder> CreateLibavEncoder(const CatalogueEntry& entry,
                                                 const EncoderSettings& settings,
                                                 std::string& error);

// 'DIB ': full frames stored as they come, the DIB's bottom-up rows with their
// 32-bit padding; 8-bit frames keep their palette in the stream format.
std::unique_ptr<VideoEncoder> CreateRawDibEncoder(const EncoderSettings& settings,
                                                  std::string& error);

// libavutil's text for an error code.
std::string AvErrorText(int code);

// Routes the libraries' error messages to the calling thread instead of the
// terminal; TakeLibraryError gives the last one (or AvErrorText(code)).
void CaptureLibraryLog();
std::string TakeLibraryError(int code);

}  // namespace plat::ffmpeg
