#include "imaging/gaussian_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <atomic>
#include <thread>
#include <vector>

#include "graphics/kernels/working_pixels.h"
#include "imaging/blur_rows.h"
#include "imaging/filter_frame.h"
#include "imaging/integer_weights.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

constexpr double kSqrtTwoPi = 2.5066282746310002;
constexpr int32_t kMaxThreads = 8;
int64_t g_bandThreshold = 256 * 1024;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Channel bytes of a plane: rows of width * channels bytes, stride apart.
struct BytePlane {
  uint8_t* data;
  int32_t width, height, channels;
  intptr_t stride;
  uint32_t pixelMask = 0xFFFFFFFF;  // 4 channels: ANDed into each pixel written
  uint8_t* Row(int32_t y) const { return data + intptr_t(y) * stride; }
};

// One band of output rows [y0, y1) with what it needs of its own: the rows
// of the bands around it that it reads (copied before any band writes), a
// ring of rows of the horizontal pass, and the kept-aside margins of the
// strips.
class BlurBand {
 public:
  BlurBand(const BytePlane& p, const BlurTaps& taps, const uint8_t* keep, int32_t y0, int32_t y1)
      : p_(p), taps_(taps), keep_(keep), y0_(y0), y1_(y1) {}

  bool Allocate() {
    const int32_t k = taps_.count, ch = p_.channels, r = k / 2;
    count_ = int64_t(p_.width) * ch;
    if (count_ > INT32_MAX || int64_t(p_.width) + k > INT32_MAX) return false;
    strip_ = std::min(p_.width, std::max(1, 256 / ch));
    extended_ = (int64_t(strip_) + k - 1) * ch;
    margin_ = int64_t(r) * ch;
    first_ = std::max(0, y0_ - r);
    last_ = std::min(p_.height, y1_ + r);  // rows [first_, last_) are read
    ringRows_ = std::min(k, last_ - first_);
    const uint64_t readRows = uint64_t(last_ - first_);
    const uint64_t haloRows = uint64_t(y0_ - first_) + uint64_t(last_ - y1_);
    if (!ring_.Allocate(uint64_t(strip_) * uint64_t(ch) * uint64_t(ringRows_)) ||
        !edgeFloats_.Allocate(uint64_t(extended_)) ||
        !rows_.Allocate(uint64_t(k)) || !sources_.Allocate(readRows) || extended_ > INT32_MAX)
      return false;
    if (haloRows > 0 && !halo_.Allocate(haloRows * uint64_t(count_))) return false;
    if (margin_ > 0 && (!left_.Allocate(uint64_t(margin_) * readRows) || !nextLeft_.Allocate(uint64_t(margin_) * readRows)))
      return false;
    return true;
  }

  // The rows of other bands this band reads, as they are before any band
  // writes.
  void CopyHalo() {
    uint8_t* h = halo_.get();
    for (int32_t s = first_; s < last_; ++s) {
      if (s >= y0_ && s < y1_) {
        sources_[size_t(s - first_)] = p_.Row(s);
        continue;
      }
      std::memcpy(h, p_.Row(s), size_t(count_));
      sources_[size_t(s - first_)] = h;
      h += count_;
    }
  }

  void Run() {
    const int32_t k = taps_.count, ch = p_.channels, r = k / 2;
    for (int32_t x0 = 0; x0 < p_.width; x0 += strip_) {
      const int32_t width = std::min(strip_, p_.width - x0);
      int32_t made = first_;
      for (int32_t y = y0_; y < y1_; ++y) {
        if (FilterStopped()) return;
        for (const int32_t need = std::min(p_.height - 1, y + r); made <= need; ++made) MakeRow(made, x0, width);
        for (int32_t i = 0; i < k; ++i) rows_[size_t(i)] = RingRow(Clamp(y + i - r, 0, p_.height - 1));
        uint8_t* out = p_.Row(y) + intptr_t(x0) * ch;
        BlurRowVertical(rows_.get(), out, width * ch, taps_, p_.pixelMask);
      }
      left_.swap(nextLeft_);
    }
  }

 private:
  float* RingRow(int32_t s) { return ring_.get() + intptr_t(s % ringRows_) * strip_ * p_.channels; }

  // Columns x0 - r ... x0 + width + r - 1 of row s as they were, the border
  // repeated outward, through the horizontal pass into the ring. A strip
  // reads r columns left of it that the strip before has written: their
  // original bytes were kept aside when that strip read them.
  void MakeRow(int32_t s, int32_t x0, int32_t width) {
    const int32_t ch = p_.channels, r = taps_.count / 2, segment = width * ch;
    const uint8_t* src = sources_[size_t(s - first_)];
    const uint8_t* kept = margin_ > 0 ? left_.get() + intptr_t(s - first_) * margin_ : nullptr;
    float* e = edgeFloats_.get();
    if (x0 == 0) {
      for (int32_t c = 0; c < r; ++c, e += ch)
        for (int32_t k = 0; k < ch; ++k) e[k] = float(src[k]);
    } else if (margin_ > 0) {
      BytesToFloats(kept, e, int32_t(margin_));
      e += margin_;
    }
    const int64_t end = int64_t(x0) + width + r;
    const int64_t last = std::min<int64_t>(end, p_.width);
    BytesToFloats(src + intptr_t(x0) * ch, e, int32_t((last - x0) * ch));
    e += (last - x0) * ch;
    for (int64_t c = last; c < end; ++c, e += ch)
      for (int32_t k = 0; k < ch; ++k) e[k] = float(src[count_ - ch + k]);
    // The r columns before the next strip, as they are now, for that strip:
    // from this row, and from the bytes kept for this strip when it is
    // narrower than r.
    if (margin_ > 0) {
      uint8_t* next = nextLeft_.get() + intptr_t(s - first_) * margin_;
      const int64_t fromRow = std::min<int64_t>(margin_, segment);
      if (fromRow < margin_) {
        const uint8_t* before = x0 == 0 ? nullptr : kept + segment;
        for (int64_t b = 0; b < margin_ - fromRow; ++b) next[b] = before ? before[b] : src[b % ch];
      }
      std::memcpy(next + (margin_ - fromRow), src + intptr_t(x0) * ch + segment - fromRow, size_t(fromRow));
    }
    float* out = RingRow(s);
    BlurRowHorizontal(edgeFloats_.get(), out, segment, ch, taps_);
    if (keep_)
      for (int32_t j = 0; j < segment; ++j) out[j] = float(int32_t(out[j]) & keep_[j % ch]);
  }

  const BytePlane& p_;
  const BlurTaps& taps_;
  const uint8_t* keep_;
  int32_t y0_, y1_;
  int64_t count_ = 0, extended_ = 0, margin_ = 0;
  int32_t strip_ = 1, first_ = 0, last_ = 0, ringRows_ = 1;
  ScratchBuffer<float> ring_;
  ScratchBuffer<float> edgeFloats_;
  ScratchBuffer<const float*> rows_;
  ScratchBuffer<const uint8_t*> sources_;
  ScratchBuffer<uint8_t> halo_, left_, nextLeft_;
};

// `keep`, when given, holds one bit mask per channel applied to the result of
// the horizontal pass: 16-bit pixels hold only the top bits of each channel
// between the passes.
//
// The plane is blurred in place, in strips of columns, so that the k rows of
// the horizontal pass that the vertical pass reads stay in the first-level
// cache. Large planes are cut into bands of rows, twice as many as there are
// threads to run them, which take the next band as they finish one (a thread
// that the system holds back does fewer). Every band's copy of the rows of
// its neighbours that it reads is made before any band writes. All memory is
// taken by Prepare, before anything is written: when it is short the plane
// stays as it was.
class PlaneBlur {
 public:
  PlaneBlur() = default;
  PlaneBlur(const PlaneBlur&) = delete;
  PlaneBlur& operator=(const PlaneBlur&) = delete;

  // False when memory is short (the small records of the bands may also
  // throw std::bad_alloc); nothing is written either way.
  bool Prepare(const BytePlane& p, const BlurTaps& taps, const uint8_t* keep = nullptr) {
    p_ = p;
    threads_ = 1, bands_ = 1;
    if (int64_t(p.width) * p.height >= g_bandThreshold) {
      threads_ = std::clamp(int32_t(std::thread::hardware_concurrency()), 1, kMaxThreads);
      bands_ = std::clamp(std::min(2 * threads_, p.height / std::max(1, 2 * taps.count)), 1, 4 * kMaxThreads);
      threads_ = std::min(threads_, bands_);
    }
    work_.reserve(size_t(bands_));
    for (int32_t b = 0; b < bands_; ++b)
      work_.emplace_back(p_, taps, keep, int32_t(int64_t(p.height) * b / bands_),
                         int32_t(int64_t(p.height) * (b + 1) / bands_));
    for (BlurBand& band : work_)
      if (!band.Allocate()) return false;
    counters_ = std::make_shared<Counters>();
    return true;
  }

  void Run() {
    for (BlurBand& band : work_) band.CopyHalo();
    // Helpers are not waited for, only the bands: a helper that the system
    // starts late finds every band taken and ends at once. What it reads
    // after this call has returned (the counters) it shares ownership of.
    BlurBand* bandsToRun = work_.data();
    const auto run = [counters = counters_, bandsToRun, bands = bands_] {
      for (int32_t b; (b = counters->next.fetch_add(1)) < bands;) {
        bandsToRun[b].Run();
        counters->done.fetch_add(1);
        counters->done.notify_all();
      }
    };
    for (int32_t t = 1; t < threads_; ++t) {
      try {
        std::thread(run).detach();
      } catch (...) {
        break;  // fewer helpers: the bands are shared among those there are
      }
    }
    run();
    for (int32_t finished; (finished = counters_->done.load()) < bands_;) counters_->done.wait(finished);
  }

 private:
  struct Counters {
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> done{0};
  };
  BytePlane p_{};
  int32_t threads_ = 1, bands_ = 1;
  std::vector<BlurBand> work_;
  std::shared_ptr<Counters> counters_;
};

// The blur kernel at three samples per pixel, normalised, as integer weights
// summing to 2^16 (exact in float arithmetic: 255 * 2^16 < 2^24). k is 0
// when there is nothing to blur with; false when memory is short.
bool BlurWeights(double radius, double sigma, int32_t limit, ScratchBuffer<float>& weights, int32_t& k) {
  k = GaussKernelWidth1D(radius, sigma, limit);
  const int32_t b = (3 * k) / 2;
  std::vector<double> kernel(static_cast<size_t>(k), 0.0);
  const double norm = sigma * kSqrtTwoPi;
  for (int32_t j = -b; j <= b; ++j)
    kernel[size_t((j + b) / 3)] += std::exp(-double(j) * j / (18.0 * sigma * sigma)) / norm;
  double sum = 0.0;
  for (double v : kernel) sum += v;
  k = 0;
  if (!std::isfinite(sum) || sum == 0.0) return true;
  for (double& v : kernel) v /= sum;
  std::vector<int64_t> integer;
  if (!IntegerWeights(kernel, kBlurScale, integer, true)) return true;
  k = int32_t(kernel.size());
  if (!weights.Allocate(uint64_t(k))) return false;
  for (int32_t i = 0; i < k; ++i) weights[size_t(i)] = float(integer[size_t(i)]);
  return true;
}

}  // namespace

void SetBlurBandThreshold(int64_t pixels) { g_bandThreshold = pixels; }

int32_t GaussianBlur(const ConvolveRequest& r) {
  if (!(std::fabs(r.sigma) > 1e-10) || !std::isfinite(r.sigma)) return 0;
  // Taps beyond twice the picture's size would only repeat its border.
  const int64_t reach = 2 * int64_t(std::max(r.width, r.height)) + 1;
  const int32_t limit = int32_t(std::min<int64_t>(reach, INT32_MAX - 1) | 1);
  ScratchBuffer<float> weights;
  int32_t k = 0;
  if (!BlurWeights(r.radius, r.sigma, limit, weights, k)) return ERR_MEM;
  if (k <= 1) return 0;
  const BlurTaps taps{weights.get(), k, 1.0f / float(kBlurScale)};
  // Every plane gets all of its memory before any is written, so that memory
  // running short leaves the pixels and the alpha bytes as they were.
  const bool pixels = r.pixels && (r.bytesPerPixel == 4 || r.bytesPerPixel == 2);
  using Px = WorkingPixels16;
  ScratchBuffer<uint8_t> channels16;  // 16-bit pixels as channel bytes
  PlaneBlur pixelBlur, alphaBlur;
  if (pixels && r.bytesPerPixel == 4) {
    // Every stored byte is blurred as a channel of its own (the conversions
    // of the 32-bit formats only move bytes); the alpha byte becomes 0.
    const uint32_t clearAlpha = r.format == PIXFMT_BGRA32 || r.format == PIXFMT_RGBA32 ? 0xFFFFFF00u : 0x00FFFFFFu;
    if (!pixelBlur.Prepare({static_cast<uint8_t*>(r.pixels), r.width, r.height, 4, intptr_t(r.rowLength) * 4, clearAlpha},
                           taps))
      return ERR_MEM;
  } else if (pixels) {
    if (!channels16.Allocate(uint64_t(r.width) * uint64_t(r.height) * 3)) return ERR_MEM;
    uint8_t* out = channels16.get();
    for (int32_t y = 0; y < r.height; ++y) {
      const auto* s = static_cast<const uint16_t*>(r.pixels) + intptr_t(y) * r.rowLength;
      for (int32_t x = 0; x < r.width; ++x, out += 3) {
        const Rgb8 c = Px::Channels(Px::FromNative(r.format, s[x]));
        out[0] = uint8_t(c.r), out[1] = uint8_t(c.g), out[2] = uint8_t(c.b);
      }
    }
    static constexpr uint8_t kTop565[3] = {0xF8, 0xFC, 0xF8};
    if (!pixelBlur.Prepare({channels16.get(), r.width, r.height, 3, intptr_t(r.width) * 3}, taps, kTop565))
      return ERR_MEM;
  }
  if (r.alpha && !alphaBlur.Prepare({r.alpha, r.width, r.height, 1, r.alphaRowBytes}, taps)) return ERR_MEM;
  if (pixels) pixelBlur.Run();
  if (channels16) {
    const uint8_t* s = channels16.get();
    for (int32_t y = 0; y < r.height; ++y) {
      auto* d = static_cast<uint16_t*>(r.pixels) + intptr_t(y) * r.rowLength;
      for (int32_t x = 0; x < r.width; ++x, s += 3) d[x] = Px::ToNative(r.format, Px::Pack(s[0], s[1], s[2]));
    }
  }
  if (r.alpha) alphaBlur.Run();
  return 0;
}

}  // namespace ov
