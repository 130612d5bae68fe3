#include "platform/x11/library_file.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <unordered_set>

namespace ov {

namespace {

#if defined(__x86_64__)
constexpr int kHostMachine = EM_X86_64;
constexpr int32_t kCacheEntryKind = 0x0303;  // the loader cache's flags for 64-bit libraries of this machine
#elif defined(__aarch64__)
constexpr int kHostMachine = EM_AARCH64;
constexpr int32_t kCacheEntryKind = 0x0a03;
#else
constexpr int kHostMachine = -1;  // never matches: such hosts load the library to know
constexpr int32_t kCacheEntryKind = -1;
#endif

struct MappedFile {
  const unsigned char* data = nullptr;
  size_t size = 0;
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (data != nullptr) munmap(const_cast<unsigned char*>(data), size);
  }
  // False when the file cannot be opened or is empty.
  bool Map(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
      void* p = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data = static_cast<const unsigned char*>(p);
        size = static_cast<size_t>(info.st_size);
      }
    }
    close(fd);
    return data != nullptr;
  }
  bool Holds(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
};

// A record of the file, copied out: the offsets the file gives need not
// suit the record's alignment.
template <typename Record>
Record RecordAt(const unsigned char* at) {
  Record record;
  std::memcpy(&record, at, sizeof record);
  return record;
}

bool SystemFolder(std::string_view folder) {
  for (std::string_view root : {std::string_view("/lib"), std::string_view("/usr/lib")}) {
    const std::string r(root);
    if (folder == r || folder == r + "64") return true;
    // The system's multiarch folder: one level more, named after the machine.
    if (folder.size() > r.size() + 1 && folder.substr(0, r.size() + 1) == r + "/" &&
        folder.find('/', r.size() + 1) == std::string_view::npos && folder.find("-linux-") != std::string_view::npos)
      return true;
  }
  return false;
}

}  // namespace

// What dlopen searches, read once for all the libraries of one inspection.
struct LibrarySearch {
  std::vector<std::string> before_cache;  // run paths, LD_LIBRARY_PATH
  std::vector<std::string> after_cache;   // the system folders it ends with
  MappedFile cache;
  size_t cache_start = 0;    // where the cache's table starts
  uint32_t cache_count = 0;  // its entries

  static constexpr char kCacheMagic[] = "glibc-ld.so.cache1.1";
  static constexpr size_t kCacheHeaderSize = 48;  // magic, version, counts, flags, extension offset, reserved
  static constexpr size_t kCacheEntrySize = 24;   // flags, key, value, OS version, hardware capabilities

  LibrarySearch() {
    void* self = dlopen(nullptr, RTLD_LAZY);
    Dl_serinfo size{};
    std::vector<std::string> all;
    if (self != nullptr && dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
      std::unique_ptr<char[]> storage(new char[size.dls_size]);
      auto* info = reinterpret_cast<Dl_serinfo*>(storage.get());
      info->dls_size = size.dls_size;
      info->dls_cnt = size.dls_cnt;
      if (dlinfo(self, RTLD_DI_SERINFO, info) == 0)
        for (unsigned i = 0; i < info->dls_cnt; ++i) all.emplace_back(info->dls_serpath[i].dls_name);
    }
    if (self != nullptr) dlclose(self);
    size_t system = all.size();
    while (system > 0 && SystemFolder(all[system - 1])) --system;
    before_cache.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(system));
    after_cache.assign(all.begin() + static_cast<std::ptrdiff_t>(system), all.end());

    if (!cache.Map("/etc/ld.so.cache")) return;
    // An old-format table may come first; the new one follows it.
    const auto* found =
        static_cast<const unsigned char*>(memmem(cache.data, cache.size, kCacheMagic, sizeof kCacheMagic - 1));
    if (found == nullptr) return;
    const size_t start = static_cast<size_t>(found - cache.data);
    uint32_t count = 0;
    if (!cache.Holds(start, kCacheHeaderSize)) return;
    std::memcpy(&count, cache.data + start + sizeof kCacheMagic - 1, sizeof count);
    if (!cache.Holds(start + kCacheHeaderSize, uint64_t{count} * kCacheEntrySize)) return;
    cache_start = start;
    cache_count = count;
  }

  // Whether the loader's own list is known; without it only loading tells.
  bool Known() const { return !after_cache.empty(); }

  // The path the loader's cache gives for the name, or empty.
  std::string LookUpCache(const std::string& file_name) const {
    // Names are compared in place: the cache holds thousands of entries.
    auto names = [&](uint32_t offset, std::string_view name) {
      const size_t at = cache_start + offset;
      return at < cache.size && cache.size - at > name.size() && cache.data[at + name.size()] == 0 &&
             std::memcmp(cache.data + at, name.data(), name.size()) == 0;
    };
    for (uint32_t i = 0; i < cache_count; ++i) {
      const unsigned char* entry = cache.data + cache_start + kCacheHeaderSize + size_t{i} * kCacheEntrySize;
      int32_t flags;
      uint32_t key, value;
      std::memcpy(&flags, entry, 4);
      std::memcpy(&key, entry + 4, 4);
      std::memcpy(&value, entry + 8, 4);
      if (flags != kCacheEntryKind || !names(key, file_name)) continue;
      const size_t at = cache_start + value;
      if (at >= cache.size) return {};
      const char* path = reinterpret_cast<const char*>(cache.data + at);
      return std::string(path, strnlen(path, cache.size - at));
    }
    return {};
  }
};

// The dynamic symbol table of a mapped library and its hash table, for
// looking names up the way the loader does.
struct ElfImage {
  MappedFile file;
  const unsigned char* symbols = nullptr;  // Elf64_Sym records
  size_t symbol_count = 0;
  const char* names = nullptr;
  uint64_t names_size = 0;
  const uint32_t* gnu_hash = nullptr;  // null: the table is searched in full
  uint64_t gnu_hash_words = 0;
  std::vector<std::string> needed;  // the libraries it names as its needs

  enum class Kind { HOST, OTHER_CLASS, NOT_ELF, UNREADABLE };

  Kind Read() {
    if (!file.Holds(0, sizeof(Elf64_Ehdr)) || std::memcmp(file.data, ELFMAG, SELFMAG) != 0) return Kind::NOT_ELF;
    const auto header = RecordAt<Elf64_Ehdr>(file.data);
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != kHostMachine)
      return Kind::OTHER_CLASS;
    if (header.e_type != ET_DYN) return Kind::NOT_ELF;
    if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
        !file.Holds(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr)))
      return Kind::UNREADABLE;
    auto section_at = [&](unsigned index) {
      return RecordAt<Elf64_Shdr>(file.data + header.e_shoff + size_t{index} * sizeof(Elf64_Shdr));
    };
    // A section's entries and the string table it names.
    auto strings_of = [&](const Elf64_Shdr& section, const char** text, uint64_t* text_size) {
      if (section.sh_link >= header.e_shnum || !file.Holds(section.sh_offset, section.sh_size)) return false;
      const Elf64_Shdr strings = section_at(section.sh_link);
      if (!file.Holds(strings.sh_offset, strings.sh_size)) return false;
      *text = reinterpret_cast<const char*>(file.data + strings.sh_offset);
      *text_size = strings.sh_size;
      return true;
    };
    for (unsigned s = 0; s < header.e_shnum; ++s) {
      const Elf64_Shdr section = section_at(s);
      if (section.sh_type == SHT_DYNSYM) {
        if (section.sh_entsize != sizeof(Elf64_Sym) || !strings_of(section, &names, &names_size))
          return Kind::UNREADABLE;
        symbols = file.data + section.sh_offset;
        symbol_count = section.sh_size / sizeof(Elf64_Sym);
      } else if (section.sh_type == SHT_GNU_HASH && file.Holds(section.sh_offset, section.sh_size) &&
                 section.sh_offset % 4 == 0) {
        gnu_hash = reinterpret_cast<const uint32_t*>(file.data + section.sh_offset);
        gnu_hash_words = section.sh_size / 4;
      } else if (section.sh_type == SHT_DYNAMIC) {
        const char* text = nullptr;
        uint64_t text_size = 0;
        if (section.sh_entsize != sizeof(Elf64_Dyn) || !strings_of(section, &text, &text_size)) return Kind::UNREADABLE;
        for (size_t i = 0; i < section.sh_size / sizeof(Elf64_Dyn); ++i) {
          const auto entry = RecordAt<Elf64_Dyn>(file.data + section.sh_offset + i * sizeof(Elf64_Dyn));
          if (entry.d_tag == DT_NULL) break;
          if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < text_size)
            needed.emplace_back(text + entry.d_un.d_val, strnlen(text + entry.d_un.d_val, text_size - entry.d_un.d_val));
        }
      }
    }
    return symbols != nullptr ? Kind::HOST : Kind::UNREADABLE;
  }

  bool Exported(size_t index, std::string_view name) const {
    const auto symbol = RecordAt<Elf64_Sym>(symbols + index * sizeof(Elf64_Sym));
    if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= names_size) return false;
    const int binding = ELF64_ST_BIND(symbol.st_info);
    const int visibility = ELF64_ST_VISIBILITY(symbol.st_other);
    if (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) return false;
    if (visibility == STV_HIDDEN || visibility == STV_INTERNAL) return false;
    const char* text = names + symbol.st_name;
    return std::string_view(text, strnlen(text, names_size - symbol.st_name)) == name;
  }

  bool Defines(std::string_view name) const {
    // The GNU hash table: buckets of chains of symbols sorted by bucket,
    // each chain word the symbol's hash with its lowest bit marking the end.
    if (gnu_hash != nullptr && gnu_hash_words >= 4) {
      const uint32_t buckets = gnu_hash[0], first = gnu_hash[1], bloom_words = gnu_hash[2];
      const uint64_t bucket_at = 4 + uint64_t{bloom_words} * 2;  // the filter's words are 64-bit
      if (buckets != 0 && bucket_at + buckets <= gnu_hash_words) {
        uint32_t hash = 5381;
        for (unsigned char c : name) hash = hash * 33 + c;
        uint32_t index = gnu_hash[bucket_at + hash % buckets];
        if (index == 0) return false;
        for (; index < symbol_count && index >= first; ++index) {
          const uint64_t chain_at = bucket_at + buckets + (index - first);
          if (chain_at >= gnu_hash_words) return false;
          const uint32_t word = gnu_hash[chain_at];
          if ((word | 1) == (hash | 1) && Exported(index, name)) return true;
          if (word & 1) return false;
        }
        return false;
      }
    }
    for (size_t i = 0; i < symbol_count; ++i)
      if (Exported(i, name)) return true;
    return false;
  }
};

LibraryFile LibraryFile::Inspect(const std::string& file_name, const LibraryFile* sibling) {
  return Inspect(file_name, sibling != nullptr && sibling->search_ != nullptr ? sibling->search_
                                                                              : std::make_shared<LibrarySearch>());
}

LibraryFile LibraryFile::Inspect(const std::string& file_name, const std::shared_ptr<LibrarySearch>& search) {
  LibraryFile result;
  result.search_ = search;
  if (kHostMachine < 0 || file_name.find('/') != std::string::npos || !search->Known()) return result;
  // A library of another class is passed over, as the loader does; any
  // other file that is no library ends the search.
  auto take = [&](const std::string& path) -> bool {
    auto image = std::make_shared<ElfImage>();
    if (!image->file.Map(path.c_str())) return false;
    switch (image->Read()) {
      case ElfImage::Kind::OTHER_CLASS:
        return false;
      case ElfImage::Kind::NOT_ELF:
        result.state = LibraryFileState::NOT_LOADABLE;
        break;
      case ElfImage::Kind::UNREADABLE:
        result.state = LibraryFileState::UNKNOWN;
        break;
      case ElfImage::Kind::HOST:
        result.state = LibraryFileState::FOUND;
        result.queue_ = image->needed;
        result.image_ = std::move(image);
        break;
    }
    result.path = path;
    return true;
  };
  for (const std::string& folder : search->before_cache)
    if (take(folder + "/" + file_name)) return result;
  const std::string cached = search->LookUpCache(file_name);
  if (!cached.empty() && take(cached)) return result;
  for (const std::string& folder : search->after_cache)
    if (take(folder + "/" + file_name)) return result;
  result.state = LibraryFileState::ABSENT;
  return result;
}

const std::vector<std::string>& LibraryFile::Needs() const {
  static const std::vector<std::string> kNone;
  return image_ != nullptr ? image_->needed : kNone;
}

bool LibraryFile::Exports(const std::string& name) {
  if (image_ == nullptr) return false;
  if (image_->Defines(name)) return true;
  for (const LibraryFile& file : scope_)
    if (file.image_->Defines(name)) return true;
  // Further needs are read only as far as a name asks for them.
  std::unordered_set<std::string> seen(queue_.begin(), queue_.end());
  while (next_ < queue_.size()) {
    LibraryFile file = Inspect(queue_[next_++], search_);
    if (file.state != LibraryFileState::FOUND) continue;
    for (const std::string& more : file.image_->needed)
      if (seen.insert(more).second) queue_.push_back(more);
    const bool defines = file.image_->Defines(name);
    scope_.push_back(std::move(file));
    if (defines) return true;
  }
  return false;
}

}  // namespace ov
