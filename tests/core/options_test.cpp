/*
 * Follows options from raw text to finished settings. ParseCommandLine and ParseConfigText write
 * into the same kind of OptionSlots record and collect names they do not know as UserArgument
 * entries; ApplyOptions then turns the slots into a PlayerConfig and an AppletInfo. Slots keep
 * values as text, so a number such as -$FF is still unconverted after parsing. RequireTagsFor
 * stands apart and picks the tags for one plugin out of a bracketed text. TraceCalls is global
 * state that one test changes and puts back.
 */
#include "core/options.h"

#include <gtest/gtest.h>

#include <vector>

#include "os/os_host.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {
namespace {

// The outcome of one parse. Tests may pass the same slots and users on to ParseConfigText, which
// adds to what the command line left there.
struct Parsed {
  int32_t code = 0;
  OptionSlots slots;
  std::vector<UserArgument> users;
};

// The list begins with the first real argument; no program name stands in front of it.
Parsed ParseArgs(std::vector<const char*> args) {
  Parsed p;
  p.code = ParseCommandLine(args, &p.slots, &p.users);
  return p;
}

// A value may be the next argument or follow an equals sign, and option names ignore case. A minus
// sign does not by itself make an argument an option: -10 and -$FF are taken as values. Quotes
// inside an applet path stay part of the path.
TEST(CommandLine, OptionsValuesAndTheAppletPath) {
  struct Case {
    std::vector<const char*> args;
    int slot;
    const char* value;  // expected text, or null for a switch that is on
  } cases[] = {
      {{"-SCRWIDTH", "640", "a.ova"}, SLOT_SCRWIDTH, "640"},
      {{"-SCRWIDTH=640", "a.ova"}, SLOT_SCRWIDTH, "640"},
      {{"-scrwidth", "640"}, SLOT_SCRWIDTH, "640"},
      {{"-PICXPOS", "-10"}, SLOT_PICXPOS, "-10"},
      {{"-PICXPOS=-10"}, SLOT_PICXPOS, "-10"},
      {{"-STARTCOLOR", "-$FF"}, SLOT_STARTCOLOR, "-$FF"},
      {{"-Quiet", "a.ova"}, SLOT_QUIET, nullptr},
      {{"-TEMPDIR", "/tmp/with space"}, SLOT_TEMPDIR, "/tmp/with space"},
      {{"my applet.ova"}, SLOT_APPLET, "my applet.ova"},
      {{"-QUIET", "\"quoted\".ova"}, SLOT_APPLET, "\"quoted\".ova"},
  };
  for (const Case& c : cases) {
    Parsed p = ParseArgs(c.args);
    ASSERT_EQ(p.code, 0) << c.args[0];
    EXPECT_TRUE(p.slots.Has(c.slot)) << c.args[0];
    if (c.value) {
      // The text is compared as typed, before any conversion to a number.
      EXPECT_EQ(p.slots.text[c.slot], c.value) << c.args[0];
    } else {
      EXPECT_TRUE(p.slots.On(c.slot)) << c.args[0];
    }
  }
}

// An unknown option takes the next argument as its value unless that is itself an option. So
// MYOPTION gets "value", OTHER gets nothing because -QUIET follows, NEG gets -5, and LAST stands
// at the end without a value.
TEST(CommandLine, UserArgumentsKeepTheirValues) {
  Parsed p = ParseArgs({"-MYOPTION", "value", "-OTHER", "-QUIET", "-NEG", "-5", "app.ova", "-LAST"});
  ASSERT_EQ(p.code, 0);
  ASSERT_EQ(p.users.size(), 4u);
  EXPECT_EQ(p.users[0].name, "MYOPTION");
  EXPECT_TRUE(p.users[0].has_value);
  EXPECT_EQ(p.users[0].value, "value");
  EXPECT_EQ(p.users[1].name, "OTHER");
  EXPECT_FALSE(p.users[1].has_value);
  EXPECT_EQ(p.users[2].name, "NEG");
  EXPECT_EQ(p.users[2].value, "-5");
  EXPECT_EQ(p.users[3].name, "LAST");
  // "app.ova" came after NEG had its value, so it is the applet.
  EXPECT_EQ(p.slots.text[SLOT_APPLET], "app.ova");
  EXPECT_TRUE(p.slots.On(SLOT_QUIET));
}

TEST(CommandLine, Errors) {
  const std::vector<std::vector<const char*>> cases = {
      {"-SCRWIDTH"},                     // value missing at the end
      {"-SCRWIDTH", "-QUIET"},           // another option instead of the value
      {"a.ova", "b.ova"},                // two applets
      {"-QUIET", "a.ova", "extra"},
  };
  for (const auto& args : cases) EXPECT_EQ(ParseArgs(args).code, ERR_ARGS) << args[0];
}

// Only a dot after the last slash starts an extension. In "a.b/c" the dot belongs to the
// directory, so .ini is added; "x.y.ova" loses just its last extension.
TEST(ConfigFile, PathReplacesTheExtensionOfTheFilePart) {
  EXPECT_EQ(ConfigFilePath("a.b/c"), "a.b/c.ini");
  EXPECT_EQ(ConfigFilePath("x.y.ova"), "x.y.ini");
  EXPECT_EQ(ConfigFilePath("/p/game.ova"), "/p/game.ini");
  EXPECT_EQ(ConfigFilePath("game"), "game.ini");
}

TEST(ConfigFile, EntriesCommentsAndSwitchWords) {
  // Fills the slots first, so that the configuration text below meets values that are already set.
  Parsed p = ParseArgs({"-QUIET", "-SCRWIDTH", "320", "a.ova"});
  ASSERT_EQ(p.code, 0);
  const char* text =
      "# comment\n[section]\r\n"
      "QUIET = no\n"
      "scrwidth=640   \n"
      "NoSound\t= 1\n"
      "Window = yes\n"
      "FIXED = 0\n"
      "TEMPDIR = \"/tmp/a b\"\n"
      "Custom_Key = some value  \n";
  // Entries in the text replace what the command line stored: QUIET goes from on to off and
  // SCRWIDTH from 320 to 640. Blanks at the end of a line are dropped, and quotes around a value
  // are removed.
  ASSERT_EQ(ParseConfigText(text, &p.slots, &p.users), 0);
  EXPECT_FALSE(p.slots.On(SLOT_QUIET));
  EXPECT_EQ(p.slots.text[SLOT_SCRWIDTH], "640");
  EXPECT_TRUE(p.slots.On(SLOT_NOSOUND));
  EXPECT_TRUE(p.slots.On(SLOT_WINDOW));
  EXPECT_FALSE(p.slots.On(SLOT_FIXED));
  EXPECT_EQ(p.slots.text[SLOT_TEMPDIR], "/tmp/a b");
  ASSERT_EQ(p.users.size(), 1u);
  EXPECT_EQ(p.users[0].name, "Custom_Key");
  EXPECT_EQ(p.users[0].value, "some value");
}

// The equals sign must follow its key on the same line, and an opening quote must be closed.
TEST(ConfigFile, SyntaxErrors) {
  const char* cases[] = {
      "1KEY = x\n", "KEY x\n", "KEY = \"open\n", "KEY = \"open", "= x\n",
      "KEY\n= x\n",
  };
  for (const char* text : cases) {
    Parsed p;
    EXPECT_EQ(ParseConfigText(text, &p.slots, &p.users), ERR_INISYNTAX) << text;
  }
  Parsed p;
  // A key may have up to 127 characters; one of 128 is refused.
  std::string long_key(128, 'K');
  EXPECT_EQ(ParseConfigText(long_key + " = 1", &p.slots, &p.users), ERR_INISYNTAX);
  EXPECT_EQ(ParseConfigText(std::string(127, 'K') + " = 1", &p.slots, &p.users), 0);
}

// The code comes from whichever stage failed first, parsing or applying; the records are worth
// reading only when it is 0.
struct Applied {
  int32_t code;
  PlayerConfig config;
  AppletInfo info;
};

// Runs both stages on one argument list. The slots end with this function, so callers see only
// what reached the two records.
std::unique_ptr<Applied> Apply(std::vector<const char*> args) {
  auto a = std::make_unique<Applied>();
  OptionSlots slots;
  std::vector<UserArgument> users;
  a->code = ParseCommandLine(args, &slots, &users);
  if (a->code == 0) a->code = ApplyOptions(slots, &a->config, &a->info);
  return a;
}

// A backdrop needs the options that go with its type, and just one source for its brush: a picture
// without a brush is refused, and so is a texture with both a brush number and a brush file.
TEST(ApplyOptions, ErrorsOfTheOptionValues) {
  struct Case {
    std::vector<const char*> args;
    int32_t code;
  } cases[] = {
      {{"-BACKFILL", "picture"}, ERR_BACKFILL},
      {{"-BACKFILL", "stripes"}, ERR_BACKFILL},
      {{"-BACKFILL", "COLOR"}, ERR_BACKFILL},
      {{"-BACKFILL", "gradient", "-STARTCOLOR", "1"}, ERR_BACKFILL},
      {{"-BACKFILL", "texture", "-BRUSH", "1", "-BRUSHFILE", "x.png"}, ERR_BACKFILL},
      {{"-WINDOW", "-FULLSCREEN"}, ERR_CONSOLEARG},
      {{"-AUTOSCALE", "-LAYERSCALE"}, ERR_CONSOLEARG},
      {{"-MONITOR", "0"}, ERR_MONITORRANGE},
      {{"-NUMCHANNELS", "0"}, ERR_CONSOLEARG},
      {{"-SCRWIDTH", "wide"}, ERR_VALUEEXPECTED},
      {{"-SCRWIDTH", "$"}, ERR_SYNTAXERROR},
  };
  // The message reads the second argument too, so each row needs at least two.
  for (const Case& c : cases) EXPECT_EQ(Apply(c.args)->code, c.code) << c.args[0] << " " << c.args[1];
}

// One long command line sets many options at once, so a setting that lands in another's field
// shows up here.
TEST(ApplyOptions, SettingsReachTheRecords) {
  auto a = Apply({"-BORDERLESS", "-SMOOTHSCALE", "-MONITOR", "1", "-SCRWIDTH", "$140", "-FAKEFULLSCREEN",
                  "-BACKFILL", "Picture", "-BRUSHFILE", "b.png", "-PICXPOS", "-10", "-NUMCHANNELS", "4",
                  "-XSERVER", ":1", "-SOFTTIMER", "-HIDETITLEBAR", "-REQUIREPLUGINS", "a|b"});
  ASSERT_EQ(a->code, 0);
  EXPECT_EQ(a->info.display_flags, DISPF_BORDERLESS | DISPF_SMOOTHSCALE);
  // Monitors count from 1 for the user and from 0 in the record.
  EXPECT_EQ(a->info.monitor, 0);
  // $140 is hexadecimal: 1 * 256 + 4 * 16 = 320.
  EXPECT_EQ(a->info.screen_width, 320);
  EXPECT_EQ(a->info.display_mode, 6);
  EXPECT_EQ(a->info.backfill.type, 4);
  EXPECT_EQ(a->info.backfill.brush_file, "b.png");
  EXPECT_EQ(a->info.backfill.picture_x, -10);
  EXPECT_EQ(a->info.backfill.hide_title_bar, 1);
  EXPECT_EQ(a->config.channels, 4);
  EXPECT_EQ(a->info.x_server, ":1");
  EXPECT_EQ(a->info.timer_settings[0], 1);
  EXPECT_EQ(NamesOfList(a->config.require_plugins), (std::vector<std::string>{"a", "b"}));
}

// Without a scale mode the sizes are accepted but stay 0. With one, a percentage is stored as a
// negative number, so "50%" becomes -50 while plain 200 stays 200.
TEST(ApplyOptions, ScaleSizesNeedAScaleMode) {
  auto without = Apply({"-SCALEWIDTH", "50%", "-SCALEHEIGHT", "200"});
  ASSERT_EQ(without->code, 0);
  EXPECT_EQ(without->info.scale_width, 0);
  auto with = Apply({"-AUTOSCALE", "-SCALEWIDTH", "50%", "-SCALEHEIGHT", "200"});
  ASSERT_EQ(with->code, 0);
  EXPECT_EQ(with->info.scale_width, -50);
  EXPECT_EQ(with->info.scale_height, 200);
}

// Texts that are too long must give an error, not a shortened path or device name.
TEST(ApplyOptions, OverlongTextsAreRefused) {
  std::string long_dir(1100, 'd');
  EXPECT_EQ(Apply({"-TEMPDIR", long_dir.c_str()})->code, ERR_CONSOLEARG);
  std::string long_device(300, 'x');
  EXPECT_EQ(Apply({"-AUDIODEVICE", long_device.c_str()})->code, ERR_CONSOLEARG);
  EXPECT_EQ(Apply({"-XSERVER", long_device.c_str()})->code, ERR_CONSOLEARG);
}

TEST(ApplyOptions, DebugOutputTracesCalls) {
  TraceCalls = 0;
  EXPECT_EQ(Apply({"-DEBUGOUTPUT"})->code, 0);
  EXPECT_EQ(TraceCalls, 1);
  // Turns tracing off again so that later tests do not run with it.
  TraceCalls = 0;
}

TEST(RequireTags, GroupsAndValues) {
  TagList tags;
  // The group name abc also serves the plugin abcdef, so a group name may be just the start of the
  // plugin's name.
  ASSERT_EQ(RequireTagsFor("abc[X=1]", "abcdef", &tags), 0);
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].name, "X");
  EXPECT_FALSE(tags[0].has_text);
  EXPECT_EQ(tags[0].number, 1);

  // Quoted and empty values are texts, true becomes the number 1, and $10 becomes 16. A value such
  // as 12px is kept as text, with its leading 12 also stored as the number.
  ASSERT_EQ(RequireTagsFor("other[A=2] Mine[s='a b', t=true, e=, n=$10, w=12px]", "mine", &tags), 0);
  ASSERT_EQ(tags.size(), 5u);
  EXPECT_EQ(tags[0].text, "a b");
  EXPECT_TRUE(tags[0].has_text);
  EXPECT_EQ(tags[1].number, 1);
  EXPECT_FALSE(tags[1].has_text);
  EXPECT_TRUE(tags[2].has_text);
  EXPECT_EQ(tags[2].text, "");
  EXPECT_EQ(tags[3].number, 16);
  EXPECT_FALSE(tags[3].has_text);
  EXPECT_TRUE(tags[4].has_text);
  EXPECT_EQ(tags[4].number, 12);

  // The list still holds five tags from the previous call and must come back empty although no
  // group matches.
  ASSERT_EQ(RequireTagsFor("other[A=2]", "mine", &tags), 0);
  EXPECT_TRUE(tags.empty());
}

// The last row has no group for the plugin p, yet its broken group is still an error: the format
// is checked for other names as well.
TEST(RequireTags, FormatErrors) {
  const char* cases[] = {"[X=1]", "  [X=1]", "a b[X=1]", "p[X]", "p[X='open]", "p[X=1", "p[X=1 ;]",
                         "p[=1]", "bad[X=1 q[Y=2]"};
  for (const char* text : cases) {
    TagList tags;
    EXPECT_EQ(RequireTagsFor(text, "p", &tags), ERR_REQUIRETAGFMT) << text;
  }
}

}  // namespace
}  // namespace ov
