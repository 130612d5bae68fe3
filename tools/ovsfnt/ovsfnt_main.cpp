// ovsfnt: makes test fonts from real faces.
//   ovsfnt rename IN OUT FAMILY STYLE   the face renamed
//   ovsfnt hatch IN OUT CHAR BARS       the glyph of CHAR made of BARS bars
//   ovsfnt collect OUT IN...            a collection of the faces
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ovsfnt/sfnt_fixtures.h"

namespace {

using ovt::Bytes;

// Writes what `make` makes of the faces read from `in` into `out`.
template <typename Make>
int Write(const char* out, const std::vector<const char*>& in, Make make) {
  std::vector<Bytes> faces(in.size());
  for (size_t i = 0; i < in.size(); ++i)
    if (!ovt::ReadFileBytes(in[i], &faces[i])) {
      std::fprintf(stderr, "ovsfnt: cannot read %s\n", in[i]);
      return 1;
    }
  const Bytes made = make(faces);
  if (made.empty() || !ovt::WriteFileBytes(out, made)) {
    std::fprintf(stderr, "ovsfnt: cannot make %s\n", out);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "rename") == 0)
    return Write(argv[3], {argv[2]}, [&](const std::vector<Bytes>& f) { return ovt::RenameFace(f[0], argv[4], argv[5]); });
  if (argc == 6 && std::strcmp(argv[1], "hatch") == 0 && std::strlen(argv[4]) == 1)
    return Write(argv[3], {argv[2]}, [&](const std::vector<Bytes>& f) {
      return ovt::HatchGlyph(f[0], static_cast<uint8_t>(argv[4][0]), std::atoi(argv[5]));
    });
  if (argc >= 4 && std::strcmp(argv[1], "collect") == 0)
    return Write(argv[2], {argv + 3, argv + argc}, ovt::MakeCollection);
  std::fprintf(stderr,
               "usage: ovsfnt rename IN OUT FAMILY STYLE | ovsfnt hatch IN OUT CHAR BARS | ovsfnt collect OUT IN...\n");
  return 2;
}
