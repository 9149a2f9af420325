/*
 * Runs a program through the shell with its outputs sent to files in a temporary folder, and reads
 * them back before that folder goes out of scope.
 */
#include "kit/CommandRun.h"

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "kit/TestKit.h"

namespace kit {
namespace {

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so it closes them, adds an escaped
  // quote and reopens: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

CommandRun RunCommand(const std::string& program, const std::vector<std::string>& args) {
  TempDir dir;
  std::string command = Quote(program);
  for (const std::string& a : args) command += " " + Quote(a);
  command += " </dev/null >" + Quote(dir.Path("out")) + " 2>" + Quote(dir.Path("err"));
  const int status = std::system(command.c_str());
  CommandRun run;
  run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(dir.Path("out"));
  run.err = ReadFile(dir.Path("err"));
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace kit
