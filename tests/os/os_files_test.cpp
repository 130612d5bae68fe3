/*
 * Exercises file handles, directory locks, protection bits and path calls against real files in
 * temporary directories. The handle tests open three kinds of source through OSOpenFile: plain
 * paths, windows into a larger file and registered memory blocks, then check that reading, seeking
 * and examining stay within the source's bounds. Expected values often depend on the position left
 * by the line before, so the order of calls within a test matters. The program path, registered
 * blocks, timers and working directory are process-wide, and the tests that register, start or
 * change directory undo it at their end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "os/os_files.h"
#include "os/os_memory.h"
#include "os/os_timers.h"
#include "os_test_support.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

using test::ReadWhole;
using test::WriteFile;

// An applet-like file: 100 bytes of header, then the 10 bytes of a linked
// file, then more data that must never show through the window.
std::string MakeApplet(const test::TempDir& dir) {
  std::string path = dir / "game.ova";
  std::string content = "OVA";
  // Padding to exactly 100 bytes, "OVA" included, puts the digits at offsets 100 to 109, the range
  // that the name chunk100:10 selects.
  content.resize(100, 'h');
  content += "0123456789";
  content += std::string(50, 't');
  WriteFile(path, content);
  return path;
}

TEST(OSOpenFile, WindowIntoAnAppletFile) {
  test::TempDir dir;
  // The name carries offset 100, length 10, the linked file's own name after the * and the
  // containing file after the ?.
  std::string chunk = ":::chunk100:10*data/x.bin?" + MakeApplet(dir);
  OSFileHandle* file = OSOpenFile(chunk.c_str(), OSOPEN_MEASURE);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->size, 10);
  EXPECT_STREQ(file->full_path, chunk.c_str());
  char buffer[32] = {};
  // Origin 1 counts from the start, 0 from the current position and 2 from the end. The result is
  // the position before the move, here 0.
  EXPECT_EQ(OSSeek(file, 5, 1), 0);
  // Twenty bytes are asked for, but from position 5 only five remain in the window.
  EXPECT_EQ(OSRead(file, buffer, 20), 5);
  EXPECT_EQ(std::string(buffer, 5), "56789");
  // A target of 50 is cut to the window's end at 10; the returned 10 is the old position, reached
  // by the read above.
  EXPECT_EQ(OSSeek(file, 50, 1), 10);
  EXPECT_EQ(file->position, 10);
  EXPECT_EQ(OSGetC(file), -1);
  EXPECT_EQ(file->position, 10);
  EXPECT_EQ(OSFileEOF(file), 1);
  // Seeks before the window stop at its start.
  OSSeek(file, -500, 0);
  EXPECT_EQ(file->position, 0);
  EXPECT_EQ(OSGetC(file), '0');
  // Three back from the end of ten is position 7. The result is 1 because one character was read
  // since the rewind.
  EXPECT_EQ(OSSeek(file, -3, 2), 1);
  EXPECT_EQ(OSGetC(file), '7');
  FileInfo info;
  ASSERT_EQ(OSExamineFileHandle(file, &info), 1);
  EXPECT_EQ(info.size, 10) << "the window's size, not the applet's";
  EXPECT_STREQ(info.full_path, chunk.c_str());
  // Writing into a linked file is refused.
  EXPECT_EQ(OSWrite(file, "x", 1), 0);
  EXPECT_EQ(OSPutC(file, 'x'), 0);
  EXPECT_EQ(OSClose(file), 1);
}

TEST(OSOpenFile, LinkedFilesRefuseWriteModesAndKeepTheApplet) {
  test::TempDir dir;
  std::string applet = MakeApplet(dir);
  std::string before = ReadWhole(applet);
  // Every one of these flag values must be refused, whether or not it also contains a reading bit.
  for (int flags : {2, 4, 3, 5}) {
    EXPECT_EQ(OSOpenFile((":::chunk100:10*x?" + applet).c_str(), flags), nullptr) << flags;
  }
  // Comparing the whole file catches an open that fails only after it has truncated or changed the
  // applet.
  EXPECT_EQ(ReadWhole(applet), before);
  EXPECT_EQ(OSOpenFile(":::chunk100:10*x?", 0), nullptr);
  EXPECT_EQ(OSOpenFile((":::chunk100:10*x?" + (dir / "missing.ova")).c_str(), 0), nullptr);
}

TEST(OSOpenFile, MemoryBlocksOnlyWhenRegistered) {
  static const char block[] = "hello world";
  char name[128];
  // For memory the part after the ? is an address in hexadecimal; block + 6 points at "world".
  std::snprintf(name, sizeof name, ":::chunkS3:5*t.txt?%lx", reinterpret_cast<unsigned long>(block + 6));
  EXPECT_EQ(OSOpenFile(name, OSOPEN_MEASURE), nullptr) << "not registered";
  // The registered size is 12, terminating zero included, so five bytes from offset 6 end at 11
  // and fit.
  OSRegisterMemoryFile(block, sizeof block);
  OSFileHandle* file = OSOpenFile(name, OSOPEN_MEASURE);
  ASSERT_NE(file, nullptr);
  char buffer[16] = {};
  EXPECT_EQ(OSRead(file, buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "world");
  EXPECT_EQ(OSGetC(file), -1);
  FileInfo info;
  EXPECT_EQ(OSExamineFileHandle(file, &info), 1);
  EXPECT_EQ(info.size, 5);
  OSClose(file);
  // A window reaching past the registered block is refused.
  std::snprintf(name, sizeof name, ":::chunkS3:50*t.txt?%lx", reinterpret_cast<unsigned long>(block + 6));
  EXPECT_EQ(OSOpenFile(name, 0), nullptr);
  OSUnregisterMemoryFile(block);
  // Uses the start of the block, an address that was inside the registered range until the line
  // above.
  std::snprintf(name, sizeof name, ":::chunkS3:5*t.txt?%lx", reinterpret_cast<unsigned long>(block));
  EXPECT_EQ(OSOpenFile(name, 0), nullptr);
  EXPECT_EQ(OSOpenFile(":::chunkS1:4*x?0", 0), nullptr);
}

TEST(OSOpenFile, PlainFilesReadWriteAndSwitchDirection) {
  test::TempDir dir;
  std::string path = dir / "a.txt";
  OSFileHandle* file = OSOpenFile(path.c_str(), OSOPEN_READWRITE | OSOPEN_MEASURE);
  ASSERT_NE(file, nullptr) << "created when missing";
  EXPECT_EQ(file->size, 0);
  EXPECT_EQ(OSWrite(file, "abcdef", 6), 6);
  // Moves to position 2 and returns 6, the position after the write.
  EXPECT_EQ(OSSeek(file, 2, 1), 6);
  EXPECT_EQ(OSGetC(file), 'c');
  // Writing right after reading needs no seek by the caller.
  EXPECT_EQ(OSPutC(file, 'X'), 1);
  EXPECT_EQ(OSGetC(file), 'e');
  EXPECT_EQ(OSClose(file), 1);
  EXPECT_EQ(ReadWhole(path), "abcXef");

  // Opening for writing alone empties the file, so nothing of "abcXef" remains behind "zz".
  file = OSOpenFile(path.c_str(), OSOPEN_WRITE);
  ASSERT_NE(file, nullptr);
  // Without OSOPEN_MEASURE the size isn't determined and stays -1.
  EXPECT_EQ(file->size, -1);
  EXPECT_EQ(OSFileEOF(file), 1) << "files opened for writing always report the end";
  OSWrite(file, "zz", 2);
  OSClose(file);
  EXPECT_EQ(ReadWhole(path), "zz");

  // The handle stores the resolved path, which can differ from the temporary directory's name if a
  // symbolic link is involved.
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(path.c_str(), resolved), nullptr);
  file = OSOpenFile((dir.path() + "\\a.txt").c_str(), OSOPEN_MEASURE);
  ASSERT_NE(file, nullptr) << "backslashes are separators";
  EXPECT_STREQ(file->full_path, resolved);
  EXPECT_EQ(OSFileEOF(file), 0);
  EXPECT_EQ(OSSeek(file, 0, 2), 0);
  // The end is reported from the position alone; no failed read has to come first, as it would
  // with feof.
  EXPECT_EQ(OSFileEOF(file), 1);
  OSClose(file);

  EXPECT_EQ(OSOpenFile((dir / "missing").c_str(), 0), nullptr);
  EXPECT_EQ(OSOpenFile(dir.path().c_str(), 0), nullptr) << "a directory is no file";
}

TEST(OSOpenFile, ProgramDirectoryNames) {
  test::TempDir dir;
  ASSERT_EQ(mkdir((dir / "data").c_str(), 0755), 0);
  WriteFile(dir / "data/x.png", "png!");
  // The player file itself is never created. PROGDIR: needs only the directory part of this path.
  SetProgramPath((dir / "player").c_str());
  OSFileHandle* file = OSOpenFile("PROGDIR:data/x.png", OSOPEN_MEASURE);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->size, 4);
  OSClose(file);
  char buffer[kPathBufferSize];
  EXPECT_EQ(std::string(GetProgramPath(buffer)), dir / "player");
}

TEST(OSOpenFile, SizesBeyondTwoGigabytesStayPositive) {
  test::TempDir dir;
  std::string path = dir / "big.bin";
  {
    // truncate() works only on an existing file, so an empty one is created first.
    std::ofstream out(path, std::ios::binary);
  }
  // 3221225477 bytes, above the 2147483647 a signed 32-bit number can hold; stored in one, the
  // size would turn negative.
  const int64_t size = 3LL * 1024 * 1024 * 1024 + 5;
  ASSERT_EQ(truncate(path.c_str(), size), 0);  // sparse: no real disk space
  OSFileHandle* file = OSOpenFile(path.c_str(), OSOPEN_MEASURE);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->size, size);
  EXPECT_EQ(OSSeek(file, size - 1, 1), 0);
  EXPECT_EQ(file->position, size - 1);
  // Holes in a sparse file read as zero bytes, so 0 is real data here and differs from the -1 of
  // the end.
  EXPECT_EQ(OSGetC(file), 0);
  FileInfo info;
  ASSERT_EQ(OSExamineFileHandle(file, &info), 1);
  EXPECT_EQ(info.size, size);
  OSClose(file);
}

TEST(OSOpenFile, TimerSignalsDoNotBreakReads) {
  ASSERT_EQ(OSInitTimers(), 0);
  ASSERT_EQ(OSTimerControl(TIMEROP_ADD_INTERVAL, ObjectID{77, nullptr}, 1), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A slow writer keeps the reader blocked while signals arrive.
  pid_t writer = fork();
  if (writer == 0) {
    usleep(300000);
    ssize_t ignored = write(fds[1], "late", 4);
    (void)ignored;
    // _exit skips the exit handlers and stream flushing that the child inherited from the test
    // process.
    _exit(0);
  }
  // Only the child should hold the write end; with a copy open here the pipe would never report
  // its end.
  close(fds[1]);
  char path[64];
  std::snprintf(path, sizeof path, "/dev/fd/%d", fds[0]);
  OSFileHandle* file = OSOpenFile(path, 0);
  ASSERT_NE(file, nullptr);
  char buffer[8] = {};
  // A signal can interrupt a blocked read, so all four bytes arrive only if the read is carried on
  // afterwards.
  EXPECT_EQ(OSRead(file, buffer, 4), 4);
  EXPECT_STREQ(buffer, "late");
  OSClose(file);
  close(fds[0]);
  waitpid(writer, nullptr, 0);
  // Stops the interval timer, whose signals would otherwise go on into the tests that follow.
  OSFreeTimers();
}

TEST(OSLockPath, ScansDirectoriesAndExaminesFiles) {
  test::TempDir dir;
  WriteFile(dir / "one.txt", "12345");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  // The link's target doesn't exist, so the entry can't be examined and the scan has to leave it
  // out.
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  OSLock* lock = OSLockPath(dir.path().c_str(), 1);
  ASSERT_NE(lock, nullptr);
  int scan = 0;
  EXPECT_EQ(OSCheckDirLock(lock, &scan), 0);
  EXPECT_EQ(scan, 1);
  std::set<std::string> names;
  const char* name;
  int directory;
  FileInfo info;
  while (OSNextDirEntry(lock, nullptr, &name, &directory, &info)) {
    // Inserting makes a copy, so the set doesn't depend on how long the scan keeps the name.
    names.insert(name);
    if (std::string(name) == "one.txt") {
      EXPECT_EQ(directory, 0);
      EXPECT_EQ(info.size, 5);
      // The entry's full path is built on the lock's resolved path, not on the text the lock was
      // asked for.
      EXPECT_EQ(std::string(info.full_path), std::string(lock->resolved_path) + "/one.txt");
    }
    if (std::string(name) == "sub") {
      EXPECT_EQ(directory, 1);
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"one.txt", "sub"})) << "no . or .., no unreadable entry";
  OSEndDirScan(lock);
  OSUnlockPath(lock);

  lock = OSLockPath((dir / "one.txt").c_str(), 1);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(OSCheckDirLock(lock, &scan), ERR_NOTADIR);
  ASSERT_EQ(OSExamineLock(lock, &info), 0);
  EXPECT_EQ(info.directory, 0);
  EXPECT_EQ(info.size, 5);
  char buffer[kPathBufferSize];
  OSGetLockName(lock, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), lock->resolved_path);
  OSUnlockPath(lock);

  EXPECT_EQ(OSLockPath((dir / "missing").c_str(), 1), nullptr);
  EXPECT_EQ(OSLockPath(dir.path().c_str(), 2), nullptr);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  lock = OSLockPath("", 1);
  ASSERT_NE(lock, nullptr) << "the empty path is the current directory";
  EXPECT_EQ(lock->resolved_path, cwd);
  OSUnlockPath(lock);
}

TEST(OSProtection, BitsMapBothWays) {
  EXPECT_EQ(OSProtectionToMode(FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_READ_GRP | FILEATTR_READ_OTH), 0644u);
  // FILEATTR_NORMAL stands for 0644 as a whole and overrides bits given with it, so the execute
  // bit is dropped.
  EXPECT_EQ(OSProtectionToMode(FILEATTR_NORMAL | FILEATTR_EXECUTE_OTH), 0644u);
  // The delete bit has no counterpart in a Unix mode.
  EXPECT_EQ(OSProtectionToMode(FILEATTR_DELETE_USR), 0u);
  EXPECT_EQ(OSModeToProtection(0751), FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_EXECUTE_USR |
                                          FILEATTR_READ_GRP | FILEATTR_EXECUTE_GRP | FILEATTR_EXECUTE_OTH);
  // The modes include 0 and 0055, so having no rights at all, or none for the owner, must survive
  // the round trip too.
  for (uint32_t mode : {0u, 0777u, 0644u, 0700u, 0055u}) EXPECT_EQ(OSProtectionToMode(OSModeToProtection(mode)), mode);

  test::TempDir dir;
  std::string path = dir / "p";
  WriteFile(path, "");
  ASSERT_EQ(OSSetProtection(path.c_str(), FILEATTR_READ_USR | FILEATTR_EXECUTE_USR), 1);
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0500u);
  EXPECT_EQ(OSSetProtection((dir / "missing").c_str(), FILEATTR_NORMAL), 0);
}

TEST(OSPaths, DirectoriesRenamesDatesAndStubs) {
  test::TempDir dir;
  EXPECT_EQ(OSMakeDir((dir / "new").c_str()), 0);
  struct stat status {};
  ASSERT_EQ(stat((dir / "new").c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(OSMakeDir((dir / "new").c_str()), ERR_CREATEDIR);
  // Missing parent directories aren't created on the way.
  EXPECT_EQ(OSMakeDir((dir / "a/b/c").c_str()), ERR_CREATEDIR);

  WriteFile(dir / "f", "x");
  EXPECT_EQ(OSRename((dir.path() + "\\f").c_str(), (dir / "g").c_str()), 1);
  // The rename above already moved f away, so there is no source left.
  EXPECT_EQ(OSRename((dir / "f").c_str(), (dir / "h").c_str()), 0);
  // The first value is the access time, the second the modification time.
  const int64_t times[2] = {1000000000, 1234567890};
  EXPECT_EQ(OSSetFileDate((dir / "g").c_str(), times), 1);
  ASSERT_EQ(stat((dir / "g").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, 1234567890);
  EXPECT_EQ(status.st_atime, 1000000000);
  EXPECT_EQ(OSDeleteFile((dir / "g").c_str()), 1);
  EXPECT_EQ(OSDeleteFile((dir / "g").c_str()), 0);
  EXPECT_EQ(OSDeleteFile((dir / "new").c_str()), 1) << "empty directories go too";

  char buffer[kPathBufferSize];
  EXPECT_EQ(OSSetComment("x", "y"), 0);
  EXPECT_EQ(OSGetVolumeName("x", buffer), 0);
  EXPECT_STREQ(buffer, "unimplemented");
  int64_t free_bytes = 1, total = 1;
  EXPECT_EQ(OSGetDiskSpace("/", &free_bytes, &total), 0);
  EXPECT_GT(total, 0);
  EXPECT_GE(free_bytes, 0);
  EXPECT_LE(free_bytes, total);
  EXPECT_EQ(OSGetDiskSpace((dir / "no such folder").c_str(), &free_bytes, &total), ERR_STAT);
}

TEST(OSPaths, FullPathsAndChangingDirectory) {
  test::TempDir dir;
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(dir.path().c_str(), resolved), nullptr);
  char buffer[kPathBufferSize];
  // Returns the former directory as a block for the caller to free; it is kept to find the way
  // back at the end.
  char* previous = OSChangeDir(dir.path().c_str());
  ASSERT_NE(previous, nullptr);
  // The file doesn't exist, so the result is the current directory joined with the name instead of
  // a lookup on disk.
  OSFullPath("missing/file.txt", buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), std::string(resolved) + "/missing/file.txt");
  OSFullPath("/no/such/place", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "/no/such/place");
  OSFullPath(".", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, resolved);
  char small[8];
  EXPECT_EQ(OSFullPath("missing/file.txt", small, sizeof small), 0) << "never a cut path";
  EXPECT_STREQ(small, "");

  // A failed change is reported and leaves the current directory alone.
  EXPECT_EQ(OSChangeDir((dir / "missing").c_str()), nullptr);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_STREQ(cwd, resolved);

  // Returning before the TempDir is destroyed keeps the process out of a deleted directory.
  char* back = OSChangeDir(previous);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back, resolved);
  OSFree(back);
  OSFree(previous);
}

}  // namespace
}  // namespace ov
