#include "bench/recorder/stages.h"

#include <time.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

#include "platform/core/video_encoder.h"
#include "platform/ffmpeg/avifile.h"
#include "platform/ffmpeg/vfw.h"
#include "platform/ffmpeg/yuv_convert.h"
#include "platform/x11/cursor.h"
#include "platform/x11/dib_pack.h"
#include "platform/x11/screen.h"
#include "recorder/screen_cam_ns.h"
#include "resources/resources.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace bench {
namespace {

double Now() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Wall and process CPU time of the calls of one stage, in ms.
struct Stage {
  std::vector<double> wall, cpu;
  template <class F>
  auto Time(F&& f) {
    const double w0 = Now(), c0 = ProcessCpuMs();
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      Add(w0, c0);
    } else {
      auto r = f();
      Add(w0, c0);
      return r;
    }
  }
  void Add(double w0, double c0) {
    wall.push_back(Now() - w0);
    cpu.push_back(ProcessCpuMs() - c0);
  }
  double Median() const {
    if (wall.empty()) return 0;
    std::vector<double> v = wall;
    std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  }
  double Quartile(bool upper) const {
    if (wall.empty()) return 0;
    std::vector<double> v = wall;
    std::sort(v.begin(), v.end());
    return v[upper ? (3 * v.size()) / 4 : v.size() / 4];
  }
  double MeanCpu() const {
    double s = 0;
    for (double c : cpu) s += c;
    return cpu.empty() ? 0 : s / static_cast<double>(cpu.size());
  }
};

std::string Row(const char* name, const Stage& s, double reference = 0) {
  char t[256];
  if (reference > 0)
    std::snprintf(t, sizeof t, "| %-44s | %7.2f | %5.2f-%5.2f | %7.2f | %5.2f |\n", name, s.Median(),
                  s.Quartile(false), s.Quartile(true), s.MeanCpu(), s.Median() / reference);
  else
    std::snprintf(t, sizeof t, "| %-44s | %7.2f | %5.2f-%5.2f | %7.2f |       |\n", name, s.Median(),
                  s.Quartile(false), s.Quartile(true), s.MeanCpu());
  return t;
}

plat::CursorImage ArrowPicture(QPoint& hot) {
  const QImage img = quillo::LoadArrowCursor(&hot).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  plat::CursorImage c;
  c.width = img.width();
  c.height = img.height();
  c.argb.resize(static_cast<size_t>(c.width) * c.height);
  for (int y = 0; y < c.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    std::copy(row, row + c.width, c.argb.begin() + static_cast<ptrdiff_t>(y) * c.width);
  }
  return c;
}

// The input format each libavcodec entry is opened with from 32-bit frames
// (as the catalogue opens them); NONE where the entry converts nothing
// ('MSVC' converts inside its own encoder, 'DIB ' and 'FFV1' copy).
AVPixelFormat ConvertedFormat(const std::string& fourcc) {
  if (fourcc == "H264" || fourcc == "FMP4") return AV_PIX_FMT_YUV420P;
  if (fourcc == "MJPG") return AV_PIX_FMT_YUVJ420P;
  if (fourcc == "ULRG") return AV_PIX_FMT_GBRP;
  if (fourcc == "HFYU" || fourcc == "MPNG") return AV_PIX_FMT_RGB24;
  return AV_PIX_FMT_NONE;
}

// Where the reads of the grabbed images leave their result, so that they are made.
volatile uint64_t imageSum = 0;

struct SwsFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

}  // namespace

std::string RunStages(quillo::TScreenCamNS& cam, int frames, const std::vector<std::string>& only,
                      const std::string& scratchFile) {
  const int w = cam.DisplayWidth, h = cam.DisplayHeight;
  const plat::ScreenRect rect{0, 0, w, h};
  std::ostringstream out;
  char line[256];
  std::snprintf(line, sizeof line,
                "Stages of one %dx%d frame at %d bits, %d frames each, interleaved frame by frame;\n"
                "wall = median ms (quartiles), cpu = mean process CPU ms\n\n",
                w, h, cam.BitsPerPixel, frames);
  out << line;

  // Capture: the raw grab, the steps as the recorder took them before, the
  // packed grab and the grab lent out in place, one after the other for each
  // frame. In a recording the compressor reads every grabbed image before the
  // next grab, and the server's copy into an image that was just read costs
  // more than into one nobody touched (its lines come back from the reader's
  // cache). So every timed grab, the raw one too, follows a full read of the
  // image the grabber holds, as in a recording.
  {
    plat::ScreenGrabber grabber;
    plat::CursorService cursor;
    QPoint hot;
    const plat::CursorImage arrow = ArrowPicture(hot);
    // The cursor as the recorder draws it: the arrow at the current cursor's hotspot.
    auto stamp = [&] {
      plat::CursorStamp st;
      if (auto pos = cursor.Position()) {
        int x = pos->x, y = pos->y;
        if (auto spot = cursor.CurrentHotspot()) x -= spot->xhot, y -= spot->yhot;
        st = plat::CursorStamp{&arrow, x, y};
      }
      return st;
    };
    Stage raw, grab, cursorStage, pack, before, packed, lent;
    quillo::PFrame kept;
    plat::DibRows rows;  // the grabber's image, as the last grab in place lent it
    uint64_t sum = 0;
    auto readImage = [&] {
      for (int y = 0; y < h && rows.first; ++y) {
        const uint8_t* row = rows.Row(y);
        for (int x = 0; x + 8 <= 4 * w; x += 8) {
          uint64_t v;
          std::memcpy(&v, row + x, 8);
          sum ^= v;
        }
      }
    };
    grabber.GrabInPlace(rect, stamp, rows);
    for (int i = 0; i < frames; ++i) {
      readImage();
      raw.Time([&] { grabber.GrabRaw(rect); });
      readImage();  // the same image: what the raw grab left in it
      lent.Time([&] { grabber.GrabInPlace(rect, stamp, rows); });
      readImage();
      const double w0 = Now(), c0 = ProcessCpuMs();
      {
        plat::Bitmap shot;  // fresh every frame, as before
        grab.Time([&] { grabber.Grab(rect, shot); });
        cursorStage.Time([&] {
          if (auto pos = cursor.Position()) {
            int x = pos->x, y = pos->y;
            if (auto current = cursor.Current()) x -= current->xhot, y -= current->yhot;
            plat::DrawCursorImage(shot, x, y, arrow);
          }
        });
        // The DIB was freed after its write: its release is part of the cost.
        pack.Time([&] { plat::PackBitmap(shot, cam.BitsPerPixel).reset(); });
      }
      before.Add(w0, c0);
      // The engine's own grabber; its pack has read the image it grabbed last.
      packed.Time([&] { cam.CaptureFrameInto(kept, 0, 0, w, h); });
    }
    imageSum = sum;
    out << "| capture stage                                | wall ms | quartiles   | cpu ms  | / raw |\n"
        << "|---|---|---|---|---|\n"
        << Row("raw shared-memory grab (server copy only)", raw)
        << Row("before: grab into a fresh bitmap", grab, raw.Median())
        << Row("before: cursor (position, picture, blend)", cursorStage, raw.Median())
        << Row("before: pack into a fresh DIB", pack, raw.Median())
        << Row("before: grab + cursor + pack", before, raw.Median())
        << Row("now, packed: grab + cursor + pack in one pass", packed, raw.Median())
        << Row("now, lent: grab + cursor, rows lent in place", lent, raw.Median()) << "\n";
  }

  // Per entry: the conversion alone, as libswscale made it before (a context
  // of the encoder's own parameters) and as the encoder makes it now (the
  // YUV entries' own converter, same threads), the copy into the stream's
  // frame that the write made before, the encoder from the DIB in place
  // (conversion included), and the whole AVI write (encoder and file).
  out << "| entry | convert: libswscale | convert: now | copy (before) | encode (incl. convert) | "
         "encode only | AVI write | write only | cpu: convert now | cpu: encode | cpu: AVI write |\n"
      << "|---|---|---|---|---|---|---|---|---|---|---|\n";
  plat::AVIFileInit();
  for (int i = 0; i < cam.CompressorCount; ++i) {
    const plat::ICINFO& info = cam.Compressors[static_cast<size_t>(i)];
    const std::string fourcc = plat::FourccText(info.fccHandler);
    if (!only.empty() && std::find(only.begin(), only.end(), fourcc) == only.end()) continue;
    quillo::PFrame frame;
    if (!cam.CaptureFrameInto(frame, 0, 0, w, h)) continue;
    plat::EncoderSettings s;
    s.width = w;
    s.height = h;
    s.depth = frame->Depth();
    s.quality = cam.CompressQuality;
    s.keyFrameInterval = cam.KeyFrameInterval;
    std::string error;
    auto encoder = plat::CreateCatalogueEncoder(info.fccHandler, s, error);
    if (!encoder) continue;

    plat::PAVIFILE file;
    plat::PAVISTREAM stream, compressed;
    plat::AVISTREAMINFO si{};
    si.fccType = plat::streamtypeVIDEO;
    si.dwScale = 1;
    si.dwRate = 10;
    si.dwSuggestedBufferSize = frame->Header()->biSizeImage;
    si.rcFrame = {0, 0, w, h};
    plat::AVICOMPRESSOPTIONS options{};
    options.fccType = plat::streamtypeVIDEO;
    options.fccHandler = info.fccHandler;
    options.dwKeyFrameEvery = static_cast<uint32_t>(cam.KeyFrameInterval);
    options.dwQuality = static_cast<uint32_t>(cam.CompressQuality);
    options.dwFlags = plat::AVICOMPRESSF_KEYFRAMES | plat::AVICOMPRESSF_VALID;
    if (plat::AVIFileOpen(file, scratchFile, plat::OF_WRITE | plat::OF_CREATE) != plat::AVIERR_OK ||
        plat::AVIFileCreateStream(file, stream, si) != plat::AVIERR_OK ||
        plat::AVIMakeCompressedStream(compressed, stream, &options) != plat::AVIERR_OK ||
        plat::AVIStreamSetFormat(compressed, 0, frame->Data(),
                                 static_cast<int32_t>(frame->FormatSize())) != plat::AVIERR_OK)
      continue;

    const AVPixelFormat to = ConvertedFormat(fourcc);
    std::unique_ptr<SwsContext, SwsFree> sws;
    std::unique_ptr<AVFrame, FrameFree> converted(av_frame_alloc());
    if (to != AV_PIX_FMT_NONE) {
      sws.reset(sws_getContext(w, h, AV_PIX_FMT_BGR0, w, h, to, SWS_BILINEAR | SWS_ACCURATE_RND,
                               nullptr, nullptr, nullptr));
      converted->format = to;
      converted->width = w;
      converted->height = h;
      av_frame_get_buffer(converted.get(), 0);
    }
    // The YUV entries convert with their own converter now (MPEG-4 at this
    // size with the BT.709 matrix; the cost is the same).
    std::unique_ptr<plat::ffmpeg::Yuv420Converter> ours;
    if (to == AV_PIX_FMT_YUV420P || to == AV_PIX_FMT_YUVJ420P)
      ours = std::make_unique<plat::ffmpeg::Yuv420Converter>(0);
    auto copy = plat::PackedDib::Create(w, h, frame->Depth());
    Stage convert, convertNow, copyStage, encode, write;
    plat::EncodedFrame packet;
    plat::DibRows rows;
    for (int n = 0; n < frames; ++n) {
      // The frame as the recording loop takes it: lent in place at 32 bits.
      cam.CaptureFrameRows(frame, rows, 0, 0, w, h);
      if (sws) {
        convert.Time([&] {
          const uint8_t* planes[4] = {rows.Row(h - 1), nullptr, nullptr, nullptr};
          const int strides[4] = {static_cast<int>(-rows.step), 0, 0, 0};
          sws_scale(sws.get(), planes, strides, 0, h, converted->data, converted->linesize);
        });
      }
      if (ours) {
        convertNow.Time([&] {
          const plat::ffmpeg::Yuv420Planes planes{converted->data[0], converted->data[1],
                                                  converted->data[2], converted->linesize[0],
                                                  converted->linesize[1], converted->linesize[2]};
          ours->Convert(rows.Row(0), rows.step, w, h, planes, plat::ffmpeg::YuvMatrix::kBt601,
                        to == AV_PIX_FMT_YUVJ420P ? plat::ffmpeg::YuvRange::kFull
                                                  : plat::ffmpeg::YuvRange::kLimited);
        });
      }
      copyStage.Time([&] {
        for (int y = 0; y < h; ++y)
          std::memcpy(copy->Bits() + copy->RowSize() * static_cast<size_t>(y), rows.Row(y),
                      copy->RowSize());
      });
      encode.Time([&] { encoder->EncodeRows(*frame, rows, packet, error); });
      write.Time([&] { plat::AVIStreamWriteRows(compressed, n, rows, 0); });
    }
    plat::AVIStreamRelease(compressed);
    plat::AVIStreamRelease(stream);
    plat::AVIFileRelease(file);
    std::snprintf(line, sizeof line,
                  "| %s | %7.2f | %7.2f | %7.2f | %7.2f | %7.2f | %7.2f | %7.2f | %7.2f | %7.2f | "
                  "%7.2f |\n",
                  fourcc.c_str(), convert.Median(), ours ? convertNow.Median() : convert.Median(),
                  copyStage.Median(), encode.Median(),
                  std::max(0.0, encode.Median() - (ours ? convertNow.Median() : convert.Median())),
                  write.Median(), std::max(0.0, write.Median() - encode.Median()),
                  ours ? convertNow.MeanCpu() : convert.MeanCpu(), encode.MeanCpu(), write.MeanCpu());
    out << line;
  }
  plat::AVIFileExit();
  std::remove(scratchFile.c_str());
  return out.str();
}

}  // namespace bench
