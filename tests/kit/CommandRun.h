// Runs one of the project's commands as a process, the way a user would, and
// keeps what it wrote.
#pragma once

#include <string>
#include <vector>

namespace kit {

struct CommandRun {
  int exit = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `args` (each quoted for the shell), no input, both
// outputs captured.
CommandRun RunCommand(const std::string& program, const std::vector<std::string>& args);

// `text` split at its line ends, without them.
std::vector<std::string> Lines(const std::string& text);

}  // namespace kit
