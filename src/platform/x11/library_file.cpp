#include "platform/x11/library_file.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace ov {

namespace {

#if defined(__x86_64__)
constexpr int kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kHostMachine = EM_AARCH64;
#else
constexpr int kHostMachine = -1;  // never matches: such hosts load the library to know
#endif

// The loader's cache of the system's libraries tells the flags of the
// entries it keeps for 64-bit ELF libraries of this machine.
#if defined(__x86_64__)
constexpr int32_t kCacheEntryKind = 0x0303;
#elif defined(__aarch64__)
constexpr int32_t kCacheEntryKind = 0x0a03;
#else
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

enum class ElfKind { HOST, OTHER_CLASS, NOT_ELF };

ElfKind ClassifyElf(const MappedFile& file) {
  if (!file.Holds(0, sizeof(Elf64_Ehdr)) || std::memcmp(file.data, ELFMAG, SELFMAG) != 0) return ElfKind::NOT_ELF;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.data);
  if (header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_ident[EI_DATA] != ELFDATA2LSB ||
      header->e_machine != kHostMachine)
    return ElfKind::OTHER_CLASS;
  return header->e_type == ET_DYN ? ElfKind::HOST : ElfKind::NOT_ELF;
}

// The defined, visible names of the dynamic symbol table and the names of
// the libraries it needs; false when the file keeps them in a form not
// read here (no section headers).
bool ReadDynamicNames(const MappedFile& file, LibraryFile* out) {
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.data);
  if (header->e_shentsize != sizeof(Elf64_Shdr) || header->e_shnum == 0 ||
      !file.Holds(header->e_shoff, uint64_t{header->e_shnum} * sizeof(Elf64_Shdr)))
    return false;
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data + header->e_shoff);
  // A section's entries and the string table it names.
  auto table_of = [&](const Elf64_Shdr& section, size_t entry_size, const char** names, uint64_t* names_size) -> bool {
    if (section.sh_entsize != entry_size || section.sh_link >= header->e_shnum ||
        !file.Holds(section.sh_offset, section.sh_size))
      return false;
    const Elf64_Shdr& strings = sections[section.sh_link];
    if (!file.Holds(strings.sh_offset, strings.sh_size)) return false;
    *names = reinterpret_cast<const char*>(file.data + strings.sh_offset);
    *names_size = strings.sh_size;
    return true;
  };
  auto text = [](const char* names, uint64_t names_size, uint64_t at) {
    return std::string(names + at, strnlen(names + at, names_size - at));
  };
  bool symbols_read = false;
  for (unsigned s = 0; s < header->e_shnum; ++s) {
    const Elf64_Shdr& section = sections[s];
    const char* names = nullptr;
    uint64_t names_size = 0;
    if (section.sh_type == SHT_DYNSYM) {
      if (!table_of(section, sizeof(Elf64_Sym), &names, &names_size)) return false;
      const auto* table = reinterpret_cast<const Elf64_Sym*>(file.data + section.sh_offset);
      const size_t count = section.sh_size / sizeof(Elf64_Sym);
      out->exported.reserve(count);
      for (size_t i = 0; i < count; ++i) {
        const Elf64_Sym& symbol = table[i];
        const int binding = ELF64_ST_BIND(symbol.st_info);
        const int visibility = ELF64_ST_VISIBILITY(symbol.st_other);
        if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= names_size) continue;
        if (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) continue;
        if (visibility == STV_HIDDEN || visibility == STV_INTERNAL) continue;
        out->exported.insert(text(names, names_size, symbol.st_name));
      }
      symbols_read = true;
    } else if (section.sh_type == SHT_DYNAMIC) {
      if (!table_of(section, sizeof(Elf64_Dyn), &names, &names_size)) return false;
      const auto* entries = reinterpret_cast<const Elf64_Dyn*>(file.data + section.sh_offset);
      const size_t count = section.sh_size / sizeof(Elf64_Dyn);
      for (size_t i = 0; i < count && entries[i].d_tag != DT_NULL; ++i) {
        if (entries[i].d_tag == DT_NEEDED && entries[i].d_un.d_val < names_size)
          out->needed.push_back(text(names, names_size, entries[i].d_un.d_val));
      }
    }
  }
  return symbols_read;
}

// The path the loader's cache gives for the name, or empty.
std::string LookUpCache(const std::string& file_name) {
  static constexpr char kMagic[] = "glibc-ld.so.cache1.1";
  constexpr size_t kMagicLength = sizeof kMagic - 1;
  constexpr size_t kHeaderSize = 48;  // magic, version, counts, flags, extension offset, reserved words
  constexpr size_t kEntrySize = 24;   // flags, key, value, OS version, hardware capabilities
  MappedFile cache;
  if (!cache.Map("/etc/ld.so.cache")) return {};
  // An old-format table may come first; the new one follows it.
  const unsigned char* found = static_cast<const unsigned char*>(memmem(cache.data, cache.size, kMagic, kMagicLength));
  if (found == nullptr) return {};
  const size_t start = static_cast<size_t>(found - cache.data);
  if (!cache.Holds(start, kHeaderSize)) return {};
  uint32_t count = 0;
  std::memcpy(&count, cache.data + start + kMagicLength, sizeof count);
  if (!cache.Holds(start + kHeaderSize, uint64_t{count} * kEntrySize)) return {};
  auto text = [&](uint32_t offset) -> std::string_view {
    const size_t at = start + offset;
    if (at >= cache.size) return {};
    const char* s = reinterpret_cast<const char*>(cache.data + at);
    return {s, strnlen(s, cache.size - at)};
  };
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* entry = cache.data + start + kHeaderSize + size_t{i} * kEntrySize;
    int32_t flags;
    uint32_t key, value;
    std::memcpy(&flags, entry, 4);
    std::memcpy(&key, entry + 4, 4);
    std::memcpy(&value, entry + 8, 4);
    if (flags != kCacheEntryKind || text(key) != file_name) continue;
    return std::string(text(value));
  }
  return {};
}

bool SystemFolder(std::string_view folder) {
  for (std::string_view root : {std::string_view("/lib"), std::string_view("/usr/lib")}) {
    if (folder == root || folder == std::string(root) + "64") return true;
    // The multiarch folder of the system: one more level, named after the
    // machine.
    if (folder.size() > root.size() + 1 && folder.substr(0, root.size() + 1) == std::string(root) + "/" &&
        folder.find('/', root.size() + 1) == std::string_view::npos && folder.find("-linux-") != std::string_view::npos)
      return true;
  }
  return false;
}

// The folders dlopen searches for the main program before its cache (run
// paths, LD_LIBRARY_PATH), and the system folders it ends with, searched
// after the cache.
void SearchFolders(std::vector<std::string>* before_cache, std::vector<std::string>* after_cache) {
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
  before_cache->assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(system));
  after_cache->assign(all.begin() + static_cast<std::ptrdiff_t>(system), all.end());
}

}  // namespace

LibraryFile InspectLibraryFile(const std::string& file_name) {
  LibraryFile result;
  if (kHostMachine < 0 || file_name.find('/') != std::string::npos) return result;
  std::vector<std::string> before_cache, after_cache;
  SearchFolders(&before_cache, &after_cache);
  if (after_cache.empty()) return result;  // the loader's own list is unknown: load to know

  // The first file that is a library of another class is passed over, as
  // the loader does; any other file that is no library ends the search.
  auto take = [&](const std::string& path) -> bool {
    MappedFile file;
    if (!file.Map(path.c_str())) return false;
    switch (ClassifyElf(file)) {
      case ElfKind::OTHER_CLASS:
        return false;
      case ElfKind::NOT_ELF:
        result.state = LibraryFileState::NOT_LOADABLE;
        break;
      case ElfKind::HOST:
        result.state = ReadDynamicNames(file, &result) ? LibraryFileState::FOUND : LibraryFileState::UNKNOWN;
        break;
    }
    result.path = path;
    return true;
  };
  for (const std::string& folder : before_cache)
    if (take(folder + "/" + file_name)) return result;
  const std::string cached = LookUpCache(file_name);
  if (!cached.empty() && take(cached)) return result;
  for (const std::string& folder : after_cache)
    if (take(folder + "/" + file_name)) return result;
  result.state = LibraryFileState::ABSENT;
  return result;
}

bool LibraryFile::Exports(const std::string& name) {
  if (exported.count(name) != 0) return true;
  if (!scope_read) {
    scope_read = true;
    std::unordered_set<std::string> seen(needed.begin(), needed.end());
    std::vector<std::string> queue = needed;
    for (size_t i = 0; i < queue.size(); ++i) {
      LibraryFile file = InspectLibraryFile(queue[i]);
      if (file.state != LibraryFileState::FOUND) continue;
      for (const std::string& next : file.needed)
        if (seen.insert(next).second) queue.push_back(next);
      file.needed.clear();
      scope.push_back(std::move(file));
    }
  }
  for (const LibraryFile& file : scope)
    if (file.exported.count(name) != 0) return true;
  return false;
}

}  // namespace ov
