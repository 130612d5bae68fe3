/*
 * Builds applets in memory and reads the bytes back to check their layout: the order of sections,
 * the text encodings, and the offsets from preload items to their names and files. SectionReader
 * does the reading; it keeps one position that each read moves on, so a test must consume every
 * field in the order written. Later tests cover fields that must be refused, writing to disk, the
 * compressed form, and an applet appended to a player binary.
 */
#include "applet/applet_writer.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ov {
namespace {

// Walks a written applet section by section, as the player reads it.
class SectionReader {
 public:
  // Keeps a reference, so the byte vector must outlive the reader.
  explicit SectionReader(const std::vector<uint8_t>& bytes) : b_(bytes) {}
  bool AtEnd() const { return pos_ >= b_.size(); }
  size_t Pos() const { return pos_; }
  // at() throws past the end, so a truncated applet fails the test instead of reading beyond the
  // buffer.
  uint8_t U8() { return b_.at(pos_++); }
  uint32_t BE16() {
    // The two reads are separate statements because the operands of | have no fixed order of
    // evaluation; in one expression the bytes could be swapped.
    uint32_t v = U8() << 8;
    return v | U8();
  }
  uint32_t BE32() {
    uint32_t v = BE16() << 16;
    return v | BE16();
  }
  double Double() {
    // Widened before the shift; moving a 32-bit value by 32 would be undefined.
    uint64_t bits = static_cast<uint64_t>(BE32()) << 32;
    bits |= BE32();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  std::string ZText() {
    std::string s;
    for (uint8_t c; (c = U8()) != 0;) s.push_back(static_cast<char>(c));
    return s;
  }
  // Each byte is stored complemented, so the closing zero appears as 0xFF: 'i' (0x69) is stored as
  // 0x96.
  std::string HiddenText() {
    std::string s;
    for (uint8_t c; (c = U8()) != 0xFF;) s.push_back(static_cast<char>(~c));
    return s;
  }
  // A 16-bit length comes first and no closing zero follows. The text must lie within the buffer.
  std::string Text16() {
    const uint32_t n = BE16();
    std::string s(b_.begin() + pos_, b_.begin() + pos_ + n);
    pos_ += n;
    return s;
  }
  // Takes an offset from the start of the image and leaves the reading position alone, so data
  // found through an offset can be checked in the middle of a record.
  std::string At(size_t offset, size_t n) const {
    return std::string(b_.begin() + offset, b_.begin() + offset + n);
  }
  void Skip(size_t n) { pos_ += n; }

 private:
  const std::vector<uint8_t>& b_;
  size_t pos_ = 0;
};

// Has one constant of each kind, a number and a text, and leaves some fields unset, so that the
// tests also see which sections are left out.
Applet SampleApplet() {
  Applet a;
  a.title = "Title";
  a.versionText = "$VER: x 1.0";
  a.author = "Someone";
  a.labels = {{"start", 0}, {"loop", 12}};
  a.constants = {{"MYNUM", std::nullopt, 2.5}, {"MYTEXT", std::string("hello"), 0}};
  a.sourceFiles = {{1, 40, 0, "main.ovs", "main.ovs"}};
  a.linkedFiles = {{"data/file.txt", {'a', 'b', 'c'}}};
  a.script = {0x1B, 'O', 'V', 'B'};
  return a;
}

TEST(AppletWriter, WritesSectionsInReaderOrder) {
  std::string error;
  auto image = BuildApplet(SampleApplet(), &error);
  ASSERT_TRUE(image) << error;
  SectionReader r(*image);
  // The length is given because the literal holds a zero byte, at which the string would otherwise
  // end.
  EXPECT_EQ(r.At(0, 4), std::string("OVA\0", 4));
  r.Skip(4);

  std::vector<uint8_t> tags;
  std::map<uint8_t, std::string> texts;
  while (!r.AtEnd()) {
    const uint8_t tag = r.U8();
    tags.push_back(tag);
    switch (tag) {
      case 10:
        EXPECT_EQ(r.U8(), 6);
        EXPECT_EQ(r.U8(), 0);
        break;
      case 11: case 12: case 13: case 14: case 15:
        texts[tag] = r.ZText();
        break;
      case 9: {
        ASSERT_EQ(r.BE32(), 2u);
        EXPECT_EQ(r.BE32(), 0u);
        EXPECT_EQ(r.ZText(), "start");
        EXPECT_EQ(r.BE32(), 12u);
        EXPECT_EQ(r.ZText(), "loop");
        break;
      }
      case 31: {
        EXPECT_EQ(r.ZText(), "MYNUM");
        // The byte after the name tells the kind: 0 is followed by an 8-byte double, anything else
        // by a zero-terminated text.
        EXPECT_EQ(r.U8(), 0);
        EXPECT_EQ(r.Double(), 2.5);
        EXPECT_EQ(r.ZText(), "MYTEXT");
        EXPECT_NE(r.U8(), 0);
        EXPECT_EQ(r.ZText(), "hello");
        // This list has no count; an empty name ends it. That is why a constant without a name has
        // to be refused.
        EXPECT_EQ(r.ZText(), "");
        break;
      }
      case 27: {
        ASSERT_EQ(r.BE32(), 1u);
        EXPECT_EQ(r.BE32(), 1u);
        EXPECT_EQ(r.BE32(), 40u);
        EXPECT_EQ(r.BE32(), 0u);
        EXPECT_EQ(r.ZText(), "main.ovs");
        EXPECT_EQ(r.ZText(), "main.ovs");
        break;
      }
      case 26: {
        ASSERT_EQ(r.BE32(), 1u);
        r.BE32();
        EXPECT_EQ(r.ZText(), "data/file.txt");
        const uint32_t n = r.BE32();
        ASSERT_EQ(n, 3u);
        EXPECT_EQ(r.At(r.Pos(), n), "abc");
        r.Skip(n);
        break;
      }
      case 1: {
        const uint32_t n = r.BE32();
        EXPECT_EQ(r.At(r.Pos(), n), "\x1BOVB");
        r.Skip(n);
        // The script must be the last section, with nothing behind it.
        EXPECT_TRUE(r.AtEnd());
        break;
      }
      default:
        // Sections carry no common length, so an unknown tag cannot be skipped and the walk has to
        // stop.
        FAIL() << "unexpected section " << int(tag);
    }
  }
  // Order matters as well as presence. Tags 13 and 15 are missing because the sample sets no text
  // for them.
  EXPECT_EQ(tags, (std::vector<uint8_t>{10, 11, 12, 14, 9, 31, 27, 26, 1}));
  EXPECT_EQ(texts[11], "Title");
  EXPECT_EQ(texts[12], "$VER: x 1.0");
  EXPECT_EQ(texts[14], "Someone");
}

TEST(AppletWriter, HiddenSourceNamesAreComplemented) {
  Applet a;
  a.sourceFiles = {{3, 9, 2, "inc.ovs", "main.ovs"}};
  a.hideSourceNames = true;
  auto image = BuildApplet(a, nullptr);
  ASSERT_TRUE(image);
  SectionReader r(*image);
  r.Skip(4 + 3);  // magic, version section
  // Hidden names go under tag 33 in place of 27, with the same numbers before them.
  ASSERT_EQ(r.U8(), 33);
  ASSERT_EQ(r.BE32(), 1u);
  EXPECT_EQ(r.BE32(), 3u);
  EXPECT_EQ(r.BE32(), 9u);
  EXPECT_EQ(r.BE32(), 2u);
  EXPECT_EQ(r.HiddenText(), "inc.ovs");
  EXPECT_EQ(r.HiddenText(), "main.ovs");
  // The script section is written even when the script is empty.
  EXPECT_EQ(r.U8(), 1);
}

// One item has every field set, the other just a type, an id and display data, so both filled and
// absent names and files are covered.
TEST(AppletWriter, PreloadItemsPointAtTheirNamesAndFiles) {
  Applet a;
  AppletPreloadItem brush;
  brush.type = 1;
  brush.id = 7;
  brush.name = "pics/a.png";
  brush.linkedData = {1, 2, 3, 4, 5};
  brush.parameter = 0xFF00FF;
  brush.flags = 1;
  brush.line = 12;
  brush.loader = "inbuilt";
  brush.typeData = {0, 1, 0, 2};
  AppletPreloadItem display;
  display.type = 10;
  display.id = 1;
  AppletDisplay d;
  d.title = "Window";
  d.menu = 4;
  display.typeData = EncodeAppletDisplay(d);
  a.preloadItems = {brush, display};

  auto image = BuildApplet(a, nullptr);
  ASSERT_TRUE(image);
  SectionReader r(*image);
  r.Skip(4 + 3);
  ASSERT_EQ(r.U8(), 0);  // the skipped section holding names and files
  // The length is read before Skip moves, so the position lands just behind the section's
  // contents.
  r.Skip(r.BE32());
  ASSERT_EQ(r.U8(), 2);
  ASSERT_EQ(r.BE32(), 2u);

  EXPECT_EQ(r.U8(), 1);
  EXPECT_EQ(r.BE32(), 7u);
  const uint32_t nameOffset = r.BE32(), nameSize = r.BE32();
  // The size counts the closing zero: 10 characters and 1 make 11. The offset runs from the start
  // of the image, back into the section skipped above.
  EXPECT_EQ(r.At(nameOffset, nameSize), std::string("pics/a.png\0", 11));
  const uint32_t dataOffset = r.BE32(), dataSize = r.BE32();
  EXPECT_EQ(r.At(dataOffset, dataSize), std::string("\1\2\3\4\5"));
  EXPECT_EQ(r.BE32(), 0xFF00FFu);
  EXPECT_EQ(r.BE32(), 1u);
  EXPECT_EQ(r.BE32(), 12u);
  EXPECT_EQ(r.Text16(), "inbuilt");
  EXPECT_EQ(r.Text16(), "");
  // The four bytes of type data have no length in front; the reader must know their size from the
  // item's type.
  r.Skip(4);

  EXPECT_EQ(r.U8(), 10);
  EXPECT_EQ(r.BE32(), 1u);
  EXPECT_EQ(r.BE32(), 0u);  // no name
  EXPECT_EQ(r.BE32(), 0u);
  r.Skip(4 * 5);  // file offset and size, parameter, flags, line
  r.Text16();
  r.Text16();
  // Display data: ten words, two empty region lists, then the title.
  r.Skip(10 * 4);
  EXPECT_EQ(r.BE32(), 0u);
  EXPECT_EQ(r.BE32(), 0u);
  EXPECT_EQ(r.Text16(), "Window");
  r.Skip(1 + 4 + 2 + 3 * 4);         // fill style .. texture y
  r.Skip(1 + 4 * 4);                  // gradient header
  EXPECT_EQ(r.U8(), 0);               // no stops
  EXPECT_EQ(r.Text16(), "");          // extra text
  r.Skip(2);                          // orientation, monitor
  EXPECT_EQ(r.U8(), 1);               // menu given
  EXPECT_EQ(r.BE32(), 4u);
  r.Skip(2);                          // display mode, desktop
  EXPECT_EQ(r.BE16(), 0xFFFFu);       // screen width not given
  EXPECT_EQ(r.BE16(), 0xFFFFu);
  r.Skip(2);
  EXPECT_EQ(r.U8(), 0);               // backfill none
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.Text16(), "");
  EXPECT_EQ(r.U8(), 1);               // the script section follows
}

// A record in this version is 33 bytes: 1 for the type, 4 for the id, 8 each for the offset and
// size of name and file, and 12 for parameter, flags and line. The loader set here must vanish
// without an error; written, it would make the image longer than the expected 55 bytes.
TEST(AppletWriter, OlderVersionsLeaveOutLoaderAndAdapter) {
  Applet a;
  a.versionMajor = 5;
  a.versionMinor = 3;
  AppletPreloadItem item;
  item.type = 8;
  item.loader = "ignored";
  a.preloadItems = {item};
  auto image = BuildApplet(a, nullptr);
  ASSERT_TRUE(image);
  // magic, version, empty skipped section, preload header, one record of 33 bytes, script.
  EXPECT_EQ(image->size(), 4u + 3 + 5 + 5 + 33 + 5);
}

// Each case breaks one limit in an otherwise empty applet, so the refusal can have no other cause.
// BuildApplet must also say why.
TEST(AppletWriter, RefusesFieldsTheReaderCannotHold) {
  struct Case {
    const char* what;
    Applet applet;
  };
  std::vector<Case> cases;
  cases.push_back({"title", {}});
  cases.back().applet.title = std::string(256, 'x');
  cases.push_back({"label", {}});
  cases.back().applet.labels = {{std::string(300, 'l'), 0}};
  cases.push_back({"constant name", {}});
  cases.back().applet.constants = {{"", std::nullopt, 1}};
  cases.push_back({"source file", {}});
  cases.back().applet.sourceFiles = {{1, 1, 0, std::string(1024, 'f'), "x"}};
  cases.push_back({"zero byte", {}});
  // Built with its length so that the zero stays inside; a reader of zero-terminated text would
  // stop after "a".
  cases.back().applet.author = std::string("a\0b", 3);
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(BuildApplet(c.applet, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  Applet fits;
  // One character below the refused title of 256, which fixes the limit at exactly 255.
  fits.title = std::string(255, 'x');
  EXPECT_TRUE(BuildApplet(fits, nullptr));
}

TEST(AppletWriter, WritesFiles) {
  const std::string path = ::testing::TempDir() + "/applet_writer_test.ova";
  std::string error;
  ASSERT_TRUE(WriteAppletFile(SampleApplet(), path, &error)) << error;
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(f);
  char magic[4];
  EXPECT_EQ(std::fread(magic, 1, 4, f), 4u);
  std::fclose(f);
  EXPECT_EQ(std::string(magic, 4), std::string("OVA\0", 4));
  std::remove(path.c_str());
  // The folder does not exist, so the file cannot be created and the call must report failure.
  EXPECT_FALSE(WriteAppletFile(SampleApplet(), "/nonexistent-dir/x.ova", &error));
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

// The packed form is 8 bytes, "OVZ" and five zeros, followed by one zlib stream of the complete
// plain applet.
TEST(AppletWriter, PackedAppletsHoldTheWholePlainApplet) {
  std::string error;
  auto plain = BuildApplet(SampleApplet(), &error);
  ASSERT_TRUE(plain) << error;
  auto packed = PackApplet(*plain, &error);
  ASSERT_TRUE(packed) << error;
  ASSERT_GT(packed->size(), 8u);
  EXPECT_EQ(std::string(packed->begin(), packed->begin() + 8), std::string("OVZ\0\0\0\0\0", 8));
  // The 16 spare bytes let a stream that unpacks to slightly too much show up as a difference in
  // the comparison. uncompress then sets size to the true length.
  std::vector<uint8_t> unpacked(plain->size() + 16);
  uLongf size = unpacked.size();
  ASSERT_EQ(uncompress(unpacked.data(), &size, packed->data() + 8, packed->size() - 8), Z_OK);
  unpacked.resize(size);
  EXPECT_EQ(unpacked, *plain);

  auto empty = PackApplet({}, &error);
  ASSERT_TRUE(empty);
  EXPECT_GT(empty->size(), 8u);  // a complete stream of no data
}

// The player is 100 equal bytes with the 13-byte record at 60. Appending must overwrite the
// record's first four bytes with the applet's offset, which is the player's size of 100 in
// big-endian, and leave its other nine bytes as they were.
TEST(AppletWriter, AppendsBehindThePlayerAndPatchesItsRecord) {
  std::vector<uint8_t> player(100, 0x90);
  const uint8_t record[] = {0xDE, 0xAD, 0xC0, 0xDE, 0xC0, 0xDE, 0xCA, 0xFE, 0xC0, 0xCA, 0xC0, 0x1A, 0x00};
  std::copy(std::begin(record), std::end(record), player.begin() + 60);
  const std::vector<uint8_t> applet = {'O', 'V', 'A', 0, 10, 6, 0, 1, 0, 0, 0, 0};
  std::string error;
  auto out = AppendAppletToPlayer(player, applet, &error);
  ASSERT_TRUE(out) << error;
  ASSERT_EQ(out->size(), player.size() + applet.size());
  EXPECT_EQ(std::vector<uint8_t>(out->begin() + 60, out->begin() + 64),
            (std::vector<uint8_t>{0, 0, 0, 100}));
  EXPECT_EQ(std::vector<uint8_t>(out->begin() + 64, out->begin() + 73),
            std::vector<uint8_t>(record + 4, record + 13));
  EXPECT_EQ(std::vector<uint8_t>(out->begin() + 100, out->end()), applet);
  // Nothing before the record may change, since that is the player's own code.
  EXPECT_EQ(std::vector<uint8_t>(out->begin(), out->begin() + 60),
            std::vector<uint8_t>(player.begin(), player.begin() + 60));

  // A player already carrying an applet has no unpatched record left.
  EXPECT_FALSE(AppendAppletToPlayer(*out, applet, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace ov
