// Speed of the file layer's whole-file reads, copies and byte-wise reads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/os_memory.h"
#include "runtime/file_layer.h"

namespace ov {
namespace {

// A scratch file of `size` bytes, removed at exit of the benchmark.
class ScratchFile {
 public:
  // Makes a fresh directory and fills data.bin in it. The stream closes when the constructor
  // returns, so the data is written out before a benchmark opens the file.
  explicit ScratchFile(size_t size) {
    std::string pattern = (std::filesystem::temp_directory_path() / "ovbench.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable string.
    dir_ = mkdtemp(pattern.data());
    path_ = dir_ + "/data.bin";
    std::ofstream out(path_, std::ios::binary);
    std::string block(1 << 16, 'x');
    // Only whole 64 KiB blocks are written, so other sizes are rounded up: 100,000 would give
    // 131,072 bytes. The benchmarks count state.range(0) bytes, so their sizes should be multiples
    // of 64 KiB.
    for (size_t written = 0; written < size; written += block.size()) out.write(block.data(), block.size());
  }
  // Removes the whole directory, and with it any sibling such as copy.bin.
  ~ScratchFile() { std::filesystem::remove_all(dir_); }
  const std::string& path() const { return path_; }
  std::string sibling(const char* name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
  std::string path_;
};

void BM_ReadFileToMemory(benchmark::State& state) {
  ScratchFile file(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    void* data = nullptr;
    int64_t size = 0;
    if (ReadFileToMemory(file.path().c_str(), nullptr, nullptr, &data, &size, 1, 0) != 0) state.SkipWithError("read");
    // The read hands over a buffer of its own each time, which the caller must free.
    OSFree(data);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadFileToMemory)->Arg(1 << 22);

void BM_ReadFileToMemoryUnsized(benchmark::State& state) {
  ScratchFile file(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // Opened for update, the file has no size and is read in growing pieces.
    FileHandle* handle = FileOpen(file.path().c_str(), FILEMODE_READWRITE, nullptr);
    void* data = nullptr;
    int64_t size = 0;
    if (ReadFileToMemory(nullptr, nullptr, handle, &data, &size, 0, 0) != 0) state.SkipWithError("read");
    OSFree(data);
    // The handle was opened here and is closed here. Opening and closing are part of the measured
    // time.
    FileClose(handle);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadFileToMemoryUnsized)->Arg(1 << 22);

// The first iteration creates copy.bin; later ones copy over it.
void BM_CopyFileContents(benchmark::State& state) {
  ScratchFile file(static_cast<size_t>(state.range(0)));
  std::string copy = file.sibling("copy.bin");
  for (auto _ : state) {
    if (CopyFileContents(file.path().c_str(), nullptr, copy.c_str(), nullptr) != 0) state.SkipWithError("copy");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyFileContents)->Arg(1 << 22);

void BM_FileReadByte(benchmark::State& state) {
  ScratchFile file(static_cast<size_t>(state.range(0)));
  FileHandle* handle = FileOpen(file.path().c_str(), FILEMODE_READ, nullptr);
  for (auto _ : state) {
    // One handle serves the whole run, so each pass must go back to the start.
    FileSeek64(handle, 0, SEEK_BEGINNING);
    int64_t sum = 0;
    for (int64_t i = 0; i < state.range(0); ++i) sum += FileReadByte(handle);
    // Keeps the sum in use, so the loop of reads is not removed.
    benchmark::DoNotOptimize(sum);
  }
  FileClose(handle);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// 1 MiB is 16 blocks, so each iteration makes 1,048,576 calls and stays within the file.
BENCHMARK(BM_FileReadByte)->Arg(1 << 20);

}  // namespace
}  // namespace ov
