// A packed applet written by the toolchain unpacks, through the player's own
// packed-file reader, to the plain applet it was made from.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "applet/applet_writer.h"
#include "stdlib/packed_files.h"

namespace ov {
namespace {

TEST(PackedApplet, ThePlayersReaderUnpacksIt) {
  Applet a;
  a.title = "Packed";
  a.labels = {{"here", 3}};
  a.script.assign(40000, 0x5A);  // more than two of the reader's blocks
  std::string error;
  auto plain = BuildApplet(a, &error);
  ASSERT_TRUE(plain) << error;
  auto packed = PackApplet(*plain, &error);
  ASSERT_TRUE(packed) << error;

  const std::string path = ::testing::TempDir() + "/packed_applet_test.ovz";
  ASSERT_TRUE(WriteBytesToFile(*packed, path, false, &error)) << error;
  std::vector<uint8_t> unpacked(plain->size());
  int64_t consumed = 0;
  EXPECT_EQ(UnpackFile(kPackedAppletMagic, path.c_str(), nullptr, 0, nullptr, &consumed,
                       unpacked.data(), unpacked.size()),
            0);
  EXPECT_EQ(unpacked, *plain);
  EXPECT_EQ(consumed, static_cast<int64_t>(packed->size()));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace ov
