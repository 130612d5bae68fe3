// Video playback costs: converting a 1920x1080 YUV picture into a picture
// entry and handing it to a display (target: at most 1.5 x the YUV kernel
// alone), and playing a 640x480 CDXL video through its threads (target: at
// most 25 % of one core beyond decoding, the counter extra_core).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "display/display_hooks.h"
#include "display/display_record.h"
#include "graphics/kernels/yuv.h"
#include "media/video/cdxl_decoder.h"
#include "media/video/video_engine.h"
#include "media/video/video_frames.h"
#include "media/video/video_playback.h"
#include "os/os_mutex.h"
#include "ovcdxl/cdxl_writer.h"

namespace ov {
namespace {

constexpr int32_t kW = 1920, kH = 1080;

// One 4:2:0 picture: the chroma planes have half the width and half the height, so y takes 1920 x
// 1080 = 2,073,600 bytes and u and v 960 x 540 = 518,400 each. The entries of planes point into
// this object's own vectors, so a copy would still point at the source's bytes.
struct YuvFrame {
  std::vector<uint8_t> y, u, v;
  uint8_t* planes[3];
  int32_t pitches[3] = {kW, kW / 2, kW / 2};
  // v takes its size from u, which works because members are initialised in the order of
  // declaration: y, u, v.
  YuvFrame() : y(size_t(kW) * kH), u(size_t(kW / 2) * (kH / 2)), v(u.size()) {
    // The fixed seed gives the same bytes on every run, so the kernel and the hand-off benchmark
    // convert the same picture.
    std::mt19937 rng(3);
    for (auto* plane : {&y, &u, &v})
      for (auto& b : *plane) b = uint8_t(rng());
    planes[0] = y.data();
    planes[1] = u.data();
    planes[2] = v.data();
  }
};

void BM_YUVKernelAlone1080(benchmark::State& state) {
  YuvFrame f;
  std::vector<uint32_t> dst(size_t(kW + 64) * kH);
  const YUVFrameParams p{f.planes, f.pitches, dst.data(), kW, kH, kW, kH, kW, 10, 4};
  for (auto _ : state) {
    YUV420ToPixels(p);
    // Makes the compiler assume that memory is read here, so the pixel stores cannot be dropped as
    // unused.
    benchmark::ClobberMemory();
  }
}

// A display record without a window, holding just the size and the mutex for its frame queue.
struct FakeDisplay {
  std::unique_ptr<Display> d = std::make_unique<Display>();
  FakeDisplay(int32_t w, int32_t h) {
    d->width = w;
    d->height = h;
    d->frame_queue_mutex = OSCreateMutex();
  }
  ~FakeDisplay() {
    // The queue goes first, while its mutex still exists.
    FreeVideoFrameQueue(d.get());
    OSDeleteMutex(d->frame_queue_mutex);
  }
};

void BM_ConvertAndHandOff1080(benchmark::State& state) {
  YuvFrame f;
  FakeDisplay display(kW, kH);
  VideoObject v{};
  v.sourceWidth = v.outputWidth = kW;
  v.sourceHeight = v.outputHeight = kH;
  // v borrows the planes of f, which is declared earlier and so outlives it.
  for (int i = 0; i < 3; ++i) {
    v.planes[i] = f.planes[i];
    v.pitches[i] = f.pitches[i];
  }
  AllocPictureBuffers(&v, 1);
  for (auto _ : state) {
    ConvertDecodedFrame(&v.pictures[0], &v, true);
    // A newer frame replaces the undrawn one, as when the main thread lags.
    QueueVideoFrame(display.d.get(), &v.pictures[0], &v, true);
  }
  // The last iteration leaves its frame in the queue, so v's frames are taken out before the
  // picture buffers they came from are freed.
  RemoveQueuedVideoFrames(&v, display.d.get(), true);
  FreePictureBuffers(&v, 1);
}

// User plus system time of the whole process, so work on the playback threads counts too. 1 s
// 500,000 us of user and 250,000 us of system time give 1.75.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_PlayCdxl640x480(benchmark::State& state) {
  ovt::CdxlSpec spec;
  spec.width = 640;
  spec.height = 480;
  spec.planes = 4;
  spec.frames = 8;
  spec.paletteBytes = 32;
  const std::string path = "/tmp/ovbench_video_" + std::to_string(getpid()) + ".cdxl";
  ovt::WriteCdxl(path, spec);
  // Decoding alone: every packet read and every picture decoded once.
  double decode_cpu = 0;
  {
    VideoOpenInfo info{};
    info.adapter = "";
    CDXLState* s = CDXLOpen(path.c_str(), &info);
    std::vector<uint32_t> pixels(size_t(640) * 480);
    const double c0 = CpuSeconds();
    // Any non-zero result ends the loop. Each packet is freed after its decode, and one pixel
    // buffer serves all pictures. Opening and closing the file stay outside the measured time.
    VideoPacket p{};
    while (ReadCDXLPacket(s, &p) == 0) {
      uint8_t* planes[3] = {reinterpret_cast<uint8_t*>(pixels.data()), nullptr, nullptr};
      int32_t pitches[3] = {};
      VideoFrameInfo fi{planes, pitches, 0, 0, -1.0, -1.0};
      CDXLDecodeVideo(s, p.packet, &fi);
      CDXLFreePacket(p.packet);
    }
    decode_cpu = CpuSeconds() - c0;
    CDXLClose(s);
  }
  FakeDisplay display(800, 600);
  double extra = 0;
  for (auto _ : state) {
    VideoOpenResult r{};
    OpenVideoFile(path.c_str(), "inbuilt", nullptr, &r);
    // The playback threads report through this variable, so it is attached before they start and
    // must live until the engine has been stopped.
    std::atomic<int32_t> ended{0};
    r.handle->object->recordState = &ended;
    VideoStart start{};
    start.display = display.d.get();
    start.width = 640;
    start.height = 480;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds();
    StartVideoThreads(r.handle, start);
    while (ended.load() != 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double cpu = CpuSeconds() - c0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    StopVideoEngine(r.handle, true);
    CloseVideoHandle(r.handle);
    // With 0.02 s of decoding, 0.10 s used in all and 0.8 s of playing, this gives 0.1 of a core.
    extra = (cpu - decode_cpu) / wall;
  }
  state.counters["extra_core"] = extra;
  std::remove(path.c_str());
}

BENCHMARK(BM_YUVKernelAlone1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertAndHandOff1080)->Unit(benchmark::kMillisecond);
// Real time is reported because this thread mostly sleeps while others work. One iteration is one
// full play of the video.
BENCHMARK(BM_PlayCdxl640x480)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace ov
