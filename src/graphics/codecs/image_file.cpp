// Picture files on disk. Kept in one place so the codecs reach files only
// through these two functions.
#include <cstdio>

#include "graphics/codecs/image_stream.h"

namespace ov {
namespace {

class StdioImageStream final : public ImageStream {
 public:
  explicit StdioImageStream(std::FILE* f) : f_(f) {}
  ~StdioImageStream() override { std::fclose(f_); }
  size_t Read(void* buffer, size_t count) override { return std::fread(buffer, 1, count, f_); }
  bool Seek(int64_t offset) override { return offset >= 0 && fseeko(f_, offset, SEEK_SET) == 0; }
  int64_t Tell() override { return ftello(f_); }

 private:
  std::FILE* f_;
};

class StdioImageSink final : public ImageSink {
 public:
  explicit StdioImageSink(std::FILE* f) : f_(f) {}
  ~StdioImageSink() override {
    if (f_) std::fclose(f_);
  }
  size_t Write(const void* buffer, size_t count) override { return std::fwrite(buffer, 1, count, f_); }
  bool Seek(int64_t offset) override { return offset >= 0 && fseeko(f_, offset, SEEK_SET) == 0; }
  int64_t Tell() override { return ftello(f_); }
  bool Close() override {
    bool ok = std::fflush(f_) == 0 && !std::ferror(f_);
    ok = std::fclose(f_) == 0 && ok;
    f_ = nullptr;
    return ok;
  }

 private:
  std::FILE* f_;
};

}  // namespace

std::unique_ptr<ImageStream> OpenImageFileForReading(const char* name, const char* adapters) {
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return nullptr;
  return std::make_unique<StdioImageStream>(f);
}

std::unique_ptr<ImageSink> CreateImageFileForWriting(const char* name) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) return nullptr;
  return std::make_unique<StdioImageSink>(f);
}

}  // namespace ov
