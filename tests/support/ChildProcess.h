// Programs a test starts as a host or a server (the Standalone app, jackd,
// PipeWire, Xvfb, Ardour, jalv), and what it reads back: framework-free, for
// the format and host tests' programs.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace childprocess
{
// Polls `condition` until it holds or `patience` has passed; its last answer.
bool waitFor (std::chrono::milliseconds patience, const std::function<bool()>& condition);

// A whole file as it is; empty when it cannot be read.
std::string readFile (const std::string& path);

// The test's own environment without the variables named in `without`, and
// with `extra` (NAME=VALUE entries) added, in the place of its own of the
// same names.
std::vector<std::string> environmentWith (const std::vector<std::string>& extra,
                                          const std::vector<std::string>& without = {});

// Starts `args` (a path, or a program looked up in PATH) with `environment`,
// its output and errors into logPath, its input empty. The process's id, or -1.
pid_t spawn (const std::vector<std::string>& args, const std::vector<std::string>& environment, const std::string& logPath);
} // namespace childprocess
