/*
 * Checks the current error text and number, and the registry that hands out codes from 1575
 * upwards for texts added at run time. Text and registrations are copied, so callers may change or
 * free their own strings afterwards. The state is shared by the whole program, and the fixture
 * clears it after each test.
 */
#include "runtime/error_arguments.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/error_codes.h"

namespace ov {
namespace {

class ErrorArgumentsTest : public ::testing::Test {
 protected:
  // Without this, texts left by one test would shift the codes that the registration test expects
  // to start at 1575.
  void TearDown() override {
    FreeRegisteredErrorStrings();
    SetErrorString("");
    SetErrorNumber(0);
  }
};

TEST_F(ErrorArgumentsTest, TextIsCopiedAndCutTo1023Characters) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"picture.png", "picture.png"},
      {"", ""},
      {std::string(1023, 'a'), std::string(1023, 'a')},
      {std::string(1024, 'b'), std::string(1023, 'b')},
      {std::string(2000, 'c'), std::string(1023, 'c')},
  };
  for (auto& k : cases) {
    char* buffer = SetErrorString(k.in.c_str());
    EXPECT_EQ(buffer, GetErrorArgumentText());
    EXPECT_EQ(std::string(GetErrorArgumentText()), k.out);
  }
  SetErrorString("kept");
  SetErrorString(nullptr);
  EXPECT_STREQ(GetErrorArgumentText(), "");
  // Setting the buffer's own tail back into it is safe.
  SetErrorString("0123456789");
  SetErrorString(GetErrorArgumentText() + 4);
  EXPECT_STREQ(GetErrorArgumentText(), "456789");
}

TEST_F(ErrorArgumentsTest, NumberIsKept) {
  for (int32_t n : {0, 42, -7, INT32_MIN, INT32_MAX}) {
    SetErrorNumber(n);
    EXPECT_EQ(GetErrorArgumentNumber(), n);
  }
}

TEST_F(ErrorArgumentsTest, RegisteredTextsTakeConsecutiveCodes) {
  std::string owned = "Plugin failed: %s";
  EXPECT_EQ(RegisterErrorString(owned.c_str()), 1575);
  EXPECT_EQ(RegisterErrorString("second"), 1576);
  EXPECT_EQ(RegisterErrorString(""), 1577);
  owned[0] = 'X';  // the registry holds its own copy
  EXPECT_STREQ(GetRegisteredErrorString(1575), "Plugin failed: %s");
  EXPECT_STREQ(GetRegisteredErrorString(1576), "second");
  EXPECT_STREQ(GetRegisteredErrorString(1577), "");
  // 1578 is the next code not yet given out and 1574 lies just below the first; both give null,
  // not an empty text.
  for (int32_t code : {1578, 1574, 1000, 0, -1}) EXPECT_EQ(GetRegisteredErrorString(code), nullptr) << code;
  FreeRegisteredErrorStrings();
  EXPECT_EQ(GetRegisteredErrorString(1575), nullptr);
  // Freeing also restarts the numbering, so a code kept from before can name a different text.
  EXPECT_EQ(RegisterErrorString("again"), 1575);
}

}  // namespace
}  // namespace ov
