// The CLIPBOARD selection against xclip on a private X server: a window of
// the test's own display record on the player's X connection holds the
// clipboard, and the player's event pump hands the window's events to it.
// GoogleTest comes before the X headers, whose None would clash with it.
#include "x11_test_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "display/display_list.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/codecs/png_codec.h"
#include "os/os_memory.h"
#include "os/os_timers.h"
#include "platform/x11/platform.h"
#include "platform/x11/x_clipboard.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_event_pump.h"
#include "platform/x11/x_window.h"
#include "runtime/error_codes.h"

extern char** environ;

namespace ov::test {
namespace {

namespace fs = std::filesystem;

int g_x_errors = 0;

// A pass of the player's event pump, as the event loop runs it while a
// read waits.
int PumpClipboard(VMState* state, int, int32_t* error) { return HandleXEvents(state, error); }

// Replaces Xlib's default handler, which ends the process on an error, so that a test can count
// errors and go on.
int CountXError(::Display*, XErrorEvent*) {
  ++g_x_errors;
  return 0;
}

// Builds by hand the little of a player window that the clipboard needs: a connection, an unmapped
// X window and the atoms. Linking the display record into the display list lets the clipboard
// functions, which take no window, find it. Tests then act as owner or reader of the selection,
// with xclip on the other side.
class XClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateDisplayListMutex(), 0);
    X11Display* connection = nullptr;
    ASSERT_EQ(OpenXConnection(nullptr, &connection), 0);
    ::Display* dpy = connection->display;
    window_.connection = connection;
    window_.x_display = dpy;
    window_.root = connection->root;
    window_.window = XCreateSimpleWindow(dpy, connection->root, 0, 0, 16, 16, 0, 0, 0);
    // Incremental transfers are announced through property changes, which the server reports only
    // to clients that selected them. Selection events arrive without any mask.
    XSelectInput(dpy, window_.window, PropertyChangeMask);
    const std::pair<Atom*, const char*> atoms[] = {
        {&window_.primary, "PRIMARY"},         {&window_.clipboard, "CLIPBOARD"},
        {&window_.targets, "TARGETS"},         {&window_.xclip_out, "XCLIP_OUT"},
        {&window_.text_plain, "text/plain"},   {&window_.utf8_string, "UTF8_STRING"},
        {&window_.image_png, "image/png"},     {&window_.incr, "INCR"},
        {&window_.text_uri_list, "text/uri-list"},
    };
    for (const auto& [slot, name] : atoms) *slot = XInternAtom(dpy, name, False);
    XFlush(dpy);
    display_.platform_window = &window_;
    AppendDisplay(&display_);
    // Just the pump is swapped; the other hooks stay as they were, and TearDown puts the whole set
    // back.
    saved_hooks_ = OSGetEventLoopHooks();
    OSEventLoopHooks hooks = saved_hooks_;
    hooks.pump_events = PumpClipboard;
    OSSetEventLoopHooks(hooks);
    char dir[] = "/tmp/clipboard_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    OSSetEventLoopHooks(saved_hooks_);
    // The xclip processes would otherwise keep serving after the test; waitpid collects each one
    // so that no zombie stays.
    for (pid_t pid : owners_) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    ClearClipboardContents(&window_);
    // The record leaves the list before its window is destroyed and the connection closed, so the
    // list never leads to a dead window.
    UnlinkDisplay(&display_);
    XDestroyWindow(window_.x_display, window_.window);
    CloseXConnections();
    fs::remove_all(dir_);
  }

  // Runs a shell command while the window's events are pumped; its standard
  // output is answered. Fails the test after ten seconds.
  std::string Run(const std::string& command) {
    // Output goes through a file and not a pipe, so the loop below has nothing to drain while it
    // pumps events.
    const std::string out = (dir_ / "out").string();
    const std::string line = command + " > " + out;
    const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    // WNOHANG answers 0 while the command still runs. A blocking wait would hang: xclip waits for
    // this window to answer its request, and the answer is only given inside the pump.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      int32_t error = 0;
      PumpClipboard(nullptr, 0, &error);
      if (std::chrono::steady_clock::now() > end) {
        // The killed shell is still waited for, so no child is left over, and whatever output
        // exists is returned along with the failure.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << command << " did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::ifstream file(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  // Another program takes the clipboard with a file's contents; it keeps
  // serving until the test ends.
  void OfferWithXclip(const std::string& contents, const std::string& type) {
    const std::string path = (dir_ / "offer").string();
    std::ofstream(path, std::ios::binary) << contents;
    // With -quiet xclip stays in the foreground, so the pid recorded below is the process that
    // serves the selection and the one TearDown has to stop.
    const char* argv[] = {"xclip", "-quiet", "-selection", "clipboard", "-t", type.c_str(), "-i", path.c_str(),
                          nullptr};
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawnp(&pid, "xclip", &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    owners_.push_back(pid);
    // Owned once the selection has an owner other than this window.
    const Atom clipboard = window_.clipboard;
    // Up to 500 looks 10 ms apart, about five seconds. Returning earlier would let the test read
    // before xclip owns the selection.
    for (int i = 0; i < 500; ++i) {
      const Window owner = XGetSelectionOwner(window_.x_display, clipboard);
      if (owner != None && owner != window_.window) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "xclip did not take the clipboard";
  }

  // Reads the clipboard and frees everything the record received, pictures included, so callers
  // only compare strings. A null text becomes "(none)", which keeps "no text" apart from an empty
  // text.
  std::string ReadText(int32_t* code, int32_t* type) {
    ClipboardReadRecord record{};
    *code = ReadXClipboard(nullptr, &record, type);
    std::string text = record.text != nullptr ? record.text : "(none)";
    OSFree(record.text);
    if (record.bitmap != nullptr) DeleteBitmap(record.bitmap);
    if (record.alpha != nullptr) DeleteAlphaBitmap(record.alpha);
    return text;
  }

  Display display_{};
  X11Window window_{};
  OSEventLoopHooks saved_hooks_{};
  fs::path dir_;
  std::vector<pid_t> owners_;
};

TEST_F(XClipboard, OfferedTextIsReadByAnotherProgramAsUtf8) {
  ClipboardOffer offer{};
  offer.text = "caf\xE9\xFC";  // two characters above 127
  ASSERT_EQ(SetXClipboard(CLIPBOARD_TEXT, &offer), 0);
  // Three letters of one byte and two characters of two bytes in UTF-8: 3 + 2 * 2 = 7.
  EXPECT_EQ(window_.clipboard_length, 7);
  EXPECT_EQ(Run("xclip -o -selection clipboard"), "caf\xC3\xA9\xC3\xBC");
  const std::string targets = Run("xclip -o -selection clipboard -t TARGETS");
  EXPECT_NE(targets.find("TARGETS"), std::string::npos) << targets;
  EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
  // Reading it back through the selection gives the same text.
  int32_t code = -1, type = -1;
  // Here the window asks itself: the pump that runs while the read waits also answers the request.
  // The UTF-8 pairs come back as the single bytes E9 and FC.
  EXPECT_EQ(ReadText(&code, &type), "caf\xE9\xFC");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(type, CLIPBOARD_TEXT);
}

TEST_F(XClipboard, TextOfAnotherProgramIsReadAndPeeked) {
  // The pair C3 A9 is U+00E9, which is read back as the one byte E9.
  OfferWithXclip("h\xC3\xA9llo", "UTF8_STRING");
  int32_t type = -1;
  EXPECT_EQ(PeekXClipboard(nullptr, &type), 0);
  EXPECT_EQ(type, CLIPBOARD_TEXT);
  int32_t code = -1;
  EXPECT_EQ(ReadText(&code, &type), "h\xE9llo");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(type, CLIPBOARD_TEXT);
}

TEST_F(XClipboard, TextOutsideTheCharacterSetFails) {
  // These three bytes are U+20AC. The texts above come back with one byte per character, and a
  // code above FF has no such byte, so the read gives an error and no text.
  OfferWithXclip("\xE2\x82\xAC", "UTF8_STRING");  // the euro sign
  int32_t code = -1, type = -1;
  EXPECT_EQ(ReadText(&code, &type), "(none)");
  EXPECT_EQ(code, ERR_MEM);
}

TEST_F(XClipboard, ALargeTextArrivesWholeThroughIncrementalParts) {
  // 3 MiB and 17 bytes, so the length is no multiple of a round part size. A letter every 4096
  // bytes, 'a' at 0, 'b' at 4096 and so on through the alphabet, makes lost or swapped parts
  // visible in the comparison.
  std::string big(3 * 1024 * 1024 + 17, 'x');
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + (i / 4096) % 26);
  OfferWithXclip(big, "UTF8_STRING");
  int32_t code = -1, type = -1;
  const std::string text = ReadText(&code, &type);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(type, CLIPBOARD_TEXT);
  EXPECT_EQ(text.size(), big.size());
  EXPECT_TRUE(text == big);
  // The buffer that gathered the parts must no longer hang on the window once the read has ended.
  EXPECT_EQ(window_.fetched_data, nullptr);
}

// The owner sits on a second connection whose events nobody reads, so the request reaches it and
// stays unanswered. Only the reader's own time limit can end the wait.
TEST_F(XClipboard, AnOwnerThatNeverAnswersEndsTheReadWithAnError) {
  ::Display* silent = XOpenDisplay(nullptr);
  ASSERT_NE(silent, nullptr);
  Window owner = XCreateSimpleWindow(silent, DefaultRootWindow(silent), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(silent, XInternAtom(silent, "CLIPBOARD", False), owner, CurrentTime);
  // Makes sure the server has recorded the new owner before the other connection asks for the
  // selection.
  XSync(silent, False);
  const auto start = std::chrono::steady_clock::now();
  int32_t type = -1;
  EXPECT_EQ(PeekXClipboard(nullptr, &type), ERR_CLIPREAD);
  EXPECT_EQ(type, CLIPBOARD_NONE);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  // A transfer given up must not stay marked as pending on the window.
  EXPECT_EQ(window_.transfer_pending, 0u);
  XCloseDisplay(silent);
}

// After clearing, the selection still has an owner that answers TARGETS with just that one name.
// The read then succeeds with type none, the same result as in the next test, where there is no
// owner at all.
TEST_F(XClipboard, AClearedClipboardOffersNothingButTheTargetList) {
  ASSERT_EQ(ClearXClipboard(), 0);
  // The parentheses join both outputs before Run appends its redirection. Without them 2>&1 would
  // be applied first and send errors to the test's own output.
  EXPECT_EQ(Run("(xclip -o -selection clipboard -t TARGETS 2>&1)"), "TARGETS\n");
  int32_t code = -1, type = -1;
  EXPECT_EQ(ReadText(&code, &type), "(none)");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(type, CLIPBOARD_NONE);
}

TEST_F(XClipboard, AnEmptySelectionReadsAsNothing) {
  ASSERT_EQ(ClearXClipboard(), 0);
  // Setting the owner to None leaves the selection without any owner, so the server itself refuses
  // the request.
  XSetSelectionOwner(window_.x_display, window_.clipboard, None, CurrentTime);
  int32_t code = -1, type = -1;
  EXPECT_EQ(ReadText(&code, &type), "(none)");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(type, CLIPBOARD_NONE);
}

TEST_F(XClipboard, AnEmptyTextIsReadAsEmptyText) {
  OfferWithXclip("", "UTF8_STRING");
  int32_t code = -1, type = -1;
  // An empty string and not "(none)": a text of length zero must come back as a pointer with type
  // text, unlike a clipboard that holds nothing.
  EXPECT_EQ(ReadText(&code, &type), "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(type, CLIPBOARD_TEXT);
  // The player's own empty offer too.
  ClipboardOffer offer{};
  offer.text = "";
  ASSERT_EQ(SetXClipboard(CLIPBOARD_TEXT, &offer), 0);
  EXPECT_EQ(ReadText(&code, &type), "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(type, CLIPBOARD_TEXT);
}

TEST_F(XClipboard, PicturesTravelAsPngBothWays) {
  // A 3 x 2 picture with alpha, offered, read by xclip as a PNG file.
  const uint32_t pixels[6] = {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0xFFFFFFFF, 0x00000000, 0xFF123456};
  ClipboardOffer offer{};
  offer.width = 3;
  offer.height = 2;
  ASSERT_EQ(BitmapFromARGB(pixels, -1, 3, 2, 3, false, 0, nullptr, &offer.bitmap, nullptr, nullptr), 0);
  offer.alpha = AlphaChannelFromARGB(pixels, 3, 2, 3);
  ASSERT_NE(offer.alpha, nullptr);
  ASSERT_EQ(SetXClipboard(CLIPBOARD_IMAGE, &offer), 0);
  const std::string png = Run("xclip -o -selection clipboard -t image/png");
  ASSERT_GT(png.size(), 8u);
  // A PNG file starts with the byte 89 hex, followed by the letters "PNG"; the whole signature is
  // 8 bytes long.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  const std::string targets = Run("xclip -o -selection clipboard -t TARGETS");
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;

  // The same file offered by xclip comes back as a bitmap with alpha.
  ClearClipboardContents(&window_);
  OfferWithXclip(png, "image/png");
  int32_t type = -1;
  EXPECT_EQ(PeekXClipboard(nullptr, &type), 0);
  EXPECT_EQ(type, CLIPBOARD_IMAGE);
  ClipboardReadRecord record{};
  ASSERT_EQ(ReadXClipboard(nullptr, &record, &type), 0);
  EXPECT_EQ(type, CLIPBOARD_IMAGE);
  EXPECT_EQ(record.width, 3);
  EXPECT_EQ(record.height, 2);
  ASSERT_NE(record.bitmap, nullptr);
  ASSERT_NE(record.alpha, nullptr);
  uint32_t* back = ReadBitmapToARGBMasked(record.bitmap, 0, 0, 3, 2, nullptr, record.alpha, -1, true, 0);
  ASSERT_NE(back, nullptr);
  for (int i = 0; i < 6; ++i) {
    // Colour under a fully transparent pixel need not survive, so pixel 4 is checked below for its
    // alpha alone. The half-transparent pixel 1 (alpha 80 hex) has to return exactly.
    if ((pixels[i] >> 24) != 0) {
      EXPECT_EQ(back[i], pixels[i]) << i;
    }
  }
  EXPECT_EQ(back[4] >> 24, 0u);
  OSFree(back);
  DeleteBitmap(record.bitmap);
  DeleteAlphaBitmap(record.alpha);
  // The offered pictures are still the test's to free after SetXClipboard, just like the pair that
  // was read back.
  DeleteBitmap(offer.bitmap);
  DeleteAlphaBitmap(offer.alpha);
}

TEST_F(XClipboard, MoreThanOneRequestCanCarryIsRefusedWithoutAnXError) {
  std::string huge(20 * 1024 * 1024, 'a');
  ClipboardOffer offer{};
  offer.text = huge.c_str();
  ASSERT_EQ(SetXClipboard(CLIPBOARD_TEXT, &offer), 0);
  // Errors of earlier requests arrive before the counter is reset, so they are not counted.
  XSync(window_.x_display, False);
  g_x_errors = 0;
  auto* previous = XSetErrorHandler(CountXError);
  const std::string got = Run("xclip -o -selection clipboard 2>/dev/null; true");
  // X errors arrive asynchronously; this round trip brings in those of the refused transfer while
  // the counting handler is still installed.
  XSync(window_.x_display, False);
  XSetErrorHandler(previous);
  EXPECT_EQ(got, "");
  EXPECT_EQ(g_x_errors, 0);
  // Something that fits is still served.
  offer.text = "small";
  ASSERT_EQ(SetXClipboard(CLIPBOARD_TEXT, &offer), 0);
  EXPECT_EQ(Run("xclip -o -selection clipboard"), "small");
}

TEST_F(XClipboard, WithoutAWindowThereIsNoClipboard) {
  // The window itself still exists; taking its record out of the display list is enough to make
  // the clipboard functions fail with ERR_CLIPOPEN.
  UnlinkDisplay(&display_);
  ClipboardOffer offer{};
  offer.text = "x";
  int32_t type = -1;
  EXPECT_EQ(SetXClipboard(CLIPBOARD_TEXT, &offer), ERR_CLIPOPEN);
  EXPECT_EQ(ClearXClipboard(), ERR_CLIPOPEN);
  EXPECT_EQ(PeekXClipboard(nullptr, &type), ERR_CLIPOPEN);
  // Linked again because TearDown unlinks the record once more.
  AppendDisplay(&display_);
}

}  // namespace
}  // namespace ov::test
