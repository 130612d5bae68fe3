// The environment and starting programs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ov {

// A new copy of the value (OSFree), or null when unset or memory is short.
char* OSGetEnv(const char* name);
// 0 or ERR_SETENV; an existing value is overwritten.
int32_t OSSetEnv(const char* name, const char* value);
// 0 or ERR_UNSETENV.
int32_t OSUnsetEnv(const char* name);

// Starts a program. A name whose file part holds a "." and that does not end
// in ".exe" is a document and is opened with "xdg-open". Without
// `do_not_wait` the command line "program arguments" is run by the shell and
// waited for (running that line is what the caller asks for); a document is
// handed to "xdg-open" directly. With it, the arguments are split into a
// vector ("..." quotes a token, ">file" or "> file" names the file for
// standard output and error) and the program is started directly, without a
// shell and without waiting. 0, ERR_MEM or ERR_WRONGUSAGE (unbalanced quotes,
// more than 127 arguments, or a ">" with no file).
int32_t OSExecute(const char* program, const char* arguments, int do_not_wait);

// Splits an argument text as OSExecute does; ERR_WRONGUSAGE or 0.
int32_t OSSplitArguments(const char* text, std::vector<std::string>* arguments, std::string* output_file);

// Starts argv[0] (searched along PATH) with `argv`, without a shell. Standard
// output and error go to `output_file` when it is not empty (created or
// emptied, permission bits 0644). A child that cannot run the program exits
// with status 127. With `wait` the exit status goes to *status. The process
// id, or -1 when no process could be created.
pid_t OSSpawnProgram(const std::vector<std::string>& argv, const std::string& output_file, bool wait,
                     int* status);

}  // namespace ov
