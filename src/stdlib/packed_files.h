// Packed files: a whole file compressed with zlib behind an 8-byte header
// (a 4-byte magic and four bytes written as zero). "OVPK" files are made by
// the dos group's CompressFile; packed applets use "OVZ" and a zero byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ov {

struct VMState;

inline constexpr char kPackedFileMagic[4] = {'O', 'V', 'P', 'K'};
inline constexpr char kPackedAppletMagic[4] = {'O', 'V', 'Z', '\0'};
inline constexpr size_t kPackBufferSize = 16384;

// Maps a zlib result to the player's error code (0 stays 0).
int32_t ZlibResultToError(int result);

// Packs `source` into `destination` behind the magic. `packed_size`
// receives the packed file's length. 0 or an ERR_ code.
int32_t PackFile(const char magic[4], const char* source, const char* destination, int64_t* packed_size);

// Unpacks the packed data that starts `offset` bytes into `source`, into the
// file `destination` or, when `memory` is given, into at most `memory_size`
// bytes there (filling it ends the unpacking with success). `unpacked_size`
// is reported for a file destination only; `consumed` is the compressed
// bytes zlib read plus the 8 header bytes. 0 or an ERR_ code.
int32_t UnpackFile(const char magic[4], const char* source, const char* destination, int64_t offset,
                   int64_t* unpacked_size, int64_t* consumed, void* memory, size_t memory_size);

// The commands CompressFile(source, destination) and
// DecompressFile(source, destination), for the dos group's table.
int32_t CompressFileCommand(VMState* L);
int32_t DecompressFileCommand(VMState* L);

}  // namespace ov
