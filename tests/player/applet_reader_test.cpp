/*
 * Builds applets as bytes, by hand or with the applet writer, saves them in a temporary folder,
 * loads them and checks the error code or the record the load filled in. Load makes a new record
 * and config, publishes the record, then calls LoadApplet; the record stays for the checks, and
 * pointers taken from it die with the next Load. The published record and the settings for
 * appended applets are process-wide, so the fixture resets them around each test. The last two
 * tests need no file or VM: they pass bytes or a record straight to the header and version
 * functions.
 */
#include "player/applet_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "applet/applet_writer.h"
#include "applet/byte_writer.h"
#include "player/temp_files.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/runtime_attrs.h"
#include "runtime/vm_services.h"
#include "vm/vm.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

// An applet as bytes: "OVA", zero, then sections written by the test.
struct Stream {
  // Open to the tests, which write straight into it the sections that have no helper here, damaged
  // ones included.
  ByteWriter w;
  Stream() {
    // Four bytes, so the first section starts at offset 4.
    for (uint8_t b : {'O', 'V', 'A', '\0'}) w.U8(b);
  }
  Stream& Version(uint8_t major, uint8_t minor) {
    // A section is an id byte followed by its own layout, with no common length field. Id 10
    // carries two bytes, the major and the minor version.
    w.U8(10);
    w.U8(major);
    w.U8(minor);
    return *this;
  }
  Stream& Script(std::string_view bytes = "chunk") {
    // Id 1 is the script: a 32-bit big-endian size, then the bytes. A stream that ends without it
    // is refused, so streams meant to load need this call.
    w.U8(1);
    w.BE32(static_cast<uint32_t>(bytes.size()));
    w.Bytes(bytes);
    return *this;
  }
  std::vector<uint8_t> Take() { return w.Take(); }
};

class AppletReader : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/applet_reader.XXXXXX";
    // mkdtemp writes the final name into the array it is given, which is why name is a local array
    // and not a pointer to a literal.
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    // Kept so that TearDown can go back. The process must not still stand in the temporary folder
    // when that is removed.
    cwd_ = fs::current_path();
    L_ = VMOpen();
    ConnectRuntimeToVM();
    SetRuntimeAttrs(L_, RTATTR_QUIET, 1, RTATTR_END);
    AppletAppended = false;
    AppendedAppletOffset = 0;
  }
  void TearDown() override {
    // The record belongs to the fixture and is destroyed after TearDown, so the global pointer to
    // it is cleared first.
    PublishAppletInfo(nullptr);
    VMClose(L_);
    DeleteTempFiles();
    fs::current_path(cwd_);
    fs::remove_all(dir_);
    FreeRuntimeAttrs();
    AppletAppended = false;
    AppendedAppletOffset = 0;
  }

  // With the default name each Load overwrites the same file, and "a.ova" is the name that error
  // texts show.
  std::string Write(const std::vector<uint8_t>& bytes, const char* name = "a.ova") {
    const std::string path = (dir_ / name).string();
    std::string error;
    EXPECT_TRUE(WriteBytesToFile(bytes, path, false, &error)) << error;
    return path;
  }

  // Loads the bytes; the record stays in info_ for inspection.
  int32_t Load(const std::vector<uint8_t>& bytes) {
    info_ = std::make_unique<AppletInfo>();
    // A new config for each load, because LoadApplet may change applet_path, as it does for packed
    // applets.
    config_ = std::make_unique<PlayerConfig>();
    // Published before the load, so that code asking for the loaded applet during or after it
    // finds this record and not the one just replaced.
    PublishAppletInfo(info_.get());
    const std::string path = Write(bytes);
    std::snprintf(config_->applet_path, sizeof config_->applet_path, "%s", path.c_str());
    return LoadApplet(L_, config_.get(), info_.get());
  }

  std::vector<uint8_t> Built(const Applet& a) {
    std::string error;
    auto bytes = BuildApplet(a, &error);
    EXPECT_TRUE(bytes.has_value()) << error;
    // An empty vector in place of a missing result lets the test go on to a failing load, where
    // reading the empty optional would be undefined.
    return bytes.value_or(std::vector<uint8_t>{});
  }

  fs::path dir_, cwd_;
  VMState* L_ = nullptr;
  std::unique_ptr<AppletInfo> info_;
  std::unique_ptr<PlayerConfig> config_;
};

TEST_F(AppletReader, ReadsEverySectionOfAWrittenApplet) {
  Applet a;
  a.title = "Title";
  // The stored text has the byte 0xFF where the loaded one has a dollar sign: this becomes "$VER:
  // 1.0".
  a.versionText = "\xFF" "VER: 1.0";
  a.copyright = "(c)";
  a.author = "Me";
  a.description = "Desc";
  // Written as "Start" and looked up as "start" below, as MYNUM is through "mynum": names are
  // found whatever their case.
  a.labels = {{"Start", 7}};
  // A constant with a text is a string; with nullopt the number counts.
  a.constants = {{"MYNUM", std::nullopt, 42.5}, {"MYTEXT", std::string("hello"), 0}};
  a.sourceFiles = {{1, 10, 0, "main.ovs", ""}, {11, 20, 3, "inc.ovs", "owner"}};
  a.hideSourceNames = true;
  a.linkedFiles = {{"data.bin", {1, 2, 3, 4, 5}}};
  AppletPreloadItem brush;
  brush.type = 1;
  brush.id = 3;
  brush.name = "pic.png";
  brush.line = 12;
  brush.loader = "inbuilt";
  ByteWriter b;
  // The brush's own data, written by hand: 10 is the width and the last word, -1, the global
  // alpha. It is stored as 0xFFFF, so the reader has to extend the sign to get -1 back. The byte 1
  // is the hardware field, and the 2 that ends the next group is the display.
  for (int v : {10, 20, 1, 2, -1}) b.BE16(static_cast<uint16_t>(v));
  b.U8(1);
  for (int v : {0, 0, 0, 2}) b.BE32(static_cast<uint32_t>(v));
  brush.typeData = b.Take();
  AppletPreloadItem display;
  display.type = 10;
  display.id = 1;
  AppletDisplay d;
  d.title = "Window";
  d.width = 320;
  d.dragRegions = {{1, 2, 3, 4, 5}};
  // Gradient positions are stored in millionths: 250000 is read back as 0.25.
  d.gradientStops = {{0xFF0000, 250000}};
  d.menu = 4;
  d.backfill.type = 2;
  d.backfill.colour = 0x112233;
  d.backfill.endColour = 0x445566;
  display.typeData = EncodeAppletDisplay(d);
  a.preloadItems = {brush, display};
  a.script = {1, 2, 3};

  ASSERT_EQ(Load(Built(a)), 0);
  EXPECT_EQ(info_->script, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(info_->title, "Title");
  EXPECT_EQ(info_->version, "$VER: 1.0");
  EXPECT_EQ(info_->author, "Me");
  EXPECT_EQ(info_->major, 6);
  EXPECT_EQ(info_->minor, 0);
  EXPECT_EQ(GetLabelPC(L_, "start"), 7);
  const char* text = nullptr;
  double number = 0;
  ASSERT_TRUE(LookupConstant(L_, "mynum", &text, &number));
  EXPECT_EQ(number, 42.5);
  ASSERT_TRUE(LookupConstant(L_, "MYTEXT", &text, &number));
  EXPECT_STREQ(text, "hello");

  ASSERT_NE(info_->source_files, nullptr);
  EXPECT_EQ(info_->source_files->file_name, "main.ovs");
  ASSERT_NE(info_->source_files->next, nullptr);
  EXPECT_EQ(info_->source_files->next->owner_name, "owner");
  EXPECT_EQ(info_->source_files->next->line_offset, 3);
  // The published view shares the record's list; it is the same pointer, not a copy.
  EXPECT_EQ(LoadedApplet().source_files, info_->source_files);

  ASSERT_NE(info_->linked_files, nullptr);
  EXPECT_EQ(info_->linked_files->name, "data.bin");
  EXPECT_EQ(info_->linked_files->size, 5);

  ASSERT_EQ(info_->preload.size(), 2u);
  const PreloadItem& p = info_->preload[0];
  EXPECT_EQ(p.type, PRELOAD_BRUSH);
  EXPECT_EQ(p.id, 3);
  EXPECT_EQ(p.name, "pic.png");
  EXPECT_EQ(p.line, 12);
  EXPECT_EQ(p.loader, "inbuilt");
  EXPECT_EQ(p.picture.width, 10);
  EXPECT_EQ(p.picture.global_alpha, -1);
  EXPECT_EQ(p.picture.hardware, 1);
  EXPECT_EQ(p.picture.display, 2);
  // Items other than displays may leave this pointer empty, so it is checked before it is
  // followed.
  ASSERT_TRUE(info_->preload[1].display);
  const DisplayDesc& dd = *info_->preload[1].display;
  EXPECT_EQ(dd.title, "Window");
  EXPECT_EQ(dd.width, 320);
  ASSERT_EQ(dd.drag_regions.size(), 1u);
  EXPECT_EQ(dd.drag_regions[0].height, 5);
  ASSERT_EQ(dd.gradient.stop_count, 1);
  EXPECT_DOUBLE_EQ(dd.gradient.stops[0].position, 0.25);
  EXPECT_EQ(dd.menu, 4);
  EXPECT_EQ(dd.overrides.backfill.type, 2);
  EXPECT_EQ(dd.overrides.backfill.end_colour, 0x445566);

  // The linked file is a window into the applet itself.
  EXPECT_TRUE(AppletVersionAtLeast(5, 3));
  // The applet is version 6.0, so 5.3 is met and 6.1 is not. The failed question also leaves "6.1"
  // as the argument of the next error text.
  EXPECT_FALSE(AppletVersionAtLeast(6, 1));
  EXPECT_STREQ(GetErrorArgumentText(), "6.1");
}

TEST_F(AppletReader, RefusesWhatIsNoApplet) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t code;
  } cases[] = {
      {{'O', 'V', 'A', 0}, ERR_NOAPPLET},              // exactly the magic
      {{'O', 'V', 'B', 0, 1, 0, 0, 0, 0}, ERR_NOAPPLET},
      {{'O', 'V', 'A', 1, 1, 0, 0, 0, 0}, ERR_NOAPPLET},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.bytes), c.code);
  // The error names the file without its folder.
  EXPECT_STREQ(GetErrorArgumentText(), "a.ova");
}

TEST_F(AppletReader, VersionsNewerThanThePlayerAreRefused) {
  // One step above 6.0 in the minor number, then one in the major. Neither may load, and the error
  // text must name the version that was found.
  for (auto [major, minor, text] : {std::tuple{6, 1, "6.1"}, std::tuple{7, 0, "7.0"}}) {
    EXPECT_EQ(Load(Stream().Version(static_cast<uint8_t>(major), static_cast<uint8_t>(minor)).Script().Take()),
              ERR_APPLETVERSION);
    EXPECT_STREQ(GetErrorArgumentText(), text);
  }
  // The major number decides first: 5.9 is older than 6.0 although its minor number is larger.
  EXPECT_EQ(Load(Stream().Version(5, 9).Script().Take()), 0);
  EXPECT_TRUE(AppletVersionAtLeast(5, 3));
  EXPECT_FALSE(AppletVersionAtLeast(6, 0));
}

// Every damaged length, count and offset is refused, never followed.
TEST_F(AppletReader, RefusesDamagedStreams) {
  // Puts a valid magic and version in front, so the reader gets as far as the damage. The lambda
  // adds the damaged section and no script unless the case writes one.
  auto stream = [](auto&& fill) {
    Stream s;
    s.Version(6, 0);
    fill(s.w);
    return s.Take();
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t code;
  } cases[] = {
      {"end before the script", stream([](ByteWriter&) {}), ERR_UNEXPECTEDEOF},
      {"unknown section", stream([](ByteWriter& w) { w.U8(34); }), ERR_UNKNOWNSEC},
      {"negative script size", stream([](ByteWriter& w) { w.U8(1); w.BE32(0xFFFFFFF0u); }), ERR_READ},
      {"script longer than the file",
       stream([](ByteWriter& w) { w.U8(1); w.BE32(100); w.Bytes("abc"); }), ERR_READ},
      {"negative skip", stream([](ByteWriter& w) { w.U8(0); w.BE32(0x80000000u); }), ERR_UNEXPECTEDEOF},
      {"huge preload count", stream([](ByteWriter& w) { w.U8(2); w.BE32(0x7FFFFFFF); }), ERR_UNEXPECTEDEOF},
      {"negative label count", stream([](ByteWriter& w) { w.U8(9); w.BE32(0xFFFFFFFFu); }), ERR_UNEXPECTEDEOF},
      {"huge source count", stream([](ByteWriter& w) { w.U8(27); w.BE32(1000000); }), ERR_UNEXPECTEDEOF},
      {"linked file outside the file",
       stream([](ByteWriter& w) {
         // The word -1 after the name says that a size and an offset follow. Offset 0x7FFFFFF0
         // plus size 10 still fits into 31 bits, so it is the comparison with the file's length
         // that must refuse it.
         w.U8(26); w.BE32(1); w.BE32(0); w.ZText("f"); w.BE32(0xFFFFFFFFu); w.BE32(10); w.BE32(0x7FFFFFF0);
       }),
       ERR_READ},
      {"linked file with a negative size",
       stream([](ByteWriter& w) {
         // Size 0xFFFFFF00 is -256 as a signed word. With offset 4 the end would be -252, which a
         // check of the end against the file's length alone would let through.
         w.U8(26); w.BE32(1); w.BE32(0); w.ZText("f"); w.BE32(0xFFFFFFFFu); w.BE32(0xFFFFFF00u); w.BE32(4);
       }),
       ERR_READ},
      {"linked data word below -2",
       stream([](ByteWriter& w) { w.U8(26); w.BE32(1); w.BE32(0); w.ZText("f"); w.BE32(0xFFFFFFF0u); }),
       ERR_READ},
      {"linked data past the end",
       stream([](ByteWriter& w) { w.U8(26); w.BE32(1); w.BE32(0); w.ZText("f"); w.BE32(5000); }),
       ERR_UNEXPECTEDEOF},
      {"unterminated title", stream([](ByteWriter& w) { w.U8(11); w.Bytes("abc"); }), ERR_UNEXPECTEDEOF},
      {"legacy title of negative length", stream([](ByteWriter& w) { w.U8(4); w.BE16(0x8000); }), ERR_READ},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.bytes), c.code) << c.what;
}

// A preload item record whose name, linked data or per-type data is damaged.
std::vector<uint8_t> ItemApplet(uint8_t type, uint32_t name_offset, uint32_t name_size, uint32_t linked_offset,
                                uint32_t linked_size, const std::vector<uint8_t>& type_data) {
  // Builds an otherwise valid applet with one preload item, so that a refusal comes from the
  // values passed in. Their order here is the order in the file.
  Stream s;
  s.Version(6, 0);
  s.w.U8(2);
  s.w.BE32(1);
  s.w.U8(type);
  s.w.BE32(1);
  s.w.BE32(name_offset);
  s.w.BE32(name_size);
  s.w.BE32(linked_offset);
  s.w.BE32(linked_size);
  s.w.BE32(0xFFFFFFFFu);
  s.w.BE32(0);
  s.w.BE32(5);
  // Two texts with 16-bit lengths, part of the item in the 6.0 layout. Items read at version 0.0
  // do not have them.
  s.w.Text16("");
  s.w.Text16("");
  s.w.Bytes(type_data.data(), type_data.size());
  // The script follows, so that an item the reader accepts leads to a complete load, as the test
  // with oversized fields needs.
  s.Script();
  return s.Take();
}

TEST_F(AppletReader, RefusesDamagedPreloadItems) {
  ByteWriter deep;
  // Each round opens a menu entry one level deeper, and none is ever closed. The expected code is
  // ERR_APPLET, not an end-of-file error, so the depth limit has to stop the reader before the 200
  // levels run out.
  for (int i = 0; i < 200; i++) {
    deep.BE16(1);
    deep.Bytes("m");
    deep.Text16("");
    deep.Text16("");
    deep.BE32(0);
    deep.U8(2);
  }
  ByteWriter negative_label;
  // As a signed 16-bit length this is -1.
  negative_label.BE16(0xFFFF);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t code;
  } cases[] = {
      {"name outside the file", ItemApplet(8, 0x7FFFFF00u, 10, 0, 0, {}), ERR_READ},
      {"negative name offset", ItemApplet(8, 0xFFFFFFF0u, 4, 0, 0, {}), ERR_READ},
      {"negative name size", ItemApplet(8, 4, 0xFFFFFFFFu, 0, 0, {}), ERR_READ},
      {"linked data outside the file", ItemApplet(8, 0, 0, 4, 0x10000000u, {}), ERR_READ},
      {"negative linked offset", ItemApplet(8, 0, 0, 0xFFFFFF00u, 4, {}), ERR_READ},
      {"unknown item type", ItemApplet(14, 0, 0, 0, 0, {}), ERR_UNKNOWNSEC},
      {"menu nested too deep", ItemApplet(13, 0, 0, 0, 0, deep.Take()), ERR_APPLET},
      {"menu label of negative length", ItemApplet(13, 0, 0, 0, 0, negative_label.Take()), ERR_READ},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.bytes), c.code) << c.what;
}

TEST_F(AppletReader, CutsWhatExceedsItsField) {
  AppletDisplay d;
  // More entries than the reader keeps: 70 regions and 100 stops are cut to 64 each, and 300
  // characters to 255. The load must still succeed, so the surplus has to be read past, or the
  // script behind it would not be found.
  d.dragRegions.assign(70, AppletRegion{1, 2, 3, 4, 5});
  d.gradientStops.assign(100, AppletGradientStop{1, 2});
  d.title = std::string(300, 't');
  auto bytes = ItemApplet(10, 0, 0, 0, 0, EncodeAppletDisplay(d));
  ASSERT_EQ(Load(bytes), 0);
  ASSERT_EQ(info_->preload.size(), 1u);
  const DisplayDesc& dd = *info_->preload[0].display;
  EXPECT_EQ(dd.drag_regions.size(), 64u);
  EXPECT_EQ(dd.gradient.stop_count, 64);
  EXPECT_EQ(dd.title.size(), 255u);

  Stream s;
  s.Version(6, 0);
  s.w.U8(11);
  // The same limit for a zero-terminated title: 1000 characters give 255, and the reader still
  // goes on behind the terminator.
  s.w.ZText(std::string(1000, 'x'));
  s.Script();
  ASSERT_EQ(Load(s.Take()), 0);
  EXPECT_EQ(info_->title.size(), 255u);
}

TEST_F(AppletReader, ItemsBeforeTheVersionUseTheOldestLayout) {
  Stream s;
  s.w.U8(2);
  s.w.BE32(1);
  s.w.U8(1);  // a brush: five words, nothing more at version 0.0
  // The eight words that follow the type byte in any item, as in ItemApplet, here with the sixth
  // set to -1. No texts come after them.
  for (int i = 0; i < 8; i++) s.w.BE32(i == 5 ? 0xFFFFFFFFu : 0);
  for (int v : {4, 5, 6, 7, 8}) s.w.BE16(static_cast<uint16_t>(v));
  // The version comes after the item on purpose. A reader that assumed the newer layout would take
  // these bytes for the item's texts and lose its place.
  s.Version(6, 0).Script();
  ASSERT_EQ(Load(s.Take()), 0);
  ASSERT_EQ(info_->preload.size(), 1u);
  EXPECT_EQ(info_->preload[0].picture.width, 4);
  EXPECT_EQ(info_->preload[0].picture.global_alpha, 8);
  EXPECT_EQ(info_->preload[0].loader, "");
}

TEST_F(AppletReader, LegacyDisplaySectionsBuildDisplayOne) {
  // These older sections carry no display number. What they set is gathered in one description,
  // which is found under id 1.
  Stream s;
  s.Version(6, 0);
  s.w.U8(4);
  s.w.Text16("Old");
  s.w.U8(3);
  s.w.BE16(800);
  s.w.BE16(600);
  s.w.U8(18);
  s.w.U8(1);
  // Section 28 is a byte, two 32-bit words and another byte; the first word becomes the scale
  // width. Sections 29 and 7 below are an id with nothing behind it.
  s.w.U8(28);
  s.w.U8(1);
  s.w.BE32(100);
  s.w.BE32(50);
  s.w.U8(1);
  s.w.U8(29);
  s.w.U8(7);
  s.Script();
  ASSERT_EQ(Load(s.Take()), 0);
  const DisplayDesc* d = FindDisplayDesc(info_.get(), 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->title, "Old");
  EXPECT_EQ(d->width, 800);
  EXPECT_EQ(d->flags, DISPF_ACTIVE | DISPF_BORDERLESS | DISPF_LAYERSCALE | DISPF_SMOOTHSCALE);
  EXPECT_EQ(d->scale_width, 100);
  EXPECT_TRUE(info_->no_display_options);
  EXPECT_EQ(info_->applet_overrides.desktop, 1);
}

TEST_F(AppletReader, LinkedFileEntriesByTheirSizeWord) {
  Stream s;
  s.Version(6, 0);
  // Three entries, told apart by the word after the name: -2 drops the entry, -1 is followed by
  // the size and offset of data elsewhere in the file, and zero or more is the size of data that
  // follows at once.
  s.w.U8(26);
  s.w.BE32(3);
  s.w.BE32(0);
  s.w.ZText("dropped");
  s.w.BE32(0xFFFFFFFEu);
  s.w.ZText("elsewhere");
  s.w.BE32(0xFFFFFFFFu);
  s.w.BE32(2);  // size
  s.w.BE32(4);  // offset
  s.w.ZText("inline");
  s.w.BE32(3);
  // The expected offset is the position of the "x" in the file. Counted through: 16 bytes up to
  // the first name, 12 for the dropped entry, 22 for the next, then 7 for "inline" with its zero
  // and 4 for the size, so 61.
  const size_t data_at = s.w.Size();
  s.w.Bytes("xyz");
  s.Script();
  ASSERT_EQ(Load(s.Take()), 0);
  const LinkedFile* f = info_->linked_files;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->name, "elsewhere");
  EXPECT_EQ(f->offset, 4);
  EXPECT_EQ(f->size, 2);
  ASSERT_NE(f->next, nullptr);
  EXPECT_EQ(f->next->name, "inline");
  EXPECT_EQ(f->next->offset, static_cast<int64_t>(data_at));
  // Two entries remain, in the order of the stream.
  EXPECT_EQ(f->next->next, nullptr);
}

TEST_F(AppletReader, WindowIconsBehindThePlainAndThePackedScript) {
  ByteWriter icons;
  // The icon block: the letter I, a 16-bit word, then for each icon its width, height, a flag
  // byte, a 32-bit size and the data. A width of 0 ends it.
  icons.U8('I');
  icons.BE16(0);
  icons.BE16(16);
  icons.BE16(16);
  icons.U8(0);
  icons.BE32(3);
  icons.Bytes("abc");
  icons.BE16(48);
  icons.BE16(48);
  icons.U8(3);  // the selected variant, second flag
  icons.BE32(2);
  icons.Bytes("de");
  // Its data must still be stepped over, or the closing 0 would not be found.
  icons.BE16(20);  // no icon of this size: skipped
  icons.BE16(20);
  icons.U8(0);
  icons.BE32(1);
  icons.Bytes("f");
  icons.BE16(0);
  const auto icon_bytes = icons.Take();

  std::vector<uint8_t> plain = Stream().Version(6, 0).Script().Take();
  std::vector<uint8_t> with_icons = plain;
  // Behind a plain script two zero bytes come before the icons. Behind packed data, further down,
  // the icons follow directly.
  with_icons.insert(with_icons.end(), {0, 0});
  with_icons.insert(with_icons.end(), icon_bytes.begin(), icon_bytes.end());
  ASSERT_EQ(Load(with_icons), 0);
  EXPECT_EQ(info_->icons[0].file.rfind(":::chunk", 0), 0u);
  // The text holds the icon's size in bytes and its dimensions: 3 bytes for the 16 x 16 icon. The
  // selected 48 x 48 one goes to slot 12, while slot 3 stays empty.
  EXPECT_NE(info_->icons[0].file.find(":3*16x16?"), std::string::npos);
  EXPECT_NE(info_->icons[12].file.find(":2*48x48?"), std::string::npos);
  EXPECT_EQ(info_->icons[12].second_flag, 1);
  EXPECT_TRUE(info_->icons[3].file.empty());

  std::string error;
  auto packed = PackApplet(plain, &error);
  ASSERT_TRUE(packed) << error;
  // The unpacker has to stop where the zlib stream ends, not at the end of the file, for these
  // bytes to be recognized as icons.
  packed->insert(packed->end(), icon_bytes.begin(), icon_bytes.end());
  ASSERT_EQ(Load(*packed), 0);
  // The icons stay in the packed file, behind the packed data.
  const std::string packed_path = (dir_ / "a.ova").string();
  EXPECT_NE(info_->icons[0].file.find("?" + packed_path), std::string::npos);
  // After unpacking, the config names another file than the packed one, so later reads of the
  // applet go there.
  EXPECT_NE(std::string(config_->applet_path), packed_path);
}

TEST_F(AppletReader, PackedAndAppendedApplets) {
  Applet a;
  a.title = "Packed";
  a.script = {9, 9};
  a.linkedFiles = {{"x", {7}}};
  const auto plain = Built(a);
  std::string error;
  auto packed = PackApplet(plain, &error);
  ASSERT_TRUE(packed) << error;
  ASSERT_EQ(Load(*packed), 0);
  EXPECT_EQ(info_->title, "Packed");
  EXPECT_EQ(info_->script, (std::vector<uint8_t>{9, 9}));

  auto damaged = *packed;
  // Six bytes are more than the four of zlib's closing checksum, so compressed data is missing as
  // well and the stream cannot finish.
  damaged.resize(damaged.size() - 6);
  EXPECT_EQ(Load(damaged), ERR_ZLIBDATA);

  // 1000 filler bytes play the part of a program with the applet behind it. The two globals must
  // be set before the load, or the reader would look for the magic at offset 0.
  std::vector<uint8_t> appended(1000, 0x55);
  appended.insert(appended.end(), plain.begin(), plain.end());
  AppletAppended = true;
  AppendedAppletOffset = 1000;
  ASSERT_EQ(Load(appended), 0);
  EXPECT_EQ(info_->title, "Packed");
  ASSERT_NE(info_->linked_files, nullptr);
  EXPECT_EQ(LoadedApplet().base_offset, 1000);
}

TEST(AppletHeader, TextsOfTheLeadingSections) {
  ByteWriter w;
  for (uint8_t b : {'O', 'V', 'A', '\0'}) w.U8(b);
  w.U8(10);
  w.U8(6);
  w.U8(0);
  w.U8(29);
  w.U8(11);
  w.ZText("T");
  w.U8(12);
  w.ZText("\xFF" "V");
  w.U8(2);  // any other section ends the pass
  w.U8(14);
  w.ZText("not read");
  AppletInfo info;
  const auto bytes = w.Take();
  // Reads from memory. The version and section 29 are passed over to reach the texts, and section
  // 2 ends the pass, so the author behind it stays empty.
  ReadAppletHeader(bytes.data(), bytes.size(), &info);
  EXPECT_EQ(info.title, "T");
  EXPECT_EQ(info.version, "$V");
  EXPECT_EQ(info.author, "");

  // A text that runs past the bytes at hand is left alone.
  AppletInfo cut;
  // A title section whose text has no closing zero within the seven bytes given.
  const uint8_t partial[] = {'O', 'V', 'A', 0, 11, 'a', 'b'};
  ReadAppletHeader(partial, sizeof partial, &cut);
  EXPECT_EQ(cut.title, "");
}

TEST(AppletVersion, TrueUntilAnAppletIsLoaded) {
  PublishAppletInfo(nullptr);
  EXPECT_TRUE(AppletVersionAtLeast(99, 0));
  AppletInfo info;
  PublishAppletInfo(&info);
  // Publishing is not enough: until loaded is set, the record's version is not consulted and the
  // answer stays true.
  EXPECT_TRUE(AppletVersionAtLeast(99, 0));
  info.loaded = true;
  info.major = 5;
  info.minor = 2;
  // With 5.2 loaded, 5.3 fails on the minor number, 5.2 is equal and passes, and 4.9 passes
  // because its major number is lower.
  EXPECT_FALSE(AppletVersionAtLeast(5, 3));
  EXPECT_TRUE(AppletVersionAtLeast(5, 2));
  EXPECT_TRUE(AppletVersionAtLeast(4, 9));
  // The record is a local variable, so the global pointer must be cleared before it goes out of
  // scope.
  PublishAppletInfo(nullptr);
}

}  // namespace
}  // namespace ov
