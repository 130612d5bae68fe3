/*
 * Loads a compiled applet into an AppletInfo. LoadApplet opens the file, unpacks it to a temporary
 * one if needed, checks the magic and walks a run of tagged sections until the script has been
 * read; window icons come last. The Read functions draw their fields through one AppletStream,
 * whose first error stops them all, so they can read on without checking each value. Fields have
 * no markers of their own, so every one must be read in stream order, even when its value is
 * dropped. Sections depend on the version section coming before them.
 */
#include "player/applet_reader.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/messages.h"
#include "player/startup.h"
#include "player/temp_files.h"
#include "os/os_files.h"
#include "os/os_memory.h"
#include "runtime/char_table.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"
#include "stdlib/packed_files.h"
#include "vm/vm.h"

namespace ov {

// The offset counts only while the flag is true; otherwise LoadApplet starts at byte 0. The flag
// also suppresses the item progress at the end of a load.
bool AppletAppended = false;
int64_t AppendedAppletOffset = 0;

namespace {

// Stays null until PublishAppletInfo is called. LoadApplet fills the info it is given but does not
// set this pointer.
AppletInfo* g_applet = nullptr;

// Field sizes count room for a terminating zero, so a constant's text keeps at most 65535 bytes.
constexpr size_t kFileNameField = kPathBufferSize;
constexpr size_t kConstantValueField = 65536;
constexpr int kMaxMenuDepth = 64;

// The format version the stream is read with (starts at 0.0).
struct Version {
  int32_t major = 0, minor = 0;
  // The minor number matters only when the majors are equal: 5.0 is at least 4.7, while 4.6 is
  // not.
  bool AtLeast(int32_t ma, int32_t mi) const { return major > ma || (major == ma && minor >= mi); }
};

// Reads the section stream of an open applet. Errors are sticky: the first
// one is kept and every later read yields zeros.
class AppletStream {
 public:
  // The file handle is borrowed: the stream does not close it. Positions are absolute in the file,
  // while offsets stored in an applet count from `base`, so callers add or subtract base() when
  // they cross between the two.
  AppletStream(FileHandle* file, int64_t base, int64_t file_size)
      : file_(file), base_(base), file_size_(file_size) {}

  int32_t error() const { return error_; }
  void Fail(int32_t code) {
    if (error_ == 0) error_ = code;
  }
  int64_t base() const { return base_; }
  int64_t Position() const { return position_; }
  // Bytes left between the read position and the end of the file.
  int64_t Remaining() const { return file_size_ - position_; }

  bool Seek(int64_t absolute) {
    if (error_ != 0) return false;
    // Seeking to exactly the end is allowed and leaves nothing to read. A file size of -1, used
    // when the size could not be found, makes every seek fail here.
    if (absolute < 0 || absolute > file_size_ || FileSeek64(file_, absolute, SEEK_BEGINNING) < 0) {
      Fail(ERR_READ);
      return false;
    }
    position_ = absolute;
    return true;
  }

  // Exactly n bytes, or `short_code` when the file ends first.
  bool Bytes(void* out, int64_t n, int32_t short_code = ERR_UNEXPECTEDEOF) {
    if (error_ != 0) return false;
    if (n < 0 || n > Remaining()) {
      Fail(short_code);
      return false;
    }
    // The position moves only after a full read, so after a failure it no longer tells where the
    // file really stands. The sticky error keeps later reads from relying on it.
    if (n > 0 && FileRead(file_, out, n) != n) {
      Fail(short_code);
      return false;
    }
    position_ += n;
    return true;
  }
  bool Skip(int64_t n) {
    if (error_ != 0) return false;
    if (n < 0 || n > Remaining()) {
      Fail(ERR_UNEXPECTEDEOF);
      return false;
    }
    return Seek(position_ + n);
  }

  uint8_t U8() {
    uint8_t b = 0;
    Bytes(&b, 1);
    return b;
  }
  int16_t BE16() {
    uint8_t b[2] = {0, 0};
    Bytes(b, 2);
    return static_cast<int16_t>((b[0] << 8) | b[1]);
  }
  int32_t BE32() {
    uint8_t b[4] = {0, 0, 0, 0};
    Bytes(b, 4);
    // The bytes are widened to unsigned before shifting, so a top byte of 0x80 or more does not
    // shift into the sign of an int.
    return static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
  }
  uint32_t BE32U() { return static_cast<uint32_t>(BE32()); }
  double Double() {
    // The high word is stored first. The two declarators are evaluated left to right, which fixes
    // the read order; as arguments of a single call they would have no such order.
    const uint64_t hi = BE32U(), lo = BE32U();
    const uint64_t bits = (hi << 32) | lo;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

  // Bytes up to and including a zero byte; the text keeps at most field - 1
  // of them, the rest is read and dropped.
  std::string ZText(size_t field) { return Terminated(0, 0, field); }
  // The complemented form ended by 0xFF, complemented back.
  std::string ComplementedText(size_t field) { return Terminated(0xFF, 0xFF, field); }

  // A BE16 length and that many bytes; a negative length is refused.
  std::string Text16(size_t field, int32_t short_code = ERR_UNEXPECTEDEOF) {
    const int16_t n = BE16();
    if (n < 0) {
      Fail(short_code);
      return {};
    }
    std::string text(static_cast<size_t>(n), '\0');
    if (!Bytes(text.data(), n, short_code)) return {};
    // The whole text is read before it is cut to field - 1 bytes, so the stream stands behind it
    // whatever its length.
    if (text.size() >= field) text.resize(field - 1);
    return text;
  }

  // A count of entries of at least `entry_bytes` each: refused when the
  // rest of the file cannot hold that many.
  int32_t Count(int64_t entry_bytes) {
    const int32_t n = BE32();
    // The product is computed in 64 bits because entry_bytes is an int64_t, so a huge count cannot
    // wrap. With 100 bytes left and entries of 20, a count of 5 passes and 6 fails. Callers pass
    // the size of an entry with its texts empty.
    if (error_ == 0 && (n < 0 || n * entry_bytes > Remaining())) {
      Fail(ERR_UNEXPECTEDEOF);
      return 0;
    }
    return error_ == 0 ? n : 0;
  }

 private:
  // The end byte is compared as stored, before the flip. In the complemented form 'A' (0x41) is
  // stored as 0xBE and the terminator as 0xFF, the complement of zero. Running out of file before
  // the terminator is an error and returns an empty text.
  std::string Terminated(uint8_t end, uint8_t flip, size_t field) {
    std::string text;
    for (;;) {
      if (error_ != 0) return {};
      if (Remaining() <= 0) {
        Fail(ERR_UNEXPECTEDEOF);
        return {};
      }
      const int c = FileReadByte(file_);
      if (c < 0) {
        Fail(ERR_UNEXPECTEDEOF);
        return {};
      }
      // FileReadByte bypasses Bytes, so the position has to be advanced by hand to keep
      // Remaining() right.
      position_++;
      if (c == end) return text;
      if (text.size() + 1 < field) text.push_back(static_cast<char>(c ^ flip));
    }
  }

  FileHandle* file_;
  int64_t base_;
  int64_t file_size_;
  int64_t position_ = 0;
  int32_t error_ = 0;
};

// --------------------------------------------------------------------------
// Pieces shared by several records.

void ReadGradient(AppletStream& s, GradientSettings* g) {
  g->style = s.U8();
  // Fractions are stored as whole millionths: 500000 becomes 0.5. They are read unsigned, so none
  // can come out negative.
  g->centre_x = s.BE32U() / 1000000.0;
  g->centre_y = s.BE32U() / 1000000.0;
  g->balance = s.BE32U() / 1000000.0;
  g->border = s.BE32U() / 1000000.0;
  const int count = s.U8();
  g->stop_count = 0;
  for (int i = 0; i < count && s.error() == 0; i++) {
    GradientStop stop;
    stop.colour = s.BE32U();
    stop.position = s.BE32U() / 1000000.0;
    // Stops beyond the array's room are still read, so that the next field starts at the right
    // byte.
    if (g->stop_count < kMaxDescriptionGradientStops) g->stops[g->stop_count++] = stop;
  }
}

void ReadRegions(AppletStream& s, std::vector<DisplayRegion>* regions) {
  // A region is five 32-bit numbers, hence 20 bytes. Regions over kMaxRegions are read and
  // dropped.
  const int32_t count = s.Count(20);
  for (int32_t i = 0; i < count && s.error() == 0; i++) {
    DisplayRegion r;
    r.type = s.BE32();
    r.x = s.BE32();
    r.y = s.BE32();
    r.width = s.BE32();
    r.height = s.BE32();
    if (regions->size() < static_cast<size_t>(kMaxRegions)) regions->push_back(r);
  }
}

void ReadBackfill(AppletStream& s, const Version& v, DisplaySettings* b) {
  // The type byte decides which fields follow. Types other than 1 to 4 bring no more bytes, so the
  // section ends here for them.
  b->type = s.U8();
  switch (b->type) {
    case 1:
      b->start_colour = s.BE32();
      break;
    case 2:
      b->start_colour = s.BE32();
      b->end_colour = s.BE32();
      break;
    case 3:
      b->brush = s.BE32();
      break;
    case 4:
      b->brush = s.BE32();
      b->picture_x = s.BE32();
      b->picture_y = s.BE32();
      b->start_colour = s.BE32();
      b->end_colour = s.BE32();
      if (v.AtLeast(3, 2)) b->scale_picture = s.U8();
      if (v.AtLeast(6, 0)) b->smooth_scale = s.U8();
      break;
    default:
      break;
  }
  b->brush_file.clear();
}

// Reads one level of siblings and recurses for submenus. The depth limit keeps a deeply nested
// file from exhausting the stack.
void ReadMenuTree(AppletStream& s, std::vector<MenuNode>* level, int depth) {
  if (depth > kMaxMenuDepth) {
    s.Fail(ERR_APPLET);
    return;
  }
  for (;;) {
    MenuNode node;
    // A length of zero means no label, which has_label keeps apart from an error. The label is
    // kept whole, whereas id and hotkey are cut to kInfoTextSize - 1 bytes.
    const int16_t n = s.BE16();
    if (n < 0) {
      s.Fail(ERR_READ);
      return;
    }
    if (n > 0) {
      node.has_label = true;
      node.label.resize(static_cast<size_t>(n));
      if (!s.Bytes(node.label.data(), n, ERR_READ)) return;
    }
    node.id = s.Text16(kInfoTextSize);
    node.has_id = !node.id.empty();
    node.hotkey = s.Text16(kInfoTextSize);
    node.has_hotkey = !node.hotkey.empty();
    node.flags = s.BE32U();
    // The byte after a node is 0 for the last one on its level, 2 when a submenu follows, and
    // anything else when a sibling follows. After a submenu a second such byte belongs to the
    // parent. For A with child B, then C: A 2, B 0, 1, C 0.
    int continuation = s.U8();
    if (continuation == 2) {
      node.has_submenu = true;
      ReadMenuTree(s, &node.submenu, depth + 1);
      continuation = s.U8();
    }
    // A failed read yields 0, which looks like the end of a level, so the error is checked first
    // and a half-read node is not added.
    if (s.error() != 0) return;
    level->push_back(std::move(node));
    if (continuation == 0) return;
  }
}

void ReadDisplayDesc(AppletStream& s, const Version& v, DisplayDesc* d) {
  d->bgpic = s.BE32();
  d->x = s.BE32();
  d->y = s.BE32();
  d->width = s.BE32();
  d->height = s.BE32();
  d->colour = s.BE32U();
  // The plain colour doubles as the gradient's start colour; only the end colour has a field of
  // its own.
  d->gradient.start_colour = d->colour;
  d->flags = s.BE32U();
  // Read only to step over the field; the value is not kept.
  s.BE32();
  d->scale_width = s.BE32();
  d->scale_height = s.BE32();
  ReadRegions(s, &d->drag_regions);
  ReadRegions(s, &d->size_regions);
  d->title = s.Text16(kInfoTextSize, ERR_READ);
  if (v.AtLeast(4, 7)) {
    d->fill_style = s.U8();
    d->gradient.end_colour = s.BE32U();
    d->gradient.angle = s.BE16();
    d->texture_brush = s.BE32();
    d->texture_x = s.BE32();
    d->texture_y = s.BE32();
  }
  if (v.AtLeast(5, 0)) ReadGradient(s, &d->gradient);
  if (v.AtLeast(6, 0)) {
    d->extra_text = s.Text16(64);
    d->orientation = s.U8();
    d->monitor = s.U8();
    const int menu_given = s.U8();
    const int32_t menu = s.BE32();
    // The number is in the stream even when no menu was given, so it is read either way and then
    // replaced by -1.
    d->menu = menu_given ? menu : -1;
    d->overrides.mode = s.U8();
    d->overrides.desktop = s.U8();
    d->overrides.screen_width = s.BE16();
    d->overrides.screen_height = s.BE16();
    d->overrides.screen_depth = s.U8();
    const int hide_title_bar = s.U8();
    ReadBackfill(s, v, &d->overrides.backfill);
    d->overrides.backfill.hide_title_bar = hide_title_bar;
    d->x_server = s.Text16(kInfoTextSize);
    d->extra_text2 = s.Text16(64);
    d->extra_text3 = s.Text16(256);
  } else if (v.AtLeast(5, 2)) {
    d->extra_text = s.Text16(64);
    if (v.AtLeast(5, 3)) d->orientation = s.U8();
  }
}

// Fills only the fields that the item's type and the format version provide; the others keep their
// defaults. The version tests follow the order of the fields in the stream, so moving one shifts
// everything after it.
void ReadPictureData(AppletStream& s, const Version& v, int32_t type, PictureData* p) {
  auto six = [&] {
    p->width = s.BE16();
    p->height = s.BE16();
    p->frames = s.BE16();
    p->frames_per_row = s.BE16();
    p->x = s.BE16();
    p->y = s.BE16();
  };
  auto scaling = [&] {
    p->scale_width = s.BE32();
    p->scale_height = s.BE32();
    p->smooth_scale = s.BE32();
  };
  switch (type) {
    case PRELOAD_BRUSH:
      p->width = s.BE16();
      p->height = s.BE16();
      p->x = s.BE16();
      p->y = s.BE16();
      p->global_alpha = s.BE16();
      if (v.AtLeast(5, 0)) p->hardware = s.U8();
      if (v.AtLeast(5, 3)) scaling();
      if (v.AtLeast(6, 0)) p->display = s.BE32();
      break;
    case PRELOAD_ANIM:
      if (v.AtLeast(3, 0)) p->from_disk = s.U8();
      if (v.AtLeast(4, 1)) six();
      if (v.AtLeast(5, 3)) {
        p->skip_loop_frames = s.U8();
        p->deinterlace = s.U8();
      }
      break;
    case PRELOAD_SPRITE:
      six();
      break;
    default:
      break;
  }
}

void ReadPluginTags(AppletStream& s, const Version& v, TagList* tags) {
  if (!v.AtLeast(6, 0)) return;
  // The least a tag takes is 7 bytes: 4 for the size, 1 for an empty name's zero, 1 for the kind
  // and 1 for an empty text's zero.
  const int32_t count = s.Count(7);
  for (int32_t i = 0; i < count && s.error() == 0; i++) {
    TagNode tag;
    s.BE32();  // size of the tag's texts
    tag.name = s.ZText(kInfoTextSize);
    if (s.U8() == 0) {
      tag.number = s.Double();
    } else {
      tag.has_text = true;
      tag.text = s.ZText(kConstantValueField);
    }
    tags->push_back(std::move(tag));
  }
}

// A range of the applet that must lie inside the file.
bool InsideFile(const AppletStream& s, int64_t offset, int64_t size, int64_t file_size) {
  // The first sum is checked before the subtraction, so the room left is not negative. With a file
  // of 1000 bytes, base 200 and offset 700, a size of 100 fits and 101 does not.
  return offset >= 0 && size >= 0 && s.base() + offset <= file_size && size <= file_size - s.base() - offset;
}

void ReadPreloadItems(AppletStream& s, const Version& v, AppletInfo* info, const char* holder,
                      int64_t file_size) {
  // The fixed part of a record is one type byte and eight 32-bit numbers, 33 bytes in all.
  const int32_t count = s.Count(33);
  for (int32_t i = 0; i < count && s.error() == 0; i++) {
    PreloadItem item;
    item.type = s.U8();
    item.id = s.BE32();
    item.name_offset = s.BE32();
    item.name_size = s.BE32();
    item.linked_offset = s.BE32();
    item.linked_size = s.BE32();
    item.parameter = s.BE32();
    item.flags = s.BE32();
    item.line = s.BE32();
    item.holder = holder;
    if (v.AtLeast(6, 0)) {
      item.loader = s.Text16(kInfoTextSize);
      item.adapter = s.Text16(kInfoTextSize);
    }
    if (s.error() != 0) return;
    // The type selects the layout of what follows, so an unknown one leaves no way to find the
    // next record.
    if (item.type > PRELOAD_MENU) {
      s.Fail(ERR_UNKNOWNSEC);
      return;
    }
    // An item without linked data has size 0, and its offset is then not checked.
    if (item.linked_size != 0 && !InsideFile(s, item.linked_offset, item.linked_size, file_size)) {
      s.Fail(ERR_READ);
      return;
    }
    switch (item.type) {
      case PRELOAD_BGPIC: {
        BGPicData& b = item.bgpic;
        if (v.AtLeast(4, 7)) {
          b.fill_style = s.U8();
          b.fill_colour = s.BE32U();
          b.gradient.start_colour = b.fill_colour;
          b.gradient.end_colour = s.BE32U();
          b.gradient.angle = s.BE16();
          b.texture_brush = s.BE32();
          b.texture_x = s.BE32();
          b.texture_y = s.BE32();
        }
        if (v.AtLeast(5, 0)) ReadGradient(s, &b.gradient);
        if (v.AtLeast(5, 3)) {
          b.scale_width = s.BE32();
          b.scale_height = s.BE32();
          b.smooth_scale = s.BE32();
        }
        break;
      }
      case PRELOAD_BRUSH:
      case PRELOAD_ANIM:
      case PRELOAD_SPRITE:
        ReadPictureData(s, v, item.type, &item.picture);
        break;
      case PRELOAD_BUTTON:
        for (int32_t& n : item.button) n = s.BE16();
        break;
      case PRELOAD_DISPLAY:
        item.display = std::make_unique<DisplayDesc>();
        ReadDisplayDesc(s, v, item.display.get());
        break;
      case PRELOAD_PLUGIN:
        ReadPluginTags(s, v, &item.tags);
        break;
      case PRELOAD_MENU:
        ReadMenuTree(s, &item.menu, 0);
        break;
      default:
        break;
    }
    if (s.error() != 0) return;
    // The name lies elsewhere in the applet; come back behind the record.
    if (item.name_size != 0) {
      if (!InsideFile(s, item.name_offset, item.name_size, file_size)) {
        s.Fail(ERR_READ);
        return;
      }
      // Saved after the type's own data has been read, since that is where the next record starts.
      // The name is cut at its first zero byte.
      const int64_t back = s.Position();
      std::string name(static_cast<size_t>(item.name_size), '\0');
      if (!s.Seek(s.base() + item.name_offset) || !s.Bytes(name.data(), item.name_size, ERR_READ)) return;
      name.resize(std::strlen(name.c_str()));
      item.name = std::move(name);
      item.has_name = true;
      if (!s.Seek(back)) return;
    }
    info->preload.push_back(std::move(item));
  }
}

void ReadSourceFiles(AppletStream& s, int form, AppletInfo* info) {
  // Form 1 has only a file name, form 2 adds an owner name, and form 3 has both in complemented
  // text. Starting from the end of the list lets several sections add up in stream order.
  const int32_t count = s.Count(14);
  SourceFileEntry** tail = &info->source_files;
  while (*tail != nullptr) tail = &(*tail)->next;
  for (int32_t i = 0; i < count && s.error() == 0; i++) {
    auto* e = new SourceFileEntry;
    e->first_line = s.BE32();
    e->last_line = s.BE32();
    e->line_offset = s.BE32();
    if (form == 3) {
      e->file_name = s.ComplementedText(kFileNameField);
      e->owner_name = s.ComplementedText(kFileNameField);
    } else {
      e->file_name = s.ZText(kFileNameField);
      if (form == 2) e->owner_name = s.ZText(kFileNameField);
    }
    *tail = e;
    tail = &e->next;
  }
}

void ReadLinkedFiles(AppletStream& s, AppletInfo* info, int64_t file_size) {
  const int32_t count = s.Count(5);
  // A second number follows the count and is not used, but it must be consumed before the first
  // entry.
  s.BE32();
  LinkedFile** tail = &info->linked_files;
  while (*tail != nullptr) tail = &(*tail)->next;
  for (int32_t i = 0; i < count && s.error() == 0; i++) {
    std::string name = s.ZText(kFileNameField);
    const int32_t w = s.BE32();
    if (s.error() != 0) return;
    // The number after the name chooses the case: -2 is an entry to pass over, -1 means size and
    // offset follow and the data lies elsewhere, and zero or more is the size of data that follows
    // at once.
    if (w == -2) continue;
    int64_t offset, size;
    if (w == -1) {
      size = s.BE32();
      offset = s.BE32();
      if (s.error() == 0 && !InsideFile(s, offset, size, file_size)) s.Fail(ERR_READ);
    } else if (w < 0) {
      s.Fail(ERR_READ);
      return;
    } else {
      // Inline data starts at the current position, turned into an offset from the base. At
      // position 1200 with base 200 and w = 500, the offset is 1000 and reading goes on at 1700.
      offset = s.Position() - s.base();
      size = w;
      s.Skip(w);
    }
    if (s.error() != 0) return;
    auto* f = new LinkedFile;
    f->name = std::move(name);
    f->offset = offset;
    f->size = size;
    *tail = f;
    tail = &f->next;
  }
}

void ReadConstants(AppletStream& s, VMState* L) {
  for (;;) {
    const std::string name = s.ZText(kInfoTextSize);
    // An empty name ends the section, as there is no count in front.
    if (s.error() != 0 || name.empty()) return;
    std::string text;
    double number = 0;
    const bool is_text = s.U8() != 0;
    if (is_text) {
      text = s.ZText(kConstantValueField);
    } else {
      number = s.Double();
    }
    if (s.error() != 0) return;
    const ConstantEntry entries[] = {{name.c_str(), is_text ? text.c_str() : nullptr, number},
                                     {nullptr, nullptr, 0}};
    RegisterConstants(L, entries, 1);
  }
}

void ReadLabels(AppletStream& s, VMState* L) {
  // An entry is at least a 32-bit value and an empty name's zero, 5 bytes. The table is built on
  // the VM stack and stored under "labels" in the registry, so a second label section replaces the
  // first.
  const int32_t count = s.Count(5);
  VMPushString(L, "labels");
  VMNewTable(L);
  for (int32_t i = 0; i < count && s.error() == 0; i++) {
    const int32_t value = s.BE32();
    std::string name = s.ZText(kInfoTextSize);
    // Leaving the loop instead of returning lets the final VMRawSet still take the key and table
    // off the stack.
    if (s.error() != 0) break;
    StrToLower(name);
    VMPushLString(L, name.data(), name.size());
    VMPushNumber(L, value);
    // With key and value pushed, the table is the third from the top. Names are lower-cased first,
    // so labels differing only in case share one entry and the last wins.
    VMRawSet(L, -3);
  }
  VMRawSet(L, PSEUDO_REGISTRY);
}

// The window-icon block at the read position of `s` (its first byte 'I'
// already read). A damaged block ends the icons silently: they are an
// ornament.
void ReadIconBlock(AppletStream& s, AppletInfo* info, const char* holder) {
  s.Skip(2);
  for (;;) {
    const int32_t width = s.BE16();
    // A width of zero ends the list. Icons stored before a damaged entry stay.
    if (s.error() != 0 || width == 0) return;
    const int32_t height = s.BE16();
    const int flags = s.U8();
    const int32_t size = s.BE32();
    if (s.error() != 0 || size < 0 || size > s.Remaining()) return;
    // Bit 0 of the flags limits the search to the slots from 9 on. The first slot of the right
    // size takes the icon; an icon matching none is skipped.
    const int first = (flags & 1) ? 9 : 0;
    for (int i = first; i < kWindowIconCount; i++) {
      WindowIcon& icon = info->icons[i];
      if (icon.width == width && icon.height == height) {
        char name[32];
        std::snprintf(name, sizeof name, "%dx%d", width, height);
        // The pixels are not read here: the slot gets a chunk name made from the holder's path,
        // the position and the size.
        icon.file = MakeChunkName(name, s.Position(), static_cast<uint64_t>(size), 0, holder);
        icon.second_flag = (flags & 2) ? 1 : 0;
        break;
      }
    }
    if (!s.Skip(size)) return;
  }
}

void CloseApplet(VMState* L, FileHandle* file) {
  // A null file is accepted, for failures that happen after the original was closed.
  if (file) FileClose(file);
  SetRegistryString(L, "script", ":none:");
}

}  // namespace

AppletInfo* GetAppletInfo() { return g_applet; }

// The info is stored without being copied or freed. Passing null also resets the loaded tables,
// which refer to the info's file lists.
void PublishAppletInfo(AppletInfo* info) {
  g_applet = info;
  if (info == nullptr) LoadedApplet() = AppletTables{};
}

bool AppletVersionAtLeast(int32_t major, int32_t minor) {
  const AppletInfo* a = g_applet;
  // Without a loaded applet there is no version to hold back a feature, so the answer is yes. On a
  // no, the error string receives the version asked for: an applet of 5.2 asked for 5.3 leaves
  // "5.3".
  if (a == nullptr || !a->loaded) return true;
  if (a->major > major || (a->major == major && a->minor >= minor)) return true;
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d", major, minor);
  SetErrorString(text);
  return false;
}

// Picks the info texts out of bytes already in memory, starting behind the 4-byte magic. It knows
// only the tags it can step over and stops quietly at the first other one, leaving the remaining
// fields as they were.
void ReadAppletHeader(const uint8_t* bytes, size_t size, AppletInfo* info) {
  size_t i = 4;
  while (i < size) {
    const uint8_t tag = bytes[i++];
    if (tag == 10) {
      i += 2;
    } else if (tag == 29) {
      continue;
    } else if (tag >= 11 && tag <= 15) {
      const size_t start = i;
      while (i < size && bytes[i] != 0) i++;
      if (i >= size) return;  // the text runs past the bytes at hand
      std::string text(reinterpret_cast<const char*>(bytes + start), std::min(i - start, kInfoTextSize - 1));
      i++;
      if (tag == 12 && !text.empty() && static_cast<uint8_t>(text[0]) == 0xFF) text[0] = '$';
      std::string* fields[] = {&info->title, &info->version, &info->copyright, &info->author,
                               &info->description};
      *fields[tag - 11] = std::move(text);
    } else {
      return;
    }
  }
}

int32_t LoadApplet(VMState* L, PlayerConfig* config, AppletInfo* info) {
  char full[kPathBufferSize];
  // Must come before the directory change below, or a relative path would no longer lead to the
  // applet.
  if (OSFullPath(config->applet_path, full, sizeof full)) {
    std::snprintf(config->applet_path, sizeof config->applet_path, "%s", full);
  }
  if (FileHandle* probe = FileOpen(config->applet_path, FILEMODE_READ, nullptr)) {
    FileClose(probe);
  } else {
    SetErrorString(config->applet_path);
    return ERR_FILEEXIST;
  }
  {
    std::string dir(config->applet_path);
    const size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos) {
      // For a file directly under the root the slash itself is kept: "/a" gives "/", not an empty
      // path.
      dir.resize(slash == 0 ? 1 : slash);
      OSFree(OSChangeDir(dir.c_str()));
    }
  }
  PrintWarning(GetMessageText(MSG_OPENING_SCRIPT), config->applet_path, true);

  FileHandle* file = FileOpen(config->applet_path, FILEMODE_READ, nullptr);
  if (file == nullptr) {
    SetErrorString(config->applet_path);
    return ERR_READFILE;
  }
  int64_t base = AppletAppended ? AppendedAppletOffset : 0;
  int64_t file_size = FileSeek64(file, 0, SEEK_END) >= 0 ? FileSeek64(file, 0, SEEK_CURRENT) : -1;
  char magic[4] = {0, 0, 0, 0};
  // If the file is too short or its size is unknown, the magic stays zero and the load ends as
  // ERR_NOAPPLET.
  if (file_size >= 0 && base >= 0 && base < file_size && file_size - base > 4) {
    FileSeek64(file, base, SEEK_BEGINNING);
    if (FileRead(file, magic, 4) != 4) std::memset(magic, 0, 4);
  }
  // A packed applet is unpacked into a temporary file and read from there;
  // its window icons stay behind the packed data in the original file.
  std::string packed_path;
  int64_t icon_base = 0;
  if (std::memcmp(magic, kPackedAppletMagic, 4) == 0) {
    const char* temp = MakeTempFile();
    if (temp == nullptr) {
      CloseApplet(L, file);
      return ERR_MEM;
    }
    FileClose(file);
    file = nullptr;
    int64_t consumed = 0;
    if (int32_t e = UnpackFile(kPackedAppletMagic, config->applet_path, temp, base, nullptr, &consumed, nullptr, 0)) {
      CloseApplet(L, nullptr);
      return e;
    }
    // The original path must be saved before the temporary one overwrites it: the error message
    // and the icons still need it. From here on, items name the temporary file as their holder.
    packed_path = config->applet_path;
    icon_base = base + consumed;
    std::snprintf(config->applet_path, sizeof config->applet_path, "%s", temp);
    file = FileOpen(config->applet_path, FILEMODE_READ, nullptr);
    if (file == nullptr) {
      SetErrorString(config->applet_path);
      CloseApplet(L, nullptr);
      return ERR_READFILE;
    }
    base = 0;
    file_size = FileSeek64(file, 0, SEEK_END) >= 0 ? FileSeek64(file, 0, SEEK_CURRENT) : -1;
    std::memset(magic, 0, 4);
    if (file_size > 4) {
      FileSeek64(file, 0, SEEK_BEGINNING);
      if (FileRead(file, magic, 4) != 4) std::memset(magic, 0, 4);
    }
  }
  // Four bytes are compared, so the zero that ends "OVA" is part of the magic.
  if (std::memcmp(magic, "OVA", 4) != 0) {
    SetErrorString(GetFilePart(packed_path.empty() ? config->applet_path : packed_path.c_str()));
    CloseApplet(L, file);
    return ERR_NOAPPLET;
  }

  AppletTables& tables = LoadedApplet();
  tables.applet_path = config->applet_path;
  tables.base_offset = base;
  info->loaded = true;
  tables.version_at_least = &AppletVersionAtLeast;

  AppletStream s(file, base, file_size);
  s.Seek(base + 4);
  Version v;
  std::string legacy_title;
  DisplayDesc* legacy = nullptr;
  // Older sections describe a single display piece by piece. The first of them creates it and the
  // rest share it, so a title section has to come earlier to take effect.
  auto legacy_display = [&]() -> DisplayDesc* {
    if (legacy == nullptr) {
      legacy = AddDefaultDisplayDesc(info, legacy_title.c_str());
      if (legacy == nullptr) s.Fail(ERR_MEM);
    }
    return legacy;
  };
  auto legacy_flag = [&](uint32_t flag) {
    // The byte is read even if it is zero, and a zero still creates the display.
    const int on = s.U8();
    if (DisplayDesc* d = legacy_display(); d && on) d->flags |= flag;
  };
  DisplayOverrides& o = info->applet_overrides;
  bool script_read = false;

  try {
    // The script section ends the loop, so any section behind it is not read as one.
    while (s.error() == 0 && !script_read) {
      if (s.Remaining() <= 0) {
        s.Fail(ERR_UNEXPECTEDEOF);
        break;
      }
      const int tag = s.U8();
      switch (tag) {
        case 0:
          s.Skip(s.BE32());
          break;
        case 1: {
          const int32_t n = s.BE32();
          if (s.error() != 0) break;
          // The length is checked against the file before the buffer is sized, so a damaged length
          // cannot ask for memory the file could not fill.
          if (n < 0 || n > s.Remaining()) {
            s.Fail(ERR_READ);
            break;
          }
          info->script.resize(static_cast<size_t>(n));
          if (!s.Bytes(info->script.data(), n, ERR_READ)) {
            info->script.clear();
            break;
          }
          script_read = true;
          break;
        }
        case 2:
          ReadPreloadItems(s, v, info, config->applet_path, file_size);
          break;
        case 3: {
          const int32_t w = s.BE16(), h = s.BE16();
          if (DisplayDesc* d = legacy_display()) {
            d->width = w;
            d->height = h;
          }
          break;
        }
        case 4:
          legacy_title = s.Text16(kInfoTextSize, ERR_READ);
          break;
        case 5: {
          const uint32_t colour = s.BE32U();
          if (DisplayDesc* d = legacy_display()) d->colour = colour;
          break;
        }
        case 6: {
          const int32_t x = s.BE32(), y = s.BE32();
          if (DisplayDesc* d = legacy_display()) {
            d->x = x;
            d->y = y;
          }
          break;
        }
        case 7:
          o.desktop = 1;
          break;
        case 8:
        case 27:
        case 33:
          ReadSourceFiles(s, tag == 8 ? 1 : tag == 27 ? 2 : 3, info);
          break;
        case 9:
          ReadLabels(s, L);
          break;
        case 10: {
          const int major = s.U8(), minor = s.U8();
          if (s.error() != 0) break;
          // 6.0 is the newest format accepted: 5.9 passes, 6.1 fails and is named in the error
          // string.
          if (major > 6 || (major == 6 && minor > 0)) {
            char text[16];
            std::snprintf(text, sizeof text, "%d.%d", major, minor);
            SetErrorString(text);
            s.Fail(ERR_APPLETVERSION);
            break;
          }
          v.major = info->major = major;
          v.minor = info->minor = minor;
          break;
        }
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: {
          std::string text = s.ZText(kInfoTextSize);
          if (tag == 12 && !text.empty() && static_cast<uint8_t>(text[0]) == 0xFF) text[0] = '$';
          std::string* fields[] = {&info->title, &info->version, &info->copyright, &info->author,
                                   &info->description};
          *fields[tag - 11] = std::move(text);
          break;
        }
        case 16:
          o.mode = s.U8();
          break;
        case 17:
          ReadBackfill(s, v, &o.backfill);
          break;
        case 18:
          legacy_flag(DISPF_BORDERLESS);
          break;
        case 19:
          legacy_flag(DISPF_FIXED);
          break;
        case 20:
          legacy_flag(DISPF_SIZEABLE);
          break;
        case 21:
          o.backfill.hide_title_bar = s.U8();
          break;
        case 22:
          o.screen_width = s.BE16();
          o.screen_height = s.BE16();
          break;
        case 23:
          o.screen_depth = s.U8();
          break;
        case 24:
          legacy_flag(DISPF_HIDEPOINTER);
          break;
        case 25:
          legacy_flag(DISPF_NOMODESWITCH);
          break;
        case 26:
          ReadLinkedFiles(s, info, file_size);
          break;
        case 28: {
          const int layer = s.U8();
          const int32_t sw = s.BE32(), sh = s.BE32();
          const int smooth = s.U8();
          if (DisplayDesc* d = legacy_display()) {
            d->flags |= layer ? DISPF_LAYERSCALE : DISPF_AUTOSCALE;
            if (smooth) d->flags |= DISPF_SMOOTHSCALE;
            d->scale_width = sw;
            d->scale_height = sh;
          }
          break;
        }
        case 29:
          info->no_display_options = true;
          break;
        case 30:
          legacy_flag(DISPF_NOHIDE);
          break;
        case 31:
          ReadConstants(s, L);
          break;
        case 32:
          info->timer_settings[0] = s.BE32();
          if (v.AtLeast(6, 0)) {
            info->timer_settings[1] = s.BE32();
            info->timer_settings[2] = s.BE32();
            info->timer_settings[3] = s.U8();
          }
          break;
        default:
          // Sections carry no common length, so an unknown tag cannot be skipped.
          s.Fail(ERR_UNKNOWNSEC);
          break;
      }
    }
  } catch (const std::bad_alloc&) {
    s.Fail(ERR_MEM);
  }
  // Set before the error check, so the tables see the lists even when reading failed part of the
  // way.
  tables.source_files = info->source_files;
  tables.linked_files = info->linked_files;
  if (s.error() != 0) {
    CloseApplet(L, file);
    return s.error();
  }

  // Window icons: behind the script of a plain applet (after zero bytes),
  // or behind the packed data in the packed file.
  if (packed_path.empty()) {
    int c = 0;
    // Passes over the zero padding and stops at the first other byte, or at the end of the file
    // with c still 0. Errors from here on do not fail the load.
    while (s.Remaining() > 0 && (c = s.U8()) == 0) {
    }
    if (s.error() == 0 && c == 'I') ReadIconBlock(s, info, config->applet_path);
  } else if (FileHandle* packed = FileOpen(packed_path.c_str(), FILEMODE_READ, nullptr)) {
    const int64_t packed_size = FileSeek64(packed, 0, SEEK_END) >= 0 ? FileSeek64(packed, 0, SEEK_CURRENT) : -1;
    AppletStream icons(packed, 0, packed_size);
    if (icons.Seek(icon_base) && icons.Remaining() > 0 && icons.U8() == 'I') {
      ReadIconBlock(icons, info, packed_path.c_str());
    }
    FileClose(packed);
  }

  PrintDone();
  CloseApplet(L, file);
  // The result of starting the progress becomes the result of the load; with an appended applet or
  // in quiet mode it is simply 0.
  if (!AppletAppended && !config->quiet) return StartItemProgress(info->preload.size());
  return 0;
}

}  // namespace ov
