// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the real program for end-to-end tests, its own window offscreen so
// that it stays out of the focus race.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace kelvaro::test {

// What a program gets besides this process's environment.
struct ProgramEnvironment {
  std::vector<std::string> set;    // "NAME=value", replacing this process's NAME (QT_QPA_PLATFORM too: offscreen unless set)
  std::vector<std::string> unset;  // names left out
  std::string stderrFile;          // not empty: standard error goes there
};

// Returns the process id, or -1.
inline pid_t StartProgram(const std::string& program, const std::vector<std::string>& options,
                          const ProgramEnvironment& environment = {}) {
  std::vector<std::string> names = environment.unset;
  names.emplace_back("QT_QPA_PLATFORM");
  bool platformGiven = false;
  for (const std::string& entry : environment.set) platformGiven = platformGiven || entry.rfind("QT_QPA_PLATFORM=", 0) == 0;
  for (const std::string& entry : environment.set) names.push_back(entry.substr(0, entry.find('=')));
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const std::string& name : names) {
      replaced = replaced || (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=');
    }
    if (!replaced) env.emplace_back(*e);
  }
  if (!platformGiven) env.emplace_back("QT_QPA_PLATFORM=offscreen");
  env.insert(env.end(), environment.set.begin(), environment.set.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {program};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!environment.stderrFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, environment.stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed != 0 ? -1 : pid;
}

// Asks the program to end (SIGTERM) and waits for it; returns its wait status
// (-1 when there was no program).
inline int StopProgram(pid_t pid) {
  if (pid <= 0) return -1;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace kelvaro::test
