// The option tables of displays read into a record: every attribute key,
// the regions, the mode and backdrop options, and the refusals.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "display/display_attributes.h"
#include "display/display_services.h"
#include "display/display_size.h"
#include "display/menus.h"
#include "display_test_support.h"
#include "graphics/display_adapter.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov::test {
namespace {

// A field of an option table: a number, a text, or a table built by a
// function (which leaves one table on the stack).
struct Field {
  std::string key;
  double number = 0;
  const char* text = nullptr;
  // When set, this wins over text, and text wins over number.
  std::function<void(VMState*)> table;
};
// Leaves text and table empty, which is what makes PushFields fall through to the number.
Field Num(std::string key, double value) { return {std::move(key), value, nullptr, nullptr}; }
Field Text(std::string key, const char* value) { return {std::move(key), 0, value, nullptr}; }

// A table of region tables {type, x, y, width, height}; a type of 0 is left out,
// and so is a height of -1.
std::function<void(VMState*)> Regions(std::vector<DisplayRegionRecord> regions) {
  // Captures the list by value, because the function runs long after Regions has returned.
  return [regions](VMState* L) {
    VMNewTable(L);
    for (size_t i = 0; i < regions.size(); ++i) {
      const DisplayRegionRecord& r = regions[i];
      VMNewTable(L);
      // Leaving a field out lets a test see what the parser does when the key is missing, which
      // differs from giving it a bad value.
      if (r.type != 0) SetTableIntField(L, "type", r.type);
      SetTableIntField(L, "x", r.x);
      SetTableIntField(L, "y", r.y);
      SetTableIntField(L, "width", r.width);
      if (r.height != -1) SetTableIntField(L, "height", r.height);
      // Region tables are stored from index 0, not from 1.
      VMRawSetI(L, -2, static_cast<int>(i));
    }
  };
}

// Fixture that builds an option table on the VM stack and has it parsed into a Display or a
// DisplayOverrides record. An adapter with two monitors is active by default, so a test of
// behaviour without one has to switch it off first.
class Attributes : public ::testing::Test {
 protected:
  void SetUp() override {
    L = VMOpen();
    ASSERT_NE(L, nullptr);
    // Two monitors side by side, from an adapter that reports them.
    adapter_.flags = ADAPTERFLAG_MONITOR_INFO;
    adapter_.GetMonitorInfo = [](int32_t kind, int32_t, void** information, uintptr_t) {
      // Static, since the caller receives a pointer to the array and reads it after this function
      // has returned. Each monitor takes four numbers: one at 0,0 with 1024x768 and one at 1024,0
      // with 800x600, followed by a group of zeros.
      static int32_t monitors[] = {0, 0, 1024, 768, 1024, 0, 800, 600, 0, 0, 0, 0};
      *information = kind == 0 ? monitors : nullptr;
      // Other kinds of request also report success but hand back a null pointer.
      return 0;
    };
    SetActiveDisplayAdapter(&adapter_);
  }
  // The adapter is a member of the fixture, so it is deactivated before it goes away. Menus are
  // freed while the VM they need is still open.
  void TearDown() override {
    SetActiveDisplayAdapter(nullptr);
    FreeAllMenus(L);
    ResetDisplayServices();
    VMClose(L);
  }
  // Parses a table of the fields into a fresh record as CreateDisplay does.
  // The fields as the only value on the stack, a table at index 1.
  void PushFields(const std::vector<Field>& fields) {
    // Clears whatever an earlier parse left, so that the new table lands at index 1, where the
    // calls below expect it.
    VMSetTop(L, 0);
    VMNewTable(L);
    for (const Field& f : fields) {
      VMPushString(L, f.key.c_str());
      if (f.table) f.table(L);
      else if (f.text != nullptr) VMPushString(L, f.text);
      else VMPushNumber(L, f.number);
      // Takes the key and the value off the stack, which leaves the table alone on it for the next
      // field.
      VMRawSet(L, 1);
    }
  }
  // Sets only the size and the fill style before parsing; the rest of the record stays as the
  // caller left it. The flag test depends on this when it fills the flags beforehand. The size of
  // 640x480 is also what percentages are measured against.
  int32_t Parse(const std::vector<Field>& fields, Display* d, bool creating = true) {
    PushFields(fields);
    d->width = 640;
    d->height = 480;
    d->fill_style = FILLSTYLE_COLOR;
    return ParseDisplayAttributes(L, 1, d, creating, &parsed_);
  }
  // The record is not reset here, so a test that parses twice into one record sees the earlier
  // values wherever the new table is silent or refused.
  int32_t ParseMode(const std::vector<Field>& fields, DisplayOverrides* mode) {
    PushFields(fields);
    return ParseDisplayModeOptions(L, 1, mode);
  }

  VMState* L = nullptr;
  DisplayAdapter adapter_{};
  ParsedAttributes parsed_{};
};

// Pairs a boolean key with the single bit it controls in the flags of the record.
struct FlagRow {
  const char* key;
  uint32_t flag;
};

// Each key is tried from both extremes, so a key that touches a neighbouring bit fails. With
// "fixed", whose bit is 0x4, flags go from 0 to 0x4, and then from 0xFFFFFFFF to 0xFFFFFFFB.
TEST_F(Attributes, EveryBooleanKeySetsAndClearsItsFlag) {
  const FlagRow rows[] = {
      {"borderless", 0x1},       {"sizeable", 0x2},         {"fixed", 0x4},           {"nomodeswitch", 0x8},
      {"hidepointer", 0x10},     {"nohide", 0x20},          {"smoothscale", 0x80},    {"active", 0x400},
      {"usequartz", 0x2000},     {"noclose", 0x4000},       {"keepproportions", 0x8000},
      {"fitscale", 0x10000},     {"keepscreenon", 0x40000}, {"hidefromtaskbar", 0x80000},
      {"hideoptionsmenu", 0x100000}, {"nohardwarescale", 0x200000}, {"disableblanker", 0x1000000},
  };
  for (const FlagRow& row : rows) {
    Display d{};
    ASSERT_EQ(Parse({Num(row.key, 1)}, &d), 0) << row.key;
    EXPECT_EQ(d.flags, row.flag) << row.key;
    // Starts the second half with all bits set, so clearing one must leave the other 31 as they
    // are.
    d.flags = 0xFFFFFFFF;
    ASSERT_EQ(Parse({Num(row.key, 0)}, &d), 0) << row.key;
    EXPECT_EQ(d.flags, ~row.flag) << row.key;
  }
}

// One option table and a check on the record it should produce; what names the row in a failure
// message.
struct ValueRow {
  std::vector<Field> fields;
  std::function<bool(const Display&)> holds;
  const char* what;
};

// Percentages refer to the 640x480 that Parse sets: 50% of 640 gives 320 and 25% of 480 gives 120.
// Monitor 2 is stored as index 1 and leaves x and y pending. The two scale modes exclude each
// other, so each row also checks that the other mode is 0.
TEST_F(Attributes, ValueKeysReachTheirFields) {
  const std::vector<ValueRow> rows = {
      {{Num("x", 10), Num("y", -100000)}, [](const Display& d) { return d.x == 10 && d.y == -100000; }, "x y"},
      {{Num("width", 320), Num("height", 200)}, [](const Display& d) { return d.width == 320 && d.height == 200; },
       "size"},
      {{Num("scalewidth", 800), Num("scaleheight", 600)},
       [](const Display& d) { return d.scaled_width == 800 && d.scaled_height == 600; }, "scaled size"},
      {{Text("scalewidth", "50%"), Text("scaleheight", "25%")},
       [](const Display& d) { return d.scaled_width == 320 && d.scaled_height == 120; }, "percent"},
      {{Num("scalemode", 1)}, [](const Display& d) { return d.auto_scale == 1 && d.layer_scale == 0; }, "auto"},
      {{Num("scalemode", 2)}, [](const Display& d) { return d.auto_scale == 0 && d.layer_scale == 1; }, "layer"},
      {{Num("smoothscale", 1)}, [](const Display& d) { return d.smooth_scale == 1; }, "smooth"},
      {{Num("orientation", 3)}, [](const Display& d) { return d.orientation == 3; }, "orientation"},
      {{Num("monitor", 2)}, [](const Display& d) { return d.monitor == 1 && d.x_pending && d.y_pending; },
       "monitor"},
      {{Num("color", 0xFF8000)}, [](const Display& d) { return d.fill_colour == 0xFF8000; }, "colour"},
      {{Num("fillstyle", 3), Num("texturebrush", 4), Num("texturex", 5), Num("texturey", 6)},
       [](const Display& d) {
         return d.fill_style == 3 && d.texture_brush.number == 4 && d.texture_x == 5 && d.texture_y == 6;
       },
       "texture"},
      {{Num("fillstyle", 2), Num("gradientstyle", 3), Num("gradientstartcolor", 0x112233),
        Num("gradientendcolor", 0x445566), Num("gradientcenterx", 0.25)},
       [](const Display& d) {
         // Exact comparison works here because 0.25 has an exact binary form.
         return d.fill_style == 2 && d.gradient.type == 3 && d.gradient.startColour == 0x112233 &&
                d.gradient.endColour == 0x445566 && d.gradient.centreX == 0.25;
       },
       "gradient"},
      {{Text("title", "Hello")}, [](const Display& d) { return std::string(d.title) == "Hello"; }, "title"},
      {{Text("xserver", ":7")}, [](const Display& d) { return std::string(d.x_server) == ":7"; }, "xserver"},
      {{Num("fillstyle", 2), Field{"gradientcolors", 0, nullptr, [](VMState* L) {
                                     VMNewTable(L);
                                     // Colours and positions alternate, so six entries make three
                                     // stops. Stop 1 is made of entries 2 and 3: 0x00FF00 at 0.5.
                                     const double stops[] = {0xFF0000, 0.0, 0x00FF00, 0.5, 0x0000FF, 1.0};
                                     for (int i = 0; i < 6; ++i) {
                                       VMPushNumber(L, stops[i]);
                                       // The list starts at index 0, like the region lists.
                                       VMRawSetI(L, -2, i);
                                     }
                                   }}},
       [](const Display& d) { return d.gradient.stopCount == 3 && d.gradient.stops[1].position == 0.5; },
       "stops"},
  };
  for (const ValueRow& row : rows) {
    // A fresh record for each row keeps settings of one row out of the next.
    Display d{};
    ASSERT_EQ(Parse(row.fields, &d), 0) << row.what;
    EXPECT_TRUE(row.holds(d)) << row.what;
  }
}

// An error of 0 marks a row that must be accepted, used to show the last value before a limit.
struct ErrorRow {
  std::vector<Field> fields;
  int32_t error;
  const char* what;
};

TEST_F(Attributes, RefusalsLeaveTheirError) {
  // Fields keep only a pointer to the text, so both strings have to live as long as the rows. They
  // lie on either side of the title limit: 255 characters are accepted and 256 refused.
  const std::string long_title(256, 'a');
  const std::string longest_title(255, 'a');
  // One more than the 64 regions that RegionsAreKeptAsGivenAndAnEmptyTableGivesNone shows to be
  // accepted.
  std::vector<DisplayRegionRecord> too_many(65, DisplayRegionRecord{14, 0, 0, 10, 10});
  // Region type 14 is the box that the parser accepts; the row with type 13 is otherwise well
  // formed, so only its type can cause the refusal.
  const std::vector<ErrorRow> rows = {
      {{Text("title", long_title.c_str())}, ERR_WRONGUSAGE, "256 characters"},
      {{Text("title", longest_title.c_str())}, 0, "255 characters"},
      {{Num("scalewidth", 0)}, ERR_BADDIMENSIONS, "scaled width 0"},
      {{Num("scalemode", 3)}, ERR_WRONGUSAGE, "scale mode 3"},
      {{Num("width", 0)}, ERR_WRONGUSAGE, "width 0"},
      {{Num("height", -5)}, ERR_WRONGUSAGE, "height -5"},
      {{Num("fillstyle", 4)}, ERR_WRONGUSAGE, "fill style 4"},
      {{Num("monitor", 0)}, ERR_MONITORRANGE, "monitor 0"},
      {{Num("monitor", 3)}, ERR_MONITORRANGE, "monitor past the last"},
      {{Num("bgpic", 5)}, ERR_FINDBGPIC, "no such picture"},
      {{Num("menu", 9)}, ERR_DISPLAYADAPTERSUPPORT, "a menu under a display adapter"},
      {{Field{"dragregion", 0, nullptr, Regions({{13, 0, 0, 10, 10}})}}, ERR_WRONGUSAGE, "not a box"},
      {{Field{"sizeregion", 0, nullptr, Regions({{0, 0, 0, 10, -1}})}}, ERR_MISSINGPARAMTR, "no height"},
      {{Field{"dragregion", 0, nullptr, Regions({{14, -1, 0, 10, 10}})}}, ERR_WRONGUSAGE, "x below 0"},
      {{Field{"dragregion", 0, nullptr, Regions({{14, 0, 0, 0, 10}})}}, ERR_WRONGUSAGE, "width 0"},
      {{Field{"dragregion", 0, nullptr, Regions(too_many)}}, ERR_WRONGUSAGE, "65 regions"},
      {{Num("fillstyle", 2), Field{"gradientcolors", 0, nullptr, [](VMState* L) {
                                     // One colour with one position is a single stop, too few for
                                     // a list of gradient colours.
                                     VMNewTable(L);
                                     VMPushNumber(L, 0xFF0000);
                                     VMRawSetI(L, -2, 0);
                                     VMPushNumber(L, 0.5);
                                     VMRawSetI(L, -2, 1);
                                   }}},
       ERR_WRONGUSAGE, "one stop"},
  };
  for (const ErrorRow& row : rows) {
    Display d{};
    EXPECT_EQ(Parse(row.fields, &d), row.error) << row.what;
  }
}

// The same menu number gives a different error depending on the adapter. With one active, menus
// are refused as unsupported; without one, number 9 is looked up and not found. A number of -1
// asks for no menu and succeeds.
TEST_F(Attributes, MenusAreLookedUpWithoutAnAdapter) {
  SetActiveDisplayAdapter(nullptr);
  Display d{};
  EXPECT_EQ(Parse({Num("menu", 9)}, &d), ERR_FINDMENU);
  EXPECT_EQ(Parse({Num("menu", -1)}, &d), 0);
  EXPECT_EQ(d.menu, nullptr);
}

TEST_F(Attributes, RegionsAreKeptAsGivenAndAnEmptyTableGivesNone) {
  Display d{};
  // Exactly the largest number of regions allowed, so the last one sits at index 63.
  std::vector<DisplayRegionRecord> all(64, DisplayRegionRecord{14, 1, 2, 3, 4});
  ASSERT_EQ(Parse({Field{"dragregion", 0, nullptr, Regions(all)}}, &d), 0);
  EXPECT_EQ(d.drag_region_count, 64u);
  EXPECT_EQ(d.drag_regions_set, 1u);
  // The regions end up in two arrays, one as given and one for use; checking the last element of
  // each shows that both were filled to the end.
  EXPECT_EQ(d.drag_regions_given[63].height, 4);
  EXPECT_EQ(d.drag_regions[63].width, 3);
  // Parses into the same record again, so the empty table has to take the count from 64 back to 0.
  ASSERT_EQ(Parse({Field{"dragregion", 0, nullptr, Regions({})}}, &d), 0);
  EXPECT_EQ(d.drag_region_count, 0u);
  EXPECT_EQ(d.drag_regions_set, 0u);
  EXPECT_TRUE(parsed_.regions_changed);
}

// Reads the mode and the nested backdrop table into one record that all the parses here share.
TEST_F(Attributes, ModeAndBackdropOptions) {
  DisplayOverrides mode{};
  ASSERT_EQ(ParseMode({Text("mode", "FullScreen"), Num("scrwidth", 800), Num("scrheight", 600),
                       Field{"backfill", 0, nullptr,
                             [](VMState* L) {
                               VMNewTable(L);
                               SetTableStringField(L, "type", "gradient");
                               // The key "color" sets the start colour of the gradient, just as
                               // "startcolor" does further down.
                               SetTableIntField(L, "color", 0x111111);
                               SetTableIntField(L, "endcolor", 0x222222);
                               SetTableIntField(L, "hidetitlebar", 1);
                             }}},
                      &mode),
            0);
  // The mode name is matched without regard to case: "FullScreen" gives 2.
  EXPECT_EQ(mode.mode, 2);
  EXPECT_EQ(mode.screen_width, 800);
  EXPECT_EQ(mode.backfill.type, 2);
  EXPECT_EQ(mode.backfill.start_colour, 0x111111);
  EXPECT_EQ(mode.backfill.end_colour, 0x222222);
  EXPECT_EQ(mode.backfill.hide_title_bar, 1);
  // The table gave no picture position, so the field holds the value that stands for none given.
  EXPECT_EQ(mode.backfill.picture_x, -100000);
  // Opaque colours keep their top byte instead of turning into the largest
  // integer (a white backdrop).
  ASSERT_EQ(ParseMode({Field{"backfill", 0, nullptr,
                             [](VMState* L) {
                               VMNewTable(L);
                               SetTableStringField(L, "type", "gradient");
                               // 4278190335 is 0xFF0000FF, more than a signed 32-bit integer can
                               // hold, so it is passed as a floating-point number.
                               SetTableNumberField(L, "startcolor", 4278190335.0);
                               SetTableNumberField(L, "endcolor", 4278190080.0);
                             }}},
                      &mode),
            0);
  // The cast compares bit patterns, since with the top bit set the stored colour may read as
  // negative.
  EXPECT_EQ(static_cast<uint32_t>(mode.backfill.start_colour), 0xFF0000FFu);
  EXPECT_EQ(static_cast<uint32_t>(mode.backfill.end_colour), 0xFF000000u);

  for (const char* name : {"windowed", "ask", "moderequester", "fakefullscreen"}) {
    EXPECT_EQ(ParseMode({Text("mode", name)}, &mode), 0) << name;
  }
  // Only the last name in the loop, "fakefullscreen", leaves its number to be checked; for the
  // others the test asks just that they are accepted.
  EXPECT_EQ(mode.mode, 6);
  EXPECT_EQ(ParseMode({Text("mode", "bogus")}, &mode), ERR_WRONGUSAGE);
  EXPECT_EQ(ParseMode({Field{"backfill", 0, nullptr,
                             [](VMState* L) {
                               VMNewTable(L);
                               SetTableStringField(L, "type", "bogus");
                             }}},
                      &mode),
            ERR_WRONGUSAGE);
}

}  // namespace
}  // namespace ov::test
