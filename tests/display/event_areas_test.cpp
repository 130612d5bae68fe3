// The legacy event areas and the input queries of the event group, called
// as a script calls them: the areas each command makes, changes and frees,
// the ALL switches, and which key codes IsKeyDown and WaitKeyDown know.
#include "event_test_support.h"

#include "platform/x11/platform_hooks.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

class Areas : public EventTest {
 protected:
  // Calls a command with number arguments; its error.
  int32_t Run(const char* name, std::initializer_list<double> numbers, const char* text = nullptr) {
    VMSetTop(L, 0);
    for (double n : numbers) VMPushNumber(L, n);
    if (text != nullptr) VMPushString(L, text);
    return Call(name, static_cast<int>(numbers.size()) + (text != nullptr ? 1 : 0));
  }
  // The areas as "kind:id:x1,y1,x2,y2[:key][-]" (- for disabled).
  std::vector<std::string> AreaList() {
    std::vector<std::string> out;
    for (const EventArea* a = LegacyEvents().areas; a != nullptr; a = a->next) {
      std::string s = std::to_string(a->kind) + ":" + std::to_string(a->id) + ":" + std::to_string(a->x1) + "," +
                      std::to_string(a->y1) + "," + std::to_string(a->x2) + "," + std::to_string(a->y2);
      if (a->key_name != nullptr) s += std::string(":") + a->key_name;
      if (!a->enabled) s += "-";
      out.push_back(s);
    }
    return out;
  }
  using List = std::vector<std::string>;
};

TEST_F(Areas, ButtonsAndKeyDownsAreAreasInCreationOrder) {
  ASSERT_EQ(Run("createbutton", {1, 10, 20, 30, 40}), 0);
  ASSERT_EQ(Run("createkeydown", {2}, "space"), 0);
  ASSERT_EQ(Run("createbutton", {1, 0, 0, 5, 5}), 0);
  EXPECT_EQ(AreaList(), (List{"1:1:10,20,30,40", "2:1:10,20,30,40", "5:1:10,20,30,40", "3:2:0,0,0,0:space",
                              "1:1:0,0,5,5", "2:1:0,0,5,5", "5:1:0,0,5,5"}));
  // Changes and removals take the first area of each kind with the id.
  ASSERT_EQ(Run("modifybutton", {1, 7, 7, 8, 8}), 0);
  ASSERT_EQ(Run("modifykeydown", {2}, "F1"), 0);
  EXPECT_EQ(AreaList(), (List{"1:1:7,7,8,8", "2:1:7,7,8,8", "5:1:7,7,8,8", "3:2:0,0,0,0:F1", "1:1:0,0,5,5",
                              "2:1:0,0,5,5", "5:1:0,0,5,5"}));
  ASSERT_EQ(Run("removebutton", {1}), 0);
  ASSERT_EQ(Run("removekeydown", {2}), 0);
  EXPECT_EQ(AreaList(), (List{"1:1:0,0,5,5", "2:1:0,0,5,5", "5:1:0,0,5,5"}));
  // Ids without areas are no error.
  EXPECT_EQ(Run("removebutton", {99}), 0);
  EXPECT_EQ(Run("removekeydown", {99}), 0);
  EXPECT_EQ(Run("modifybutton", {99, 1, 1, 1, 1}), 0);
  ASSERT_EQ(Run("clearevents", {}), 0);
  EXPECT_TRUE(AreaList().empty());
}

TEST_F(Areas, EnablingAndDisablingSetTheSwitchesAndTheFirstArea) {
  Display* d = NewDisplay(1);
  ASSERT_EQ(Run("createbutton", {3, 0, 0, 1, 1}), 0);
  ASSERT_EQ(Run("disableevent", {AREA_ONBUTTONCLICK, 3}), 0);
  EXPECT_EQ(AreaList(), (List{"1:3:0,0,1,1", "2:3:0,0,1,1-", "5:3:0,0,1,1"}));
  ASSERT_EQ(Run("enableevent", {AREA_ONBUTTONCLICK, 3}), 0);
  EXPECT_EQ(AreaList(), (List{"1:3:0,0,1,1", "2:3:0,0,1,1", "5:3:0,0,1,1"}));
  // The ALL kinds 11 to 14 are switches, in the order click, right click,
  // over, key.
  for (int kind = 11; kind <= 14; ++kind) {
    ASSERT_EQ(Run("enableevent", {double(kind), 0}), 0);
    EXPECT_EQ(LegacyEvents().all_switches[kind - 11], 1u) << kind;
    ASSERT_EQ(Run("disableevent", {double(kind), 0}), 0);
    EXPECT_EQ(LegacyEvents().all_switches[kind - 11], 0u) << kind;
  }
  ASSERT_EQ(Run("enableevent", {AREA_CLOSEWINDOW, 0}), 0);
  EXPECT_EQ(d->close_handler_set, 1u);
  ASSERT_EQ(Run("disableevent", {AREA_CLOSEWINDOW, 0}), 0);
  EXPECT_EQ(d->close_handler_set, 0u);
  LegacyEvents().event_code = 17;
  ASSERT_EQ(Run("geteventcode", {}), 0);
  EXPECT_EQ(VMToNumber(L, -1), 17);
}

// "a" and "A" are two key codes; the qualifiers are known to IsKeyDown
// only.
TEST_F(Areas, KeyQueriesByName) {
  Display* d = NewDisplay(1);
  d->state = DISPSTATE_CLOSED;  // the qualifiers then come from the record
  d->key_states[int{'a'}] = 1;
  d->key_states[275] = 1;
  d->reported_qualifiers = QUALIFIER_BASE | QUALIFIER_LEFT_SHIFT;
  struct Case {
    const char* name;
    int32_t result;  // -1: ERR_WRONGUSAGE
  };
  const Case cases[] = {
      {"a", 1},      {"A", 0},      {"ESC", 1},      {"esc", 1},  {"Tab", 0},       {"LSHIFT", 1},
      {"lshift", 1}, {"RSHIFT", 0}, {"LCONTROL", 0}, {"ab", -1},  {"nokey", -1},    {"", -1},
  };
  for (const Case& c : cases) {
    const int32_t status = Run("iskeydown", {}, c.name);
    if (c.result < 0) {
      EXPECT_EQ(status, ERR_WRONGUSAGE) << c.name;
    } else {
      ASSERT_EQ(status, 0) << c.name;
      EXPECT_EQ(VMToNumber(L, -1), c.result) << c.name;
    }
  }
  EXPECT_EQ(Run("waitkeydown", {}, "LSHIFT"), ERR_WRONGUSAGE);
  // ResetKeyStates forgets the keys.
  ASSERT_EQ(Run("resetkeystates", {}), 0);
  ASSERT_EQ(Run("iskeydown", {}, "a"), 0);
  EXPECT_EQ(VMToNumber(L, -1), 0);
}

TEST_F(Areas, MouseQueriesReadTheCurrentDisplay) {
  Display* d = NewDisplay(1);
  d->button_states[MOUSE_RIGHT] = 1;
  const std::pair<const char*, double> cases[] = {{"isleftmouse", 0}, {"isrightmouse", 1}, {"ismidmouse", 0}};
  for (const auto& [name, expected] : cases) {
    ASSERT_EQ(Run(name, {}), 0) << name;
    EXPECT_EQ(VMToNumber(L, -1), expected) << name;
  }
}

TEST_F(Areas, PortsAndMessagesAreRefusedBeforeThePlatformIsAsked) {
  EXPECT_EQ(Run("createport", {}, std::string(128, 'p').c_str()), ERR_WRONGUSAGE);
  EXPECT_EQ(Run("createport", {}, "myport"), ERR_CREATEPORT);
  const std::pair<const char*, int32_t> messages[] = {{"", ERR_WRONGUSAGE}, {"two words", ERR_WRONGUSAGE},
                                                      {"hello", ERR_FINDPORT}};
  for (const auto& [message, error] : messages) {
    VMSetTop(L, 0);
    VMPushString(L, "port");
    VMPushString(L, message);
    VMPushString(L, "argument");
    EXPECT_EQ(Call("sendmessage", 3), error) << '"' << message << '"';
  }
}

}  // namespace
}  // namespace ov::test
