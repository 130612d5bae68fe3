// ovsfnt: makes test fonts from real faces.
//   ovsfnt rename IN OUT FAMILY STYLE   the face renamed
//   ovsfnt collect OUT IN...            a collection of the faces
#include <cstdio>
#include <cstring>

#include "ovsfnt/sfnt_fixtures.h"

int main(int argc, char** argv) {
  using namespace ovt;
  if (argc == 6 && std::strcmp(argv[1], "rename") == 0) {
    Bytes face;
    if (!ReadFileBytes(argv[2], &face)) {
      std::fprintf(stderr, "ovsfnt: cannot read %s\n", argv[2]);
      return 1;
    }
    const Bytes renamed = RenameFace(face, argv[4], argv[5]);
    if (renamed.empty() || !WriteFileBytes(argv[3], renamed)) {
      std::fprintf(stderr, "ovsfnt: cannot make %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (argc >= 4 && std::strcmp(argv[1], "collect") == 0) {
    std::vector<Bytes> faces;
    for (int i = 3; i < argc; ++i) {
      faces.emplace_back();
      if (!ReadFileBytes(argv[i], &faces.back())) {
        std::fprintf(stderr, "ovsfnt: cannot read %s\n", argv[i]);
        return 1;
      }
    }
    const Bytes collection = MakeCollection(faces);
    if (collection.empty() || !WriteFileBytes(argv[2], collection)) {
      std::fprintf(stderr, "ovsfnt: cannot make %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: ovsfnt rename IN OUT FAMILY STYLE | ovsfnt collect OUT IN...\n");
  return 2;
}
