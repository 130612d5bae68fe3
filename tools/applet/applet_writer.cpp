/*
 * Turns an Applet held in memory into the byte stream the player reads, and puts it into a file,
 * plain, packed or behind a player executable. BuildApplet writes the sections in a fixed order,
 * each opened by a tag byte, and gives up with an error text at the first field it finds too long.
 * The data specific to a preload item's type is encoded beforehand by the two Encode functions and
 * copied in unchanged. Packing works on a complete image and appending takes either form, so the
 * order is build, pack, append, write.
 */
#include "applet/applet_writer.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "applet/byte_writer.h"

namespace ov {
namespace {

// Field sizes of the player's reader, terminating zero included.
constexpr size_t kTextField = 256;
constexpr size_t kFileNameField = 1024;
constexpr size_t kConstantValueField = 65536;

// Tags written as the first byte of a section. The two source file tags open the same records and
// differ in how the names are stored. The values are part of the file format, so renumbering them
// breaks existing applets.
enum Section : uint8_t {
  kSkipped = 0,
  kScript = 1,
  kPreloadItems = 2,
  kLabels = 9,
  kVersion = 10,
  kTitle = 11,
  kVersionText = 12,
  kCopyright = 13,
  kAuthor = 14,
  kDescription = 15,
  kLinkedFiles = 26,
  kSourceFilesPlain = 27,
  kConstants = 31,
  kSourceFilesHidden = 33,
};

// The comparison is strict to leave room for the terminator: a 256-byte field takes 255
// characters. A zero byte inside the text is refused because the reader would end the text there
// and take the rest for the next field. The message quotes at most 40 bytes, and `error` may be
// null.
bool Fits(const std::string& text, size_t field, const char* what, std::string* error) {
  if (text.size() < field && text.find('\0') == std::string::npos) return true;
  if (error) {
    *error = std::string(what) + " \"" + text.substr(0, 40) + "\" is too long or holds a zero byte";
  }
  return false;
}

// The minor number counts only when the major ones are equal, so 7.0 is at least 6.5.
bool VersionAtLeast(const Applet& a, int major, int minor) {
  return a.versionMajor > major || (a.versionMajor == major && a.versionMinor >= minor);
}

// The count comes first, so an empty list still takes four zero bytes. Negative coordinates keep
// their two's complement bits: -1 is written as FF FF FF FF.
void WriteRegions(ByteWriter& w, const std::vector<AppletRegion>& regions) {
  w.BE32(static_cast<uint32_t>(regions.size()));
  for (const AppletRegion& r : regions) {
    w.BE32(static_cast<uint32_t>(r.type));
    w.BE32(static_cast<uint32_t>(r.x));
    w.BE32(static_cast<uint32_t>(r.y));
    w.BE32(static_cast<uint32_t>(r.width));
    w.BE32(static_cast<uint32_t>(r.height));
  }
}

// The type byte decides how many bytes follow: 4 for type 1, 8 for type 2, 4 for type 3 and 22 for
// type 4. Any other type is written alone, so a reader must know the type to find the next field.
void WriteBackfill(ByteWriter& w, const AppletBackfill& b) {
  w.U8(b.type);
  switch (b.type) {
    case 1:
      w.BE32(b.colour);
      break;
    case 2:
      w.BE32(b.colour);
      w.BE32(b.endColour);
      break;
    case 3:
      w.BE32(static_cast<uint32_t>(b.brush));
      break;
    case 4:
      w.BE32(static_cast<uint32_t>(b.brush));
      w.BE32(static_cast<uint32_t>(b.x));
      w.BE32(static_cast<uint32_t>(b.y));
      w.BE32(b.colour);
      w.BE32(b.endColour);
      w.U8(b.scalePicture);
      w.U8(b.smoothScale);
      break;
    default:
      break;
  }
}

void WriteSourceName(ByteWriter& w, const std::string& name, bool hidden) {
  if (!hidden) {
    w.ZText(name);
    return;
  }
  // Complementing promotes the byte to int, hence the outer cast back: 'a' (0x61) becomes 0x9E.
  // The closing 0xFF is the complement of the usual zero byte, and it cannot occur within the name
  // because Fits has refused zero bytes.
  for (char c : name) w.U8(static_cast<uint8_t>(~static_cast<uint8_t>(c)));
  w.U8(0xFF);
}

}  // namespace

// The type picks the layout: type 1 gives 27 bytes, type 2 puts three flag bytes around the
// 12-byte frame grid for 15, and any other type gets the grid alone.
std::vector<uint8_t> EncodeAppletPicture(uint8_t type, int32_t frames) {
  ByteWriter w;
  // `frames` is written twice, as the total and as the number per row, which places all frames in
  // a single row.
  const auto frameGrid = [&] {
    // width, height, frames, frames per row, x, y
    for (int32_t v : {0, 0, frames, frames, 0, 0}) w.BE16(static_cast<uint16_t>(v));
  };
  if (type == 1) {
    for (int32_t v : {0, 0, 0, 0, -1}) w.BE16(static_cast<uint16_t>(v));  // width .. global alpha
    w.U8(0);                                                             // hardware
    for (int i = 0; i < 4; ++i) w.BE32(0);  // scale width, height, smooth scale, display
  } else if (type == 2) {
    w.U8(0);  // from disk
    frameGrid();
    w.U8(0);  // skip loop frames
    w.U8(0);  // deinterlace
  } else {
    frameGrid();
  }
  return w.Take();
}

// The record has no tags or field numbers, so the order and width of each write are the format.
// Adding, dropping or moving one shifts everything behind it for the reader.
std::vector<uint8_t> EncodeAppletDisplay(const AppletDisplay& d) {
  ByteWriter w;
  for (int32_t v : {d.bgpic, d.x, d.y, d.width, d.height}) w.BE32(static_cast<uint32_t>(v));
  w.BE32(d.colour);
  w.BE32(static_cast<uint32_t>(d.flags));
  w.BE32(0);  // unused word
  w.BE32(static_cast<uint32_t>(d.scaleWidth));
  w.BE32(static_cast<uint32_t>(d.scaleHeight));
  WriteRegions(w, d.dragRegions);
  WriteRegions(w, d.sizeRegions);
  w.Text16(d.title);
  w.U8(d.fillStyle);
  w.BE32(d.gradientEndColour);
  w.BE16(static_cast<uint16_t>(d.gradientAngle));
  w.BE32(static_cast<uint32_t>(d.textureBrush));
  w.BE32(static_cast<uint32_t>(d.textureX));
  w.BE32(static_cast<uint32_t>(d.textureY));
  w.U8(d.gradientStyle);
  w.BE32(d.gradientCentreX);
  w.BE32(d.gradientCentreY);
  w.BE32(d.gradientBalance);
  w.BE32(d.gradientBorder);
  w.U8(static_cast<uint8_t>(d.gradientStops.size()));
  for (const AppletGradientStop& s : d.gradientStops) {
    w.BE32(s.colour);
    w.BE32(s.position);
  }
  w.Text16(d.extraText);
  w.U8(d.orientation);
  w.U8(d.monitor);
  // A presence byte and then the value. Without a menu, -1 is still written, so the fields behind
  // it keep their distance.
  w.U8(d.menu ? 1 : 0);
  w.BE32(static_cast<uint32_t>(d.menu.value_or(-1)));
  w.U8(d.displayMode);
  w.U8(d.desktop);
  w.BE16(static_cast<uint16_t>(d.screenWidth));
  w.BE16(static_cast<uint16_t>(d.screenHeight));
  w.U8(d.screenDepth);
  w.U8(d.hideTitleBar);
  WriteBackfill(w, d.backfill);
  w.Text16(d.xServer);
  w.Text16(d.extraText2);
  w.Text16(d.extraText3);
  return w.Take();
}

std::optional<std::vector<uint8_t>> BuildApplet(const Applet& a, std::string* error) {
  ByteWriter w;
  w.Bytes("OVA", 4);  // the magic's zero byte comes with the literal's terminator

  w.U8(kVersion);
  w.U8(a.versionMajor);
  w.U8(a.versionMinor);

  const std::pair<Section, const std::string*> texts[] = {
      {kTitle, &a.title},   {kVersionText, &a.versionText}, {kCopyright, &a.copyright},
      {kAuthor, &a.author}, {kDescription, &a.description},
  };
  for (const auto& [tag, text] : texts) {
    // An empty text leaves out its whole section, tag included.
    if (text->empty()) continue;
    if (!Fits(*text, kTextField, "Information text", error)) return std::nullopt;
    w.U8(tag);
    w.ZText(*text);
  }

  if (!a.labels.empty()) {
    w.U8(kLabels);
    w.BE32(static_cast<uint32_t>(a.labels.size()));
    for (const AppletLabel& l : a.labels) {
      if (!Fits(l.name, kTextField, "Label name", error)) return std::nullopt;
      w.BE32(static_cast<uint32_t>(l.index));
      w.ZText(l.name);
    }
  }

  if (!a.constants.empty()) {
    w.U8(kConstants);
    for (const AppletConstant& c : a.constants) {
      // An empty name is the end mark of this section, so a nameless constant would cut the list
      // short for the reader.
      if (c.name.empty()) {
        if (error) *error = "Constant without a name";
        return std::nullopt;
      }
      if (!Fits(c.name, kTextField, "Constant name", error)) return std::nullopt;
      w.ZText(c.name);
      // The byte after the name tells the two forms apart: 1 is followed by zero-ended text, 0 by
      // the eight bytes of a double.
      if (c.text) {
        if (!Fits(*c.text, kConstantValueField, "Constant value", error)) return std::nullopt;
        w.U8(1);
        w.ZText(*c.text);
      } else {
        w.U8(0);
        w.Double(c.number);
      }
    }
    w.U8(0);  // the empty name ends the section
  }

  if (!a.sourceFiles.empty()) {
    w.U8(a.hideSourceNames ? kSourceFilesHidden : kSourceFilesPlain);
    w.BE32(static_cast<uint32_t>(a.sourceFiles.size()));
    for (const AppletSourceFile& s : a.sourceFiles) {
      if (!Fits(s.file, kFileNameField, "Source file name", error) ||
          !Fits(s.owner, kFileNameField, "Source file name", error)) {
        return std::nullopt;
      }
      w.BE32(static_cast<uint32_t>(s.firstLine));
      w.BE32(static_cast<uint32_t>(s.lastLine));
      w.BE32(static_cast<uint32_t>(s.lineOffset));
      WriteSourceName(w, s.file, a.hideSourceNames);
      WriteSourceName(w, s.owner, a.hideSourceNames);
    }
  }

  if (!a.linkedFiles.empty()) {
    w.U8(kLinkedFiles);
    w.BE32(static_cast<uint32_t>(a.linkedFiles.size()));
    w.BE32(0);
    for (const AppletLinkedFile& f : a.linkedFiles) {
      if (!Fits(f.name, kFileNameField, "Linked file name", error)) return std::nullopt;
      // The limit keeps the length positive even when it is held in a signed 32-bit integer.
      if (f.data.size() > 0x7FFFFFF0u) {
        if (error) *error = "Linked file " + f.name + " is too large";
        return std::nullopt;
      }
      w.ZText(f.name);
      w.BE32(static_cast<uint32_t>(f.data.size()));
      w.Bytes(f.data.data(), f.data.size());
    }
  }

  if (!a.preloadItems.empty()) {
    // Item names and item files are kept in a skipped section ahead of the
    // item records, which point at them by offset.
    struct Placement {
      // All zero means that the item has no name or no data. A real offset cannot be 0, since the
      // magic stands there.
      uint32_t nameOffset = 0, nameSize = 0, dataOffset = 0, dataSize = 0;
    };
    std::vector<Placement> places(a.preloadItems.size());
    w.U8(kSkipped);
    // The section's length is known only after its contents are written, so a zero holds the place
    // until PatchBE32 fills it in.
    const size_t lengthAt = w.Size();
    w.BE32(0);
    for (size_t i = 0; i < a.preloadItems.size(); ++i) {
      const AppletPreloadItem& item = a.preloadItems[i];
      if (item.name) {
        if (!Fits(*item.name, kFileNameField, "Preload item name", error)) return std::nullopt;
        // Offsets count from the start of the applet image, magic included, not from the start of
        // this section. The size includes the terminator, so a name of 5 characters gives 6.
        places[i].nameOffset = static_cast<uint32_t>(w.Size());
        places[i].nameSize = static_cast<uint32_t>(item.name->size() + 1);
        w.ZText(*item.name);
      }
      if (!item.linkedData.empty()) {
        places[i].dataOffset = static_cast<uint32_t>(w.Size());
        places[i].dataSize = static_cast<uint32_t>(item.linkedData.size());
        w.Bytes(item.linkedData.data(), item.linkedData.size());
      }
    }
    // The length covers what follows the length word itself: with the word at 100 and the stream
    // ending at 150, it is 150 - 100 - 4 = 46.
    w.PatchBE32(lengthAt, static_cast<uint32_t>(w.Size() - lengthAt - 4));

    w.U8(kPreloadItems);
    w.BE32(static_cast<uint32_t>(a.preloadItems.size()));
    for (size_t i = 0; i < a.preloadItems.size(); ++i) {
      const AppletPreloadItem& item = a.preloadItems[i];
      w.U8(item.type);
      w.BE32(static_cast<uint32_t>(item.id));
      w.BE32(places[i].nameOffset);
      w.BE32(places[i].nameSize);
      w.BE32(places[i].dataOffset);
      w.BE32(places[i].dataSize);
      w.BE32(static_cast<uint32_t>(item.parameter));
      w.BE32(static_cast<uint32_t>(item.flags));
      w.BE32(static_cast<uint32_t>(item.line));
      // Records for versions below 6.0 end without these two names. The version section is written
      // first, so it is known by the time these records are reached.
      if (VersionAtLeast(a, 6, 0)) {
        if (!Fits(item.loader, kTextField, "Loader name", error) ||
            !Fits(item.adapter, kTextField, "Adapter name", error)) {
          return std::nullopt;
        }
        w.Text16(item.loader);
        w.Text16(item.adapter);
      }
      // No length is written in front, so the size must follow from the item's type and the data
      // itself. Wrong type data would misplace the next item.
      w.Bytes(item.typeData.data(), item.typeData.size());
    }
  }

  // Written even when the script is empty, and after the other tagged sections.
  w.U8(kScript);
  w.BE32(static_cast<uint32_t>(a.script.size()));
  w.Bytes(a.script.data(), a.script.size());

  // The icon block: "I", two spare bytes, then per icon its size, flags,
  // length and picture file; a zero width ends it.
  if (!a.icons.empty()) {
    w.U8('I');
    w.U8(0);
    w.U8(0);
    for (const AppletIcon& icon : a.icons) {
      // A zero width ends the icon list, so an icon of that width would hide itself and those
      // behind it.
      if (icon.width == 0 || icon.data.size() > 0x7FFFFFF0u) {
        if (error) *error = "Icon without a size or too large";
        return std::nullopt;
      }
      w.BE16(icon.width);
      w.BE16(icon.height);
      w.U8(icon.flags);
      w.BE32(static_cast<uint32_t>(icon.data.size()));
      w.Bytes(icon.data.data(), icon.data.size());
    }
    w.BE16(0);
  }
  return w.Take();
}

std::optional<std::vector<uint8_t>> PackApplet(const std::vector<uint8_t>& plain, std::string* error) {
  // compress2 takes this as the room available and changes it to the size used. compressBound
  // covers the worst case, and the buffer is cut to the real size afterwards.
  uLongf packedSize = compressBound(static_cast<uLong>(plain.size()));
  std::vector<uint8_t> out(8 + packedSize);
  // Bytes 4 to 7 need no write, because the vector starts out filled with zeros.
  std::memcpy(out.data(), "OVZ", 4);  // magic with its zero byte; four zero bytes follow
  if (compress2(out.data() + 8, &packedSize, plain.data(), static_cast<uLong>(plain.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    if (error) *error = "Cannot compress the applet";
    return std::nullopt;
  }
  out.resize(8 + packedSize);
  return out;
}

std::optional<std::vector<uint8_t>> AppendAppletToPlayer(const std::vector<uint8_t>& player,
                                                         const std::vector<uint8_t>& applet,
                                                         std::string* error) {
  // The record's offset word while no applet is appended, then its markers.
  static constexpr uint8_t kUnpatched[] = {0xDE, 0xAD, 0xC0, 0xDE, 0xC0, 0xDE, 0xCA,
                                           0xFE, 0xC0, 0xCA, 0xC0, 0x1A, 0x00};
  auto at = std::search(player.begin(), player.end(), std::begin(kUnpatched), std::end(kUnpatched));
  if (at == player.end()) {
    if (error) *error = "The player holds no linked-applet record to patch";
    return std::nullopt;
  }
  // The offset has to fit the record's 32-bit word.
  if (player.size() > 0xFFFFFFF0u) {
    if (error) *error = "The player is too large";
    return std::nullopt;
  }
  std::vector<uint8_t> out(player);
  // The applet starts where the player used to end, so the old size is its offset.
  const uint32_t offset = static_cast<uint32_t>(player.size());
  const size_t word = static_cast<size_t>(at - player.begin());
  // Big-endian, over the first four bytes of the match alone: a player of 0x00123456 bytes gets 00
  // 12 34 56. The markers behind the word stay as they are.
  for (int i = 0; i < 4; ++i) out[word + i] = static_cast<uint8_t>(offset >> (24 - 8 * i));
  out.insert(out.end(), applet.begin(), applet.end());
  return out;
}

bool WriteBytesToFile(const std::vector<uint8_t>& bytes, const std::string& path, bool executable,
                      std::string* error) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) {
    if (error) *error = "Cannot open " + path + " for writing";
    return false;
  }
  // The file is closed by hand because buffered bytes may fail to reach the disk only then.
  // release() stops the unique_ptr from closing it a second time; after a short write it is not
  // reached, and the unique_ptr closes the file.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
      std::fclose(file.release()) != 0) {
    if (error) *error = "Cannot write " + path;
    return false;
  }
  if (executable && chmod(path.c_str(), 0755) != 0) {
    if (error) *error = "Cannot make " + path + " executable";
    return false;
  }
  return true;
}

bool WriteAppletFile(const Applet& applet, const std::string& path, std::string* error) {
  // A failed build leaves an existing file at `path` untouched, as the file is opened only once
  // the image is complete.
  std::optional<std::vector<uint8_t>> image = BuildApplet(applet, error);
  return image && WriteBytesToFile(*image, path, false, error);
}

}  // namespace ov
