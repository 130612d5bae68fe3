/*
 * Checks CRC-32, MD5 and Base64 against their standard vectors. Data fed in pieces must give the
 * same sum as data fed at once. Base64 is also decoded back and tried with padding, white space
 * and broken input.
 */
#include "stdlib/checksums.h"

#include <gtest/gtest.h>

#include "runtime/error_codes.h"

namespace ov {
namespace {

TEST(Checksums, CRC32StandardVectors) {
  EXPECT_EQ(CRC32Of(""), 0u);
  EXPECT_EQ(CRC32Of("123456789"), 0xCBF43926u);
  EXPECT_EQ(CRC32Of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  // Feeding in pieces gives the same result.
  const std::string s = "123456789";
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  // The result of the first call is the start value of the second, so a CRC needs no separate
  // closing step; 0 starts a new one.
  EXPECT_EQ(CRC32Update(CRC32Update(0, {p, 4}), {p + 4, 5}), 0xCBF43926u);
  EXPECT_EQ(CRC32Table()[1], 0x77073096u);
}

TEST(Checksums, MD5StandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, digest] : cases) EXPECT_EQ(MD5Of(input), digest) << input;
}

TEST(Checksums, MD5InPiecesAcrossBlockBoundaries) {
  const std::string s(1000, 'x');
  MD5Context ctx;
  MD5Init(&ctx);
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  // 63 bytes stop one short of MD5's 64-byte block. Of the last 937 bytes, one completes that
  // block, 896 fill 14 more and 40 are left for MD5Final.
  MD5Update(&ctx, p, 63);
  MD5Update(&ctx, p + 63, 0);
  // A zero or negative length must leave the context as it was.
  MD5Update(&ctx, p + 63, -5);
  MD5Update(&ctx, p + 63, 937);
  uint8_t digest[16];
  MD5Final(&ctx, digest);
  EXPECT_EQ(MD5DigestText(digest), MD5Of(s));
}

TEST(Checksums, Base64StandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff", 2), "AP8="},
  };
  for (const auto& [plain, encoded] : cases) {
    std::string out;
    Base64EncodeAppend({reinterpret_cast<const uint8_t*>(plain.data()), plain.size()}, &out);
    EXPECT_EQ(out, encoded);
    std::string back;
    EXPECT_EQ(Base64DecodeAppend(encoded, &back), 0);
    EXPECT_EQ(back, plain);
  }
}

TEST(Checksums, Base64DecodingRules) {
  struct Case {
    std::string text;
    int32_t code;
    std::string bytes;
  };
  // Groups decoded before an error stay in the output: "Zm9vY" yields "foo" and then fails on the
  // lone Y. The 0xFF byte sits inside the first group, so nothing is appended there.
  const Case cases[] = {
      {"Zm9v\nYmFy", 0, "foobar"},
      {"Zm 9v", 0, "foo"},
      {"Zg==Zm9v", 0, "f"},         // text after a padded group is ignored
      {"Zm9vY", ERR_BADBASE64, "foo"},  // ends inside a group
      {"Zm\xff" "9v", ERR_BADBASE64, ""},
      {"Zm9v!", ERR_BADBASE64, "foo"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Base64DecodeAppend(c.text, &out), c.code) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

}  // namespace
}  // namespace ov
