// The name list a drop of "text/uri-list" data becomes.
#include <gtest/gtest.h>

#include <string>

#include "platform/x11/x_drag_drop.h"

namespace ov::test {
namespace {

TEST(DroppedUriList, BecomesNamesEachEndedByAZeroByte) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"file:///tmp/a%20b.txt\r\nfile:///home/c.png\r\n", std::string("/tmp/a b.txt\0/home/c.png\0\0\0", 27)},
      {"file:///x", std::string("/x\0\0", 4)},
      {"http://host/y\nfile:///z%41", std::string("http://host/y\0/zA\0\0", 19)},
      {"file:///bad%zz%4", std::string("/bad%zz%4\0\0", 11)},
      {"", std::string("\0\0", 2)},
  };
  for (const Case& c : cases) {
    std::string out(c.in.size() + 2, '\x7f');
    ConvertUriList(c.in.data(), c.in.size(), out.data());
    EXPECT_EQ(out.substr(0, c.out.size()), c.out) << c.in;
  }
}

}  // namespace
}  // namespace ov::test
