// Test fonts made from real faces: a face renamed through a 'name' table of
// its own, a face with a glyph of many strokes, and collections (".ttc") of
// several faces. The font tests use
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
// The face with the glyph of character `code` replaced by `bars` slanted
// bars across its advance and its capital height: a glyph of many long
// edges, as those of a script of many strokes, slow for a rasterizer at
// large sizes. Empty for data that is no TrueType face with the character.
Bytes HatchGlyph(const Bytes& face, uint32_t code, int bars);
// A ".ttc" collection of the faces, in order.
Bytes MakeCollection(const std::vector<Bytes>& faces);

bool ReadFileBytes(const std::string& path, Bytes* out);
bool WriteFileBytes(const std::string& path, const Bytes& bytes);

}  // namespace ovt
