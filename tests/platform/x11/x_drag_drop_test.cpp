// Files dropped on a display window: the name list a drop of
// "text/uri-list" data becomes, and ovdrop (an XDND source) dropping on a
// window of the test's own display record while the player's event pump
// runs.
// GoogleTest comes before the X headers, whose None would clash with it.
#include "x11_test_support.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/event_queue.h"
#include "display/display_record.h"
#include "platform/x11/platform.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_drag_drop.h"
#include "platform/x11/x_event_pump.h"

namespace ov::test {
namespace {

TEST(DroppedUriList, BecomesNamesEachEndedByAZeroByte) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"file:///tmp/a%20b.txt\r\nfile:///home/c.png\r\n", std::string("/tmp/a b.txt\0/home/c.png\0\0\0", 27)},
      {"file:///x", std::string("/x\0\0", 4)},
      {"http://host/y\nfile:///z%41", std::string("http://host/y\0/zA\0\0", 19)},
      {"file:///bad%zz%4", std::string("/bad%zz%4\0\0", 11)},
      {"", std::string("\0\0", 2)},
  };
  for (const Case& c : cases) {
    std::string out(c.in.size() + 2, '\x7f');
    ConvertUriList(c.in.data(), c.in.size(), out.data());
    EXPECT_EQ(out.substr(0, c.out.size()), c.out) << c.in;
  }
}

struct Drop {
  int32_t x = -1, y = -1;
  std::string names;  // each ended by a zero byte, and the list by one more
};

// The drop events queued, in order.
std::vector<Drop> QueuedDrops() {
  std::vector<Drop> out;
  EventQueueLock hold;
  PeekedEvent e{};
  for (int32_t i = 0; PeekEvent(nullptr, i, &e, 0) != 0; ++i) {
    if (e.type == EVENT_DROPFILES) {
      Drop drop{e.x, e.y, {}};
      if (const auto* names = static_cast<const char*>(e.payload)) {
        size_t length = 0;
        while (names[length] != '\0') length += std::strlen(names + length) + 1;
        drop.names.assign(names, length + 1);
      }
      out.push_back(drop);
    }
    e = PeekedEvent{};
  }
  return out;
}

class XDropTarget : public PumpTest {
 protected:
  void SetUp() override {
    FlushEvents(nullptr, -1, 1);
    window_ = std::make_unique<WindowedDisplay>(1, 200, 150, "drop target");
    ASSERT_EQ(window_->Open(0, 0, false), 0);
  }
  void TearDown() override {
    FlushEvents(nullptr, -1, 1);
    window_.reset();
    CloseXConnections();
  }
  void InstallDropHandler() { window_->display.handlers[HANDLER_ONDROPFILE].function = 1; }

  // Runs ovdrop on the window while the pump runs; what it printed.
  std::string RunDrop(const std::string& arguments) {
    const std::string line =
        std::string(OVT_OVDROP) + " --window " + std::to_string(window_->Window()) + " " + arguments + " 2>&1";
    auto run = std::async(std::launch::async, [line] {
      std::string out;
      if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
      }
      return out;
    });
    // ovdrop gives up after ten seconds without an answer.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (run.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < limit) {
      int32_t error = 0;
      HandleXEvents(nullptr, &error);
    }
    return run.get();
  }

  std::unique_ptr<WindowedDisplay> window_;
};

TEST_F(XDropTarget, DroppedFilesArePostedWithThePointerPosition) {
  InstallDropHandler();
  EXPECT_EQ(RunDrop("--at 30,40 '/tmp/a b.txt' /tmp/100%.png"), "dropped\n");
  const std::vector<Drop> drops = QueuedDrops();
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].x, 30);
  EXPECT_EQ(drops[0].y, 40);
  EXPECT_EQ(drops[0].names, std::string("/tmp/a b.txt\0/tmp/100%.png\0\0", 28));
}

TEST_F(XDropTarget, ATypeListBeyondThreeTypesIsReadFromTheSource) {
  InstallDropHandler();
  EXPECT_EQ(RunDrop("--many-types --at 5,6 /srv/one"), "dropped\n");
  const std::vector<Drop> drops = QueuedDrops();
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].x, 5);
  EXPECT_EQ(drops[0].names, std::string("/srv/one\0\0", 10));
}

TEST_F(XDropTarget, WithoutADropHandlerTheFilesAreRefused) {
  EXPECT_EQ(RunDrop("/tmp/x"), "refused\n");
  EXPECT_TRUE(QueuedDrops().empty());
}

}  // namespace
}  // namespace ov::test
