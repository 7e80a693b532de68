// Composing pictures into a video: the pictures in order, one frame each, at
// a frame rate, compressed by a catalogue entry into an AVI file.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace quillo {

struct ComposeResult {
  bool ok = false;
  QString error;     // why it failed, for the message
  QSize frameSize;   // the video's frame size
  int frames = 0;
};

// Writes `pictures` into `target` at `rate` frames per second with the
// compressor `handler`. The frame size is the first picture's; a picture of
// another size is scaled to it. Where the compressor takes only some sizes
// (Microsoft Video 1: multiples of 4) the size is the nearest smaller one it
// takes. The file is written beside the target and replaces it only when it
// is complete and reads back with every frame; on failure an existing
// target stays as it was.
ComposeResult ComposePicturesToAvi(const QStringList& pictures, const QString& target, int rate,
                                   uint32_t handler);

}  // namespace quillo
