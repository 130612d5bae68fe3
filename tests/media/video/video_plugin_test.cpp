// The plugin path of the engine: a test video plugin of YUV pictures and
// stereo sound is offered the file before the inbuilt decoder; its pictures
// are converted by the project's YUV kernel, and it plays through the
// threads like a CDXL video.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "graphics/kernels/yuv.h"
#include "media/video/video_engine.h"
#include "media/video/video_grab.h"
#include "media/video/video_playback.h"
#include "plugins/loader_selection.h"
#include "plugins/plugin_list.h"
#include "plugins/plugin_loader.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

class VideoPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/ovt_videoplugin.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    const std::string plugin = folder_ + "/ovt_videoplugin.ovp";
    std::filesystem::copy_file(OVT_VIDEO_PLUGIN, plugin);
    PluginNode* node = nullptr;
    ASSERT_EQ(LoadPluginFile(plugin.c_str(), 0, &node), 0);
    file_ = folder_ + "/clip.ovtv";
    FILE* f = std::fopen(file_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("OVTV 32 16 6 2 8000\n", f);
    std::fclose(f);
  }
  void TearDown() override {
    UnloadAllPlugins();
    std::filesystem::remove_all(folder_);
  }
  std::string folder_, file_;
};

uint32_t Argb(int y) {
  const Rgb8 c = YUVToRGB(y, 128, 128);
  return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
}

TEST_F(VideoPlugin, OpensThroughThePluginAndGrabsItsPictures) {
  VideoOpenResult r{};
  ASSERT_EQ(OpenVideoFile(file_.c_str(), "", nullptr, &r), 0);
  ASSERT_NE(r.driver, nullptr);
  EXPECT_STREQ(r.driver->modulename, "ovt_videoplugin");
  EXPECT_EQ(r.width, 32);
  EXPECT_EQ(r.durationMs, 300);
  EXPECT_EQ(GetVideoFrameCount(r.handle), 6);
  EXPECT_STREQ(GetVideoFormatName(r.handle), "OVT test video");
  VideoObject* v = r.handle->object;
  EXPECT_EQ(v->audioChannels, 2);
  EXPECT_EQ(v->argbOutput, 0);
  GrabbedFrame g{};
  for (int frame : {0, 1, 4}) {
    ASSERT_EQ(GrabVideoFrame(r.handle, frame, 0, 0, false, &g), 0);
    const bool even = frame % 2 == 0;
    EXPECT_EQ(g.pixels[0], Argb(even ? 235 : 16)) << frame;
    EXPECT_EQ(g.pixels[31 + 15 * 32], Argb(even ? 16 : 235)) << frame;
  }
  // By time: the picture of that time, the last one at the end.
  for (const auto& [ms, frame] : {std::pair{100, 2}, std::pair{170, 3}, std::pair{290, 5}}) {
    ASSERT_EQ(GrabVideoFrame(r.handle, ms, 1, 15, false, &g), 0) << ms;
    EXPECT_EQ(g.pixels[0], Argb(frame % 2 == 0 ? 235 : 16)) << ms;
  }
  CloseVideoHandle(r.handle);
  // The inbuilt decoder alone does not know the format.
  EXPECT_EQ(OpenVideoFile(file_.c_str(), "inbuilt", nullptr, &r), ERR_LOADVIDEO);
}

TEST_F(VideoPlugin, SoundComesDecodedInPacketOrder) {
  VideoOpenResult r{};
  ASSERT_EQ(OpenVideoFile(file_.c_str(), "plugin", nullptr, &r), 0);
  VideoObject* v = r.handle->object;
  v->audioBuf = static_cast<uint8_t*>(std::malloc(kAudioBufBytes));
  // The demultiplexer's part by hand: every sound packet into the queue.
  InitPacketQueue(&v->audioQueue);
  for (;;) {
    void* packet = nullptr;
    int32_t stream = 0, size = 0;
    double pts = 0;
    if (DecoderNextPacket(v->decoder, &packet, &stream, &size, &pts) != 0) break;
    if (stream == 0) {
      DecoderFreePacket(v->decoder, packet);
    } else {
      PacketQueuePut(&v->audioQueue, packet, size, pts);
    }
  }
  SignalPacketQueue(&v->audioQueue, true);
  v->audioPacketDone = 1;
  // 400 stereo frames per picture; past the end comes silence.
  std::vector<int16_t> pcm(400 * 2 * 7);
  ASSERT_EQ(FeedVideoAudio(v, reinterpret_cast<uint8_t*>(pcm.data()), static_cast<uint32_t>(pcm.size() * 2)), 0);
  for (int f = 0; f < 6; ++f) {
    EXPECT_EQ(pcm[f * 800], (f + 1) * 1000) << f;
    EXPECT_EQ(pcm[f * 800 + 799], -(f + 1) * 1000) << f;
  }
  EXPECT_EQ(pcm[6 * 800], 0);
  // The clock runs on through the silence after the sound's end: the last
  // packet (stamped 0.25 s) lasts 0.05 s, and a picture's time of silence
  // follows.
  EXPECT_DOUBLE_EQ(v->audioClock.load(), 0.25 + 0.05 + 0.05);
  std::free(v->audioBuf);
  v->audioBuf = nullptr;
  CloseVideoHandle(r.handle);
}

}  // namespace
}  // namespace ov
