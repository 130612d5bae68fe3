// Test fonts made from real faces: a face renamed through a 'name' table of
// its own, and collections (".ttc") of several faces. The font tests use
// them to set up installed fonts that no machine has.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovt {

using Bytes = std::vector<uint8_t>;

// The face with its 'name' table replaced by one holding only the family
// and style, as Windows English (UTF-16BE) records; empty for data that is
// no sfnt.
Bytes RenameFace(const Bytes& face, const std::string& family, const std::string& style);
// A ".ttc" collection of the faces, in order.
Bytes MakeCollection(const std::vector<Bytes>& faces);

bool ReadFileBytes(const std::string& path, Bytes* out);
bool WriteFileBytes(const std::string& path, const Bytes& bytes);

}  // namespace ovt
