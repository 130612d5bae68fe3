// The adapter side of the file layer, against an in-process adapter plugin
// that serves files and directories from memory.
#include <gtest/gtest.h>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../os/os_test_support.h"
#include "os/os_memory.h"
#include "runtime/current_date.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"

namespace ov {
namespace {

// The handle that FakeFOpen allocates and FakeFClose deletes. It holds the key into fake.files,
// not the content, so each read looks the text up again.
struct OpenFile {
  std::string name;
  int64_t position = 0;
};

// What the fake adapter saw and holds.
struct FakeState {
  // Keyed by the name as opened; what the adapter serves for linked files is kept under "chunk:"
  // plus the short name.
  std::map<std::string, std::string> files;
  // An entry that ends in a slash stands for a directory; FakeNextDirEntry strips the slash.
  std::map<std::string, std::vector<std::string>> directories;
  uint32_t open_flags = 0;  // written through tag 1
  std::string last_name;
  int32_t last_mode = 0;
  std::map<uint32_t, uint64_t> last_tags;
  std::string last_applet_path;  // the tag's text lives only during FOpen
  int opens = 0;
  int closes = 0;
  // The count each read asked for, not what it delivered; the seek test takes the largest to check
  // the piece size.
  std::vector<int32_t> read_sizes;
  // Bytes delivered, from which the seek test tells how much an emulated seek had to read.
  int64_t bytes_read = 0;
  int stat_calls = 0;
  // When set, FillStat leaves the date fields as the file layer prepared them.
  bool keep_dates = false;
};
// Global because the adapter functions take no context argument; SetUp replaces it before each
// test.
FakeState fake;

// Tag 0 ends the list and a null list counts as empty. Pointers are kept as plain numbers, so what
// they point to may be gone once the adapter call returns.
std::map<uint32_t, uint64_t> TagsOf(const FileTagItem* tags) {
  std::map<uint32_t, uint64_t> result;
  for (; tags != nullptr && tags->tag != 0; ++tags) result[tags->tag] = tags->value;
  return result;
}

// Records name, mode and tags before looking anything up, so a refused open can still be
// inspected.
void* FakeFOpen(const char* name, int32_t mode, const FileTagItem* tags) {
  fake.last_name = name;
  fake.last_mode = mode;
  fake.last_tags = TagsOf(tags);
  if (fake.last_tags.count(FATAG_APPLET_PATH)) {
    fake.last_applet_path = reinterpret_cast<const char*>(fake.last_tags[FATAG_APPLET_PATH]);
  }
  std::string key = name;
  // A linked file arrives as its short name plus tags. The prefix keeps it apart from ordinary
  // names: "pic.png" with an address tag is looked up as "chunk:pic.png".
  if (fake.last_tags.count(FATAG_APPLET_PATH) || fake.last_tags.count(FATAG_ADDRESS)) key = "chunk:" + key;
  if (!fake.files.count(key)) return nullptr;
  *reinterpret_cast<uint32_t*>(fake.last_tags[FATAG_FLAGS_WORD]) = fake.open_flags;
  // Counts successful opens only. Tests that expect 0 therefore keep a matching entry in
  // fake.files, so that a call to the adapter would show.
  ++fake.opens;
  return new OpenFile{key, 0};
}

int32_t FakeFClose(void* handle) {
  ++fake.closes;
  delete static_cast<OpenFile*>(handle);
  return 1;
}

// The map's operator[] would insert an empty text for an unknown key; FakeFOpen has already
// checked that the key exists.
const std::string& Content(void* handle) { return fake.files[static_cast<OpenFile*>(handle)->name]; }

int32_t FakeFRead(void* handle, void* buffer, int32_t count) {
  auto* file = static_cast<OpenFile*>(handle);
  const std::string& content = Content(handle);
  fake.read_sizes.push_back(count);
  // FakeFSeek accepts positions past the end; the lower bound 0 turns these into an empty read
  // instead of a negative count.
  int64_t left = std::max<int64_t>(0, static_cast<int64_t>(content.size()) - file->position);
  auto got = static_cast<int32_t>(std::min<int64_t>(left, count));
  std::memcpy(buffer, content.data() + file->position, static_cast<size_t>(got));
  file->position += got;
  fake.bytes_read += got;
  return got;
}

// Goes through FakeFRead, so single bytes also move the position and appear in read_sizes and
// bytes_read. The end of the content gives -1.
int32_t FakeFGetC(void* handle) {
  unsigned char byte;
  return FakeFRead(handle, &byte, 1) == 1 ? byte : -1;
}

int32_t FakeFWrite(void*, const void*, int32_t) { return 0; }
int32_t FakeFPutC(void*, int32_t) { return 0; }

// Returns the position before the move, not the new one. It moves even when open_flags says the
// file cannot seek, so only those flags tell the file layer to emulate.
int64_t FakeFSeek(void* handle, int64_t offset, int32_t mode) {
  auto* file = static_cast<OpenFile*>(handle);
  int64_t before = file->position;
  if (mode == SEEK_BEGINNING) file->position = offset;
  if (mode == SEEK_CURRENT) file->position += offset;
  if (mode == SEEK_END) file->position = static_cast<int64_t>(Content(handle).size()) + offset;
  return before;
}

int32_t FakeFFlush(void*) { return 1; }
// True as soon as the position reaches the size; unlike the C library's feof, it needs no failed
// read first.
int32_t FakeFEof(void* handle) {
  return static_cast<OpenFile*>(handle)->position >= static_cast<int64_t>(Content(handle).size());
}

void FillStat(const std::string& name, uint64_t size, uint32_t type, FileAdapterStat* stat) {
  ++fake.stat_calls;
  // Static so that stat->name stays valid after the return. The next call overwrites it, so only
  // the latest name can be read.
  static std::string kept_name;
  kept_name = name;
  stat->type = type;
  stat->size_high = static_cast<uint32_t>(size >> 32);
  stat->size_low = static_cast<uint32_t>(size);
  stat->protection = FILEATTR_READ_USR | FILEATTR_WRITE_USR;
  if (!fake.keep_dates) {
    // Months count from 0, so 11 is December; the test of ExamineFileByName reads back this month
    // and the year 2020.
    const int32_t date[6] = {30, 20, 10, 24, 11, 2020};
    std::memcpy(stat->modification_date, date, sizeof date);
    std::memcpy(stat->access_date, date, sizeof date);
  }
  stat->name = kept_name.c_str();
  stat->comment = "from memory";
}

int32_t FakeFStat(void* handle, int32_t, FileAdapterStat* stat, const FileTagItem*) {
  FillStat(static_cast<OpenFile*>(handle)->name, Content(handle).size(), kStatTypeFile, stat);
  return 1;
}

// Answers for files first, then for directories, which report size 0. A result of 0 says that the
// path is unknown here.
int32_t FakeStat(const char* path, int32_t, FileAdapterStat* stat, const FileTagItem*) {
  if (fake.files.count(path)) {
    FillStat(path, fake.files[path].size(), kStatTypeFile, stat);
    return 1;
  }
  if (fake.directories.count(path)) {
    FillStat(path, 0, kStatTypeDirectory, stat);
    return 1;
  }
  return 0;
}

// Holds a copy of the entry list, so a scan in progress does not notice changes to
// fake.directories.
struct OpenDirectory {
  std::vector<std::string> entries;
  size_t next = 0;
};

void* FakeOpenDir(const char* path, int32_t, const FileTagItem*) {
  if (!fake.directories.count(path)) return nullptr;
  return new OpenDirectory{fake.directories[path], 0};
}

void FakeCloseDir(void* handle) { delete static_cast<OpenDirectory*>(handle); }

int32_t FakeNextDirEntry(void* handle, FileAdapterStat* stat, const FileTagItem*) {
  auto* directory = static_cast<OpenDirectory*>(handle);
  // 0 ends the scan, and further calls keep returning it because the index no longer moves.
  if (directory->next == directory->entries.size()) return 0;
  const std::string& name = directory->entries[directory->next++];
  bool is_directory = name.ends_with("/");
  // The flag doubles as the stat type, which relies on kStatTypeFile being 0 and
  // kStatTypeDirectory being 1. "sub/" is thus reported as the directory "sub".
  FillStat(is_directory ? name.substr(0, name.size() - 1) : name, 3, is_directory, stat);
  return 1;
}

// The empty braces give the fields not set below their defaults, so assigning a new plugin to
// memfs undoes whatever a test changed in it.
FileAdapterPlugin MakePlugin(const char* module_name) {
  FileAdapterPlugin plugin{};
  plugin.module_name = module_name;
  plugin.FOpen = FakeFOpen;
  plugin.FClose = FakeFClose;
  plugin.FRead = FakeFRead;
  plugin.FGetC = FakeFGetC;
  plugin.FWrite = FakeFWrite;
  plugin.FPutC = FakeFPutC;
  plugin.FSeek = FakeFSeek;
  plugin.FFlush = FakeFFlush;
  plugin.FEof = FakeFEof;
  plugin.FStat = FakeFStat;
  plugin.Stat = FakeStat;
  plugin.OpenDir = FakeOpenDir;
  plugin.CloseDir = FakeCloseDir;
  plugin.NextDirEntry = FakeNextDirEntry;
  return plugin;
}

FileAdapterPlugin memfs = MakePlugin("memfs");
// The file list and the directory list hold one node each and share the plugin, so a change to
// memfs takes effect in both.
FileAdapterNode file_list{nullptr, &memfs};
FileAdapterNode dir_list{nullptr, &memfs};

// Loader strings for the test: absent admits all; otherwise an element must
// equal the name.
int Listed(const char* loaders, const char* name) {
  if (loaders == nullptr) return 1;
  // Bars around both text and name make only whole elements match: in "|other|memfs|" the name
  // "memfs" is found but "mem" is not.
  std::string text = std::string("|") + loaders + "|";
  return text.find(std::string("|") + name + "|") != std::string::npos;
}

class AdapterTest : public ::testing::Test {
 protected:
  // Rebuilds both globals, as the tests alter them freely, and then routes the file layer's plugin
  // lookups to the two lists above.
  void SetUp() override {
    fake = FakeState{};
    fake.files["mem:hello.txt"] = "hello adapter";
    fake.directories["mem:/dir"] = {"a.txt", "sub/"};
    memfs = MakePlugin("memfs");
    FileLayerPluginServices services;
    services.default_list = [](uint32_t capability) -> FileAdapterNode* {
      return capability == kCapsFileAdapter ? &file_list : capability == kCapsDirAdapter ? &dir_list : nullptr;
    };
    services.apply_default_loaders = [](const char*, uint32_t) {};
    services.is_loader_allowed = [](const char* loaders, const char* name, int) { return Listed(loaders, name); };
    // Differs from is_loader_allowed for a null string, which admits a name but does not name it.
    // The rule for marked plugins depends on this difference.
    services.is_loader_named_explicitly = [](const char* loaders, const char* name) -> int {
      return loaders != nullptr && Listed(loaders, name);
    };
    SetFileLayerPluginServices(services);
  }
  // The services are shared by the program; left in place, they would make later tests reach
  // memfs.
  void TearDown() override { SetFileLayerPluginServices(DefaultFileLayerPluginServices()); }
};

TEST_F(AdapterTest, ServesFilesWhenAdaptersAreAllowed) {
  FileHandle* file = FileOpen("mem:hello.txt", FILEMODE_READ | FILEMODE_ADAPTERS, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(GetFileAdapterName(file), "memfs");
  EXPECT_EQ(fake.last_mode, 4);
  EXPECT_EQ(fake.last_tags.size(), 1u) << "only the flags word";
  EXPECT_EQ(FileSize64(file), 13);
  char buffer[32] = {};
  EXPECT_EQ(FileRead(file, buffer, sizeof buffer), 13);
  EXPECT_STREQ(buffer, "hello adapter");
  EXPECT_NE(FileEOF(file), 0);
  FileInfo info;
  ASSERT_NE(ExamineFileHandle(file, &info), 0);
  EXPECT_EQ(info.size, 13);
  EXPECT_STREQ(info.comment, "from memory");
  EXPECT_STREQ(info.full_path, "mem:hello.txt");
  EXPECT_EQ(FileClose(file), 1);
  EXPECT_EQ(fake.closes, 1);

  // Open modes as the adapter sees them.
  const struct {
    int mode;
    // Reading combined with writing reaches the adapter as 1, just like writing alone, while plain
    // reading arrives as 4.
    int32_t adapter_mode;
  } modes[] = {{FILEMODE_WRITE, 1}, {FILEMODE_READWRITE, 2}, {FILEMODE_READ | FILEMODE_WRITE, 1}, {FILEMODE_READ, 4}};
  for (const auto& m : modes) {
    file = FileOpen("mem:hello.txt", m.mode | FILEMODE_ADAPTERS | FILEMODE_EMULATE_SEEK, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fake.last_mode, m.adapter_mode);
    // The handle remembers the emulation bit, although the mode passed to the adapter does not
    // contain it.
    EXPECT_EQ(file->mode, m.adapter_mode | FILEMODE_EMULATE_SEEK);
    FileClose(file);
  }
  // Without the adapter bit the adapter is never asked.
  fake.opens = 0;
  EXPECT_EQ(FileOpen("mem:hello.txt", FILEMODE_READ, nullptr), nullptr);
  EXPECT_EQ(fake.opens, 0);
}

// A null loader string admits a plain plugin but not one with default_list_mark set, which serves
// only when the string names it.
TEST_F(AdapterTest, SkipRules) {
  const struct {
    const char* what;
    void (*set)(FileAdapterPlugin*);
    const char* loaders;
    bool served;
  } cases[] = {
      {"plain", [](FileAdapterPlugin*) {}, nullptr, true},
      {"disabled", [](FileAdapterPlugin* p) { p->disabled = 1; }, nullptr, false},
      {"foreign", [](FileAdapterPlugin* p) { p->call_mode = kPluginCallForeign; }, nullptr, false},
      {"refused by the string", [](FileAdapterPlugin*) {}, "other", false},
      {"marked, not named", [](FileAdapterPlugin* p) { p->default_list_mark = 1; }, nullptr, false},
      {"marked and named", [](FileAdapterPlugin* p) { p->default_list_mark = 1; }, "memfs", true},
  };
  for (const auto& c : cases) {
    // Starts each row from an unchanged plugin; otherwise the disabled flag of one row would
    // decide the rows after it.
    memfs = MakePlugin("memfs");
    c.set(&memfs);
    FileHandle* file = FileOpen("mem:hello.txt", FILEMODE_READ | FILEMODE_ADAPTERS, c.loaders);
    EXPECT_EQ(file != nullptr, c.served) << c.what;
    if (file) FileClose(file);
  }
}

TEST_F(AdapterTest, ChunkNamesGoOnlyToChunkCapableAdapters) {
  test::TempDir dir;
  std::string applet = dir / "game.ova";
  test::WriteFile(applet, std::string(1000, 'h') + "FROM-THE-APPLET!!!!!" + "tail");
  // Names a window of 20 bytes at offset 1000 of the applet. The 1000 filler bytes put the
  // 20-character text exactly there, and "tail" shows up if the read runs past the window.
  std::string name = ":::chunk1000:20*pic.png?" + applet;
  // Differs from the applet's text, so what is read shows which side served the name.
  fake.files["chunk:pic.png"] = "FROM-THE-ADAPTER";

  // Without bit 0 the adapter is never offered the name; the inbuilt layer
  // reads the window.
  FileHandle* file = FileOpen(name.c_str(), FILEMODE_READ | FILEMODE_ADAPTERS, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(GetFileAdapterName(file), nullptr);
  EXPECT_EQ(fake.opens, 0);
  char buffer[32] = {};
  EXPECT_EQ(FileRead(file, buffer, sizeof buffer), 20);
  EXPECT_STREQ(buffer, "FROM-THE-APPLET!!!!!");
  FileClose(file);

  // With this flag the same name goes to the adapter, taken apart into the short name and tags for
  // applet path, offset and size.
  memfs.file_adapter_flags = kAdapterOpensChunks;
  file = FileOpen(name.c_str(), FILEMODE_READ | FILEMODE_ADAPTERS, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(GetFileAdapterName(file), "memfs");
  EXPECT_EQ(fake.last_name, "pic.png");
  EXPECT_EQ(fake.last_applet_path, applet);
  EXPECT_EQ(fake.last_tags[FATAG_OFFSET], 1000u);
  EXPECT_EQ(fake.last_tags[FATAG_SIZE], 20u);
  FileClose(file);

  static const char block[] = "in memory";
  // A memory block must be registered before a name can refer to it; after the unregistering
  // below, the same name opens nothing.
  OSRegisterMemoryFile(block, sizeof block);
  char memory_name[128];
  // The block's address follows the question mark in hexadecimal. The size 9 covers "in memory"
  // without its terminator, which sizeof block does count.
  std::snprintf(memory_name, sizeof memory_name, ":::chunkS4:9*pic.png?%lx", reinterpret_cast<unsigned long>(block));
  file = FileOpen(memory_name, FILEMODE_READ | FILEMODE_ADAPTERS, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(fake.last_tags[FATAG_ADDRESS], reinterpret_cast<uint64_t>(block));
  EXPECT_EQ(fake.last_tags[FATAG_SIZE], 9u);
  EXPECT_EQ(fake.last_tags.count(FATAG_APPLET_PATH), 0u);
  FileClose(file);
  OSUnregisterMemoryFile(block);
  // Unregistered memory reaches no adapter either.
  fake.opens = 0;
  EXPECT_EQ(FileOpen(memory_name, FILEMODE_READ | FILEMODE_ADAPTERS, nullptr), nullptr);
  EXPECT_EQ(fake.opens, 0);
}

TEST_F(AdapterTest, SeeksAreEmulatedOnAdaptersThatCannotSeek) {
  std::string content;
  // Neighbouring bytes differ, so a seek that lands one byte off reads the wrong letter.
  for (int i = 0; i < 200000; ++i) content += static_cast<char>('a' + i % 26);
  fake.files["mem:stream"] = content;
  fake.open_flags = kFileStreaming | kFileCannotSeek;
  FileHandle* file = FileOpen("mem:stream", FILEMODE_READ | FILEMODE_ADAPTERS | FILEMODE_EMULATE_SEEK, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(FileCannotSeek(file), 1);
  EXPECT_EQ(GetFileFlags(file), kFileStreaming | kFileCannotSeek);
  char buffer[40];
  ASSERT_EQ(FileRead(file, buffer, 40), 40);

  fake.bytes_read = 0;
  EXPECT_EQ(FileSeek64(file, 100, SEEK_BEGINNING), 40);
  // The file stands at 40, so going forward to 100 means reading and dropping 100 - 40 = 60 bytes.
  EXPECT_EQ(fake.bytes_read, 60);
  EXPECT_EQ(FileReadByte(file), content[100]);

  // Goes back from 101 to 40 before the counter is cleared, so that only the next seek is
  // measured.
  FileSeek64(file, 40, SEEK_BEGINNING);
  fake.bytes_read = 0;
  EXPECT_EQ(FileSeek64(file, 10, SEEK_BEGINNING), 40);
  EXPECT_EQ(fake.bytes_read, 10) << "rewound, then 10 bytes skipped";
  EXPECT_EQ(FileReadByte(file), content[10]);

  // Reading byte 10 left the position at 11, and 11 - 5 = 6 is the byte read next.
  EXPECT_EQ(FileSeek64(file, -5, SEEK_CURRENT), 11);
  EXPECT_EQ(FileReadByte(file), content[6]);
  // Emulation refuses seeks from the end and leaves the position at 7, which the next seek returns
  // as the old position.
  EXPECT_EQ(FileSeek64(file, 0, SEEK_END), -1);

  // Long skips go in bounded pieces.
  fake.read_sizes.clear();
  EXPECT_EQ(FileSeek64(file, 150000, SEEK_BEGINNING), 7);
  EXPECT_EQ(FileReadByte(file), content[150000]);
  // The skip covers 150000 - 7 = 149993 bytes, so pieces of at most 16384 need ten reads or more.
  EXPECT_LE(*std::max_element(fake.read_sizes.begin(), fake.read_sizes.end()), 16384);
  // Skipping past the end is a short read.
  EXPECT_EQ(FileSeek64(file, 300000, SEEK_BEGINNING), -1);
  FileClose(file);

  file = FileOpen("mem:stream", FILEMODE_READ | FILEMODE_ADAPTERS, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(FileSeek64(file, 100, SEEK_BEGINNING), -1) << "no emulation without its mode bit";
  EXPECT_EQ(FileSeek64(file, 0, SEEK_BEGINNING), 0) << "seeks by 0 always reach the adapter";
  FileClose(file);
}

TEST_F(AdapterTest, DirectoryAdapterLocks) {
  LockRecord* lock = LockPath("mem:/dir", LOCK_SHARED_READ | LOCK_ADAPTERS, nullptr);
  ASSERT_NE(lock, nullptr);
  EXPECT_STREQ(GetLockAdapterName(lock), "memfs");
  // Starts at a value other than 0, so the 0 checked below must have been stored by CheckDirLock.
  int scan = 7;
  EXPECT_EQ(CheckDirLock(lock, &scan), 0);
  EXPECT_EQ(scan, 0) << "only inbuilt directories are scanned by the OS";
  FileInfo info;
  ASSERT_EQ(ExamineLock(lock, &info), 0);
  EXPECT_EQ(info.directory, 1);
  EXPECT_EQ(info.size, 0);
  EXPECT_EQ(info.protection, 15u);
  std::vector<std::pair<std::string, int>> entries;
  const char* name;
  int directory;
  while (NextLockedDirEntry(lock, nullptr, &name, &directory, &info)) entries.emplace_back(name, directory);
  // The slash of "sub/" is gone from the name and has become the directory flag 1.
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, int>>{{"a.txt", 0}, {"sub", 1}}));
  char buffer[kPathBufferSize];
  GetLockName(lock, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "mem:/dir");
  UnlockPath(lock);

  // Without the adapter bit the inbuilt layer is asked, which has no such path.
  EXPECT_EQ(LockPath("mem:/dir", LOCK_SHARED_READ, nullptr), nullptr);
}

TEST_F(AdapterTest, FileAdapterLocksAndTheStartDate) {
  // Takes directory opening away, which leaves the file functions of the adapter to provide the
  // lock.
  memfs.OpenDir = nullptr;
  // Needed before the lock is made, as the dates FillStat leaves alone are compared with this
  // record.
  RecordStartupDate();
  fake.keep_dates = true;
  LockRecord* lock = LockPath("mem:hello.txt", LOCK_SHARED_READ | LOCK_ADAPTERS, nullptr);
  ASSERT_NE(lock, nullptr);
  EXPECT_STREQ(GetLockAdapterName(lock), "memfs");
  FileInfo info;
  ASSERT_EQ(ExamineLock(lock, &info), 0);
  EXPECT_EQ(info.directory, 0);
  EXPECT_EQ(info.size, 13);
  EXPECT_EQ(info.protection, FILEATTR_READ_USR | FILEATTR_WRITE_USR);
  DateRecord start = GetStartupDate();
  // A start date that was never recorded fails here instead of matching an equally empty one
  // below.
  ASSERT_GE(start.year, 2024);
  int64_t expected[1];
  ASSERT_EQ(OSDateToTime(&start, expected, 0), 1);
  EXPECT_EQ(info.modification_time, expected[0]) << "dates the adapter left alone are the start-up date";
  int scan = 1;
  // The refusal also stores the path as the error text, which the next check reads.
  EXPECT_EQ(CheckDirLock(lock, &scan), ERR_NOTADIR);
  EXPECT_STREQ(GetErrorArgumentText(), "mem:hello.txt");
  const char* name;
  int directory;
  // Listing a lock on a file ends at once with 0 instead of failing.
  EXPECT_EQ(NextLockedDirEntry(lock, nullptr, &name, &directory, nullptr), 0);
  UnlockPath(lock);
}

TEST_F(AdapterTest, LinkedFileLocksAreMadeUp) {
  fake.stat_calls = 0;
  // The test creates no such applet: the lock is made from the name alone, and the size 20 comes
  // from the text after the colon.
  LockRecord* lock = LockPath(":::chunk1000:20*gfx/pic.png?/apps/game.ova", LOCK_SHARED_READ | LOCK_ADAPTERS, nullptr);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(fake.stat_calls, 0) << "adapters are not asked for linked files";
  EXPECT_EQ(GetLockAdapterName(lock), nullptr);
  FileInfo info;
  ASSERT_EQ(ExamineLock(lock, &info), 0);
  EXPECT_EQ(info.directory, 0);
  EXPECT_EQ(info.size, 20);
  EXPECT_EQ(info.protection, 15u);
  EXPECT_STREQ(info.comment, "");
  DateRecord date{};
  int64_t times[1] = {info.modification_time};
  OSTimeToDate(times, &date, 0);
  EXPECT_EQ(date.day, 4);
  // Months count from 0, so the fixed date is 4 November 2002.
  EXPECT_EQ(date.month, 10);
  EXPECT_EQ(date.year, 2002);
  EXPECT_EQ(date.hours, 0);
  EXPECT_EQ(info.access_time, info.modification_time);
  int scan;
  EXPECT_EQ(CheckDirLock(lock, &scan), ERR_NOTADIR);
  char cwd[kPathBufferSize];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char buffer[kPathBufferSize];
  GetLockName(lock, buffer, sizeof buffer);
  // Only the last part of "gfx/pic.png" is kept and joined to the current directory; the applet's
  // path plays no role.
  EXPECT_EQ(std::string(buffer), std::string(cwd) + "/pic.png");
  UnlockPath(lock);
}

TEST_F(AdapterTest, ExamineFileByName) {
  PathInfo info;
  ASSERT_EQ(ExamineFileByName("mem:hello.txt", &info, 1), 1);
  EXPECT_EQ(info.size, 13);
  EXPECT_STREQ(info.full_path, "mem:hello.txt");
  EXPECT_STREQ(info.comment, "from memory");
  EXPECT_EQ(info.modification_date.year, 2020);
  EXPECT_EQ(info.modification_date.month, 11);
  EXPECT_EQ(ExamineFileByName("mem:hello.txt", &info, 0), 0) << "the inbuilt layer has no such file";

  test::TempDir dir;
  std::string path = dir / "real.txt";
  test::WriteFile(path, "1234567");
  ASSERT_EQ(ExamineFileByName(path.c_str(), &info, 1), 1);
  EXPECT_EQ(info.directory, 0);
  EXPECT_EQ(info.size, 7);
  char resolved[PATH_MAX];
  // The reported path is resolved, so the expected one must be too; a temporary folder behind a
  // symbolic link would not match otherwise.
  ASSERT_NE(realpath(path.c_str(), resolved), nullptr);
  EXPECT_STREQ(info.full_path, resolved);
  // The creation date is expected to repeat the modification date, field for field.
  EXPECT_EQ(std::memcmp(&info.creation_date, &info.modification_date, sizeof(DateRecord)), 0);
  ASSERT_EQ(ExamineFileByName(dir.path().c_str(), &info, 0), 1);
  EXPECT_EQ(info.directory, 1);
  EXPECT_EQ(ExamineFileByName((dir / "missing").c_str(), &info, 1), 0);
}

TEST_F(AdapterTest, WholeFilesThroughAdapters) {
  void* data = nullptr;
  int64_t size = 0;
  ASSERT_EQ(ReadFileToMemory("mem:hello.txt", nullptr, nullptr, &data, &size, 1, 4), 0);
  EXPECT_EQ(std::string(static_cast<char*>(data), size), "hello adapter");
  // The caller owns the returned buffer and releases it with OSFree.
  OSFree(data);
  // The sixth argument lets adapters take part; with 0 only the inbuilt layer is asked, and it has
  // no such file.
  EXPECT_EQ(ReadFileToMemory("mem:hello.txt", nullptr, nullptr, &data, &size, 0, 0), ERR_READFILE);

  test::TempDir dir;
  std::string copy = dir / "copy";
  ASSERT_EQ(CopyFileContents("mem:hello.txt", nullptr, copy.c_str(), nullptr), 0);
  EXPECT_EQ(test::ReadWhole(copy), "hello adapter");

  // An adapter that cannot examine its files still delivers all of them.
  memfs.FStat = nullptr;
  // With FStat null the size cannot be asked for, so the content must be read to its end; 40000
  // bytes make a loop that stops early show.
  std::string big(40000, 'b');
  fake.files["mem:big"] = big;
  ASSERT_EQ(ReadFileToMemory("mem:big", nullptr, nullptr, &data, &size, 1, 0), 0);
  EXPECT_EQ(size, 40000);
  EXPECT_EQ(std::string(static_cast<char*>(data), size), big);
  OSFree(data);
  // Writes to the same target again, so the longer content must replace the 13 bytes from the
  // first copy.
  ASSERT_EQ(CopyFileContents("mem:big", nullptr, copy.c_str(), nullptr), 0);
  EXPECT_EQ(test::ReadWhole(copy), big);
}

}  // namespace
}  // namespace ov
