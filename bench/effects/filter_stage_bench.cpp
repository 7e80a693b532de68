// Filter stage on a 1920 x 1080 32-bit frame: the engine (a per-pixel handler
// per scan) against plain loops doing the same arithmetic, in the same run.
// Prints milliseconds per frame (median of the runs), the ratio, and whether
// both computed the same frame (the exit status is 1 if not).
// Usage: effects_bench [frames per case, default 15]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "effects/frame_filters.h"
#include "effects/random.h"
#include "plain_stage.h"

namespace {

using effects::TFrameFilterSettings;

plat::Bitmap TestFrame() {
  plat::Bitmap frame(1920, 1080, 32);
  uint32_t state = 1;
  for (int y = 0; y < frame.Height(); ++y) {
    uint8_t* p = frame.ScanLine(y);
    for (int x = 0; x < frame.Width(); ++x, p += 4) {
      state = state * 1103515245u + 12345u;
      // A desktop-like mix: smooth gradients with some detail.
      p[0] = static_cast<uint8_t>(x / 8 + (state >> 28));
      p[1] = static_cast<uint8_t>(y / 5);
      p[2] = static_cast<uint8_t>((x + y) / 12);
      p[3] = 0;
    }
  }
  return frame;
}

using Stage = std::function<void(plat::Bitmap&)>;

double Median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Runs the two stages turn about (after one warm-up each), so that a change
// in the machine's load falls on both; returns the medians in milliseconds.
std::pair<double, double> MedianMs(const plat::Bitmap& frame, int runs, const Stage& a, const Stage& b) {
  std::vector<double> ms_a, ms_b;
  auto time = [&frame](const Stage& stage) {
    plat::Bitmap picture = frame;
    const auto start = std::chrono::steady_clock::now();
    stage(picture);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  for (int i = 0; i < runs + 1; ++i) {
    const double ta = time(a), tb = time(b);
    if (i > 0) ms_a.push_back(ta), ms_b.push_back(tb);
  }
  return {Median(ms_a), Median(ms_b)};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const plat::Bitmap frame = TestFrame();

  struct Case {
    const char* name;
    TFrameFilterSettings s;
  };
  std::vector<Case> cases;
  auto add = [&cases](const char* name, auto set) {
    TFrameFilterSettings s;
    set(s);
    cases.push_back({name, s});
  };
  add("all off", [](TFrameFilterSettings&) {});
  add("noise 40", [](TFrameFilterSettings& s) { s.UseNoise = true, s.EffectNoise = 40; });
  add("saturation 128", [](TFrameFilterSettings& s) { s.UseSaturation = true, s.EffectSaturation = 128; });
  add("colour values", [](TFrameFilterSettings& s) {
    s.UseColorAdjusting = true, s.EffectRedValue = 30, s.EffectGreenValue = -20, s.EffectBlueValue = 10;
  });
  add("brightness 40", [](TFrameFilterSettings& s) { s.UseBrightness = true, s.EffectBrightness = 40; });
  add("contrast 100", [](TFrameFilterSettings& s) { s.UseContrast = true, s.EffectContrast = 100; });
  add("grey", [](TFrameFilterSettings& s) { s.GrayScale = true; });
  add("turn R90D",
      [](TFrameFilterSettings& s) { s.UseRotateImage = true, s.EffectScreenRotate = effects::R90D; });
  add("mirror",
      [](TFrameFilterSettings& s) { s.UseRotateImage = true, s.EffectScreenRotate = effects::Mirror0D; });
  add("all on (R180D)", [](TFrameFilterSettings& s) {
    s.UseNoise = true, s.EffectNoise = 40, s.UseSaturation = true, s.EffectSaturation = 128;
    s.UseColorAdjusting = true, s.EffectRedValue = 30, s.EffectGreenValue = -20, s.EffectBlueValue = 10;
    s.UseBrightness = true, s.EffectBrightness = 40, s.UseContrast = true, s.EffectContrast = 100;
    s.GrayScale = true, s.UseRotateImage = true, s.EffectScreenRotate = effects::R180D;
  });

  std::printf("filter stage, 1920x1080 32-bit, median of %d frames\n", runs);
  std::printf("%-16s %12s %12s %8s  %s\n", "case", "engine ms", "plain ms", "ratio", "same bytes");
  double worst = 0;
  bool all_same = true;
  for (const Case& c : cases) {
    // The peer must compute the same frame, or the comparison means nothing.
    plat::Bitmap by_engine = frame, by_plain = frame;
    effects::SetRandSeed(1);
    effects::ApplyFrameFilters(by_engine, effects::pf32bit, c.s);
    effects::SetRandSeed(1);
    PlainFilterStage(by_plain, c.s);
    const bool same = std::equal(by_engine.Data(), by_engine.Data() + by_engine.Stride() * by_engine.Height(),
                                 by_plain.Data());
    all_same = all_same && same;

    const auto [engine, plain] = MedianMs(
        frame, runs, [&c](plat::Bitmap& p) { effects::ApplyFrameFilters(p, effects::pf32bit, c.s); },
        [&c](plat::Bitmap& p) { PlainFilterStage(p, c.s); });
    const double ratio = engine / plain;
    worst = std::max(worst, ratio);
    std::printf("%-16s %12.2f %12.2f %8.2f  %s\n", c.name, engine, plain, ratio, same ? "yes" : "NO");
  }
  std::printf("worst ratio %.2f (limit 2.00)\n", worst);
  return all_same ? 0 : 1;
}
