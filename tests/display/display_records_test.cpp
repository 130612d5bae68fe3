// The display list and the small state operations on a display record.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "display/display_list.h"
#include "display/display_services.h"
#include "display_test_support.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

// Checks how displays are found in the shared list and how single fields of a display record
// change. The list tests use ListedDisplay objects, which join the list in the order they are
// made; the record tests work on a bare Display that is in no list. A lookup returns an error code
// and writes the display through a pointer, while names and numbers of modes and backfills are
// turned into each other by plain functions.
TEST(DisplayList, UnknownIdentifiersAreReportedByKind) {
  ListedDisplay one(1);
  Display* found = nullptr;
  EXPECT_EQ(GetDisplayByID(ObjectID{1, nullptr}, &found), 0);
  EXPECT_EQ(found, &one.display);

  int somewhere = 0;
  // A zero number with a pointer is an automatic identifier and has its own error code. The failed
  // lookup also clears found, which still held the first display.
  EXPECT_EQ(GetDisplayByID(ObjectID{0, &somewhere}, &found), ERR_FINDARRAY);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(GetDisplayByID(ObjectID{7, nullptr}, &found), ERR_FINDDISPLAY);
  char text[256];
  // The text contains the number from the failed lookup just above, so no other failing call may
  // come between the two.
  EXPECT_STREQ(GetErrorText(ERR_FINDDISPLAY, text, sizeof text), "Could not find display 7!");

  // An automatic identifier is the record's own address.
  ListedDisplay automatic(0);
  automatic.display.header.id_pointer = &automatic.display;
  EXPECT_EQ(GetDisplayByID(ObjectID{0, &automatic.display}, &found), 0);
  EXPECT_EQ(found, &automatic.display);
}

TEST(DisplayList, DisplaysAreFoundByWindowButNeverByNone) {
  ListedDisplay without_window(1), with_window(2);
  int window = 0;
  with_window.display.platform_window = &window;
  // The first display has no window, so a plain comparison with null would wrongly match it.
  EXPECT_EQ(FindDisplayByWindow(nullptr), nullptr);
  EXPECT_EQ(FindDisplayByWindow(&window), &with_window.display);
  with_window.display.platform_window = nullptr;
}

TEST(DisplayList, DisplaysStayInCreationOrder) {
  ListedDisplay a(1), b(2), c(3);
  EXPECT_EQ(DisplayListHead(), &a.display);
  EXPECT_EQ(NextDisplay(&a.display), &b.display);
  UnlinkDisplay(&b.display);
  EXPECT_EQ(NextDisplay(&a.display), &c.display);
  // Appending puts b at the end, not back in its old place: the order is now a, c, b.
  AppendDisplay(&b.display);
  EXPECT_EQ(NextDisplay(&c.display), &b.display);
}

TEST(DisplayList, NamesOfModesAndBackfills) {
  EXPECT_STREQ(GetDisplayModeName(1), "windowed");
  EXPECT_STREQ(GetDisplayModeName(4), "moderequester");
  EXPECT_STREQ(GetDisplayModeName(6), "fakefullscreen");
  // The numbers have a gap: 4 and 6 are named, 5 is not.
  EXPECT_STREQ(GetDisplayModeName(5), "(not found)");
  EXPECT_EQ(ParseDisplayModeName("FullScreen"), 2);
  EXPECT_EQ(ParseDisplayModeName("desk"), -1);
  EXPECT_STREQ(GetBackfillName(4), "picture");
  EXPECT_STREQ(GetBackfillName(0), "(not found)");
  EXPECT_EQ(ParseBackfillName("COLOR"), 1);
  EXPECT_EQ(ParseBackfillName(nullptr), -1);
}

TEST(DisplayRecord, TheAdapterFlagWordFollowsTheRecord) {
  Display display{};
  EXPECT_EQ(GetAdapterDisplayFlags(&display), 0u);
  display.flags = DISPF_BORDERLESS | DISPF_NOCLOSE | DISPF_DISABLEBLANKER | DISPF_HIDDEN;
  display.layer_scale = 1;
  display.hardware_double_buffer = 1;
  display.full_screen = 1;
  // The word draws on the flags and on separate fields of the record; together the expected bits
  // are 0xE51.
  EXPECT_EQ(GetAdapterDisplayFlags(&display), 1u | 16u | 64u | 0x200u | 0x400u | 0x800u);
}

TEST(DisplayRecord, TextStateNestsOneLevel) {
  Display display{};
  display.cursor_x = 5;
  display.cursor_y = 6;
  display.left_margin = 7;
  display.right_margin = 639;
  display.layers_on = 1;
  SaveDisplayTextState(&display, OUTPUT_SELECTION, 100);
  EXPECT_EQ(display.cursor_x, 0);
  // The right margin is the last column of the new target: 100 - 1 = 99. A selection also turns
  // layers off.
  EXPECT_EQ(display.right_margin, 99);
  EXPECT_EQ(display.layers_on, 0u);
  display.cursor_x = 50;
  // A second save must not overwrite the first, or the restore would bring back cursor 50 instead
  // of 5.
  SaveDisplayTextState(&display, OUTPUT_BGPIC, 300);  // already saved: nothing
  EXPECT_EQ(display.right_margin, 99);
  RestoreDisplayTextState(&display);
  EXPECT_EQ(display.cursor_x, 5);
  EXPECT_EQ(display.cursor_y, 6);
  EXPECT_EQ(display.left_margin, 7);
  EXPECT_EQ(display.right_margin, 639);
  EXPECT_EQ(display.layers_on, 1u);
  EXPECT_EQ(display.text_state_saved, 0u);
  // A background picture as the new target keeps layers on.
  SaveDisplayTextState(&display, OUTPUT_BGPIC, 300);
  EXPECT_EQ(display.layers_on, 1u);
  RestoreDisplayTextState(&display);
}

BGPic* g_reset_picture = nullptr;

TEST(DisplayRecord, ClearingTheInputStateForgetsKeysButtonsAndPictureButtons) {
  DisplayServices services{};
  services.reset_button_states = [](BGPic* picture) { g_reset_picture = picture; };
  InstallDisplayServices(services);
  Display display{};
  display.key_states[65] = 1;
  // A high index as well as 65, so that clearing only the first part of the table would be
  // noticed.
  display.key_states[299] = 1;
  display.button_states[2] = 1;
  // Used only as a recognisable address; the service stores it and does not look behind it.
  display.bgpic = reinterpret_cast<BGPic*>(&display);
  ClearDisplayInputState(&display);
  EXPECT_EQ(display.key_states[65], 0);
  EXPECT_EQ(display.key_states[299], 0);
  EXPECT_EQ(display.button_states[2], 0u);
  EXPECT_EQ(g_reset_picture, reinterpret_cast<BGPic*>(&display));
  ResetDisplayServices();
}

}  // namespace
}  // namespace ov::test
