// Precompiled chunks: the function prototype record, the loader and the
// writer of the binary chunk format, and the code check every loaded
// prototype passes.
//
// A chunk is a 21-byte header (escape, "OVB", byte order, eight size bytes,
// a test number) and one function record. Multi-byte fields follow the byte
// order the header names; chunks are always written big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vm/objects.h"
#include "vm/opcodes.h"
#include "vm/vm.h"

namespace ov {

inline constexpr size_t CHUNK_HEADER_SIZE = 21;
inline constexpr uint8_t CHUNK_HEADER[CHUNK_HEADER_SIZE] = {
    0x1B, 'O',  'V',  'B',  0x00, 4,    4,    4,    6,    8,    9,
    9,    8,    0x41, 0x7D, 0xF5, 0xE7, 0x68, 0x93, 0x09, 0xB6};

// Constant type bytes of a function record.
inline constexpr uint8_t CONST_NIL = 0;
inline constexpr uint8_t CONST_NUMBER = 3;
inline constexpr uint8_t CONST_STRING = 4;

// Input of the loader: blocks handed out by a reader callback.
struct ChunkStream {
  size_t left;           // bytes left in the current block
  const char* p;         // read position
  ChunkReaderFn reader;
  void* data;
  const char* name;
};

// Reader state for a chunk held in memory: the first call answers the whole
// block, later calls answer none.
struct ChunkReader {
  const char* data;
  size_t size;
  int done;
};
const char* ChunkMemoryReader(VMState* L, void* data, size_t* size);

// An empty prototype owned by the collector (reachable only once stored
// somewhere the collector sees, for instance in a closure on the stack).
Proto* NewProto(VMState* L);
// Sizes every array of a prototype, filled with nil / zero / none; earlier
// contents are dropped.
void ProtoReserve(VMState* L, Proto* p, int32_t constants, int32_t code, int32_t protos,
                  int32_t lineInfo, int32_t locVars, int32_t upvalueNames);
// Interns a string of the VM (for constants, names and the source).
VMString* VMNewString(VMState* L, const char* s, size_t len);

// Loads a chunk into a prototype tree; raises the loader's ERR_ codes.
Proto* UndumpChunk(VMState* L, ChunkStream* z, void* buffer);
// Writes the header and the function record of `p`; answers 0, or the
// writer's failure (its code when it is an ERR_ code, else ERR_WRITE).
int32_t DumpChunk(VMState* L, const Proto* p, ChunkWriterFn writer, void* data);

// Pushes a script closure over the thread's globals holding `p` (no upvalues).
void VMPushProtoClosure(VMState* L, Proto* p);
// The prototype of the script function at the index, or none.
Proto* VMToProto(VMState* L, int idx);

// Nonzero when the prototype's code can only touch its own registers,
// constants, prototypes and code.
int VMCheckCode(const Proto* p);
// Gives checked code its specialised instructions (see SpecialisedOpCode).
void SpecialiseCode(Proto* p);
// The instruction that last set `reg` before `lastPc` (the final return when
// none); 0 when the code is invalid. reg 255 checks the whole function.
Instruction VMCheckFrameCode(const Proto* p, int lastPc, int reg);

}  // namespace ov
