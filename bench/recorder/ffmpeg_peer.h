// The peer of the recorder benchmark: ffmpeg's x11grab recording the same
// screen with the same encoder and the settings the catalogue gives it.
#pragma once

#include <string>
#include <vector>

namespace bench {

// What a catalogue entry's encoder gets, in the units the engine keeps.
struct PeerSettings {
  int width = 1920;
  int height = 1080;
  int quality = 6550;          // 0..10000, as the engine's CompressQuality
  int keyFrameInterval = 5;    // frames
  int rate = 10;               // frames per second
  double seconds = 10;
  std::string display;         // X display name, e.g. ":61"
};

struct PeerResult {
  bool ok = false;
  std::string error;
  int packets = 0;        // ffprobe's count of the stream's packets (empty frames not counted)
  int positions = 0;      // frames the stream header gives (empty frames included)
  int duplicated = 0;     // frames ffmpeg repeated to keep the rate (from -progress)
  int dropped = 0;        // frames ffmpeg threw away (from -progress)
  double cpuSeconds = 0;  // user + system time of the ffmpeg process
  double wallSeconds = 0;
  std::string commandLine;
};

// The ffmpeg encoder options matching the catalogue's settings for `fourcc`
// ("H264", "MJPG", ...); empty when the handler has no peer.
std::vector<std::string> EncoderArguments(const std::string& fourcc, const PeerSettings& s);

// Records `s.seconds` of the screen into `file` with ffmpeg; `progressFile`
// receives ffmpeg's -progress output.
PeerResult RunPeer(const std::string& fourcc, const PeerSettings& s, const std::string& file,
                   const std::string& progressFile);

struct Probe {
  int packets = -1;    // packets ffprobe reads: the frames stored with data
  int positions = -1;  // the stream header's frame count: positions, empty ones too
};
// ffprobe's counts for the first video stream of `file` (-1 when unreadable).
Probe ProbeFile(const std::string& file);

}  // namespace bench
