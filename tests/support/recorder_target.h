// SPDX-License-Identifier: GPL-3.0-or-later
// A target window of our own for key-injection tests: the key_recorder
// program, which writes the keysym (as it resolves when read) and the
// modifier state of every key press it reads.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "desktop/desktop.h"

namespace kelvaro::test {

// One key press as the window read it.
struct RecordedKey {
  std::string keysym;  // XKeysymToString of what it resolved to, "NoSymbol" for none
  unsigned state = 0;  // the event's modifier mask
};

class RecorderTarget {
 public:
  struct Options {
    std::string title;
    std::string instance = "kelvaro-recorder";
    std::string className = "KelvaroRecorder";  // bytes as X11 stores them (Latin-1)
    std::chrono::milliseconds late{0};           // handle each key press this long after it was sent
    std::string display;                         // empty: $DISPLAY
  };
  explicit RecorderTarget(Options options);
  ~RecorderTarget();
  RecorderTarget(const RecorderTarget&) = delete;
  RecorderTarget& operator=(const RecorderTarget&) = delete;

  // Waits, bounded, until the window is mapped and listed by `desktop` by its
  // title (it returns when it is; the bound is for a machine under load).
  bool WaitReady(desktop::Desktop& desktop, std::chrono::milliseconds limit = std::chrono::seconds(60));
  // The key presses read so far.
  std::vector<RecordedKey> Keys() const;
  // Waits, bounded, until at least `count` key presses have been read.
  std::vector<RecordedKey> WaitKeys(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  desktop::WindowId window() const { return window_; }

 private:
  Options options_;
  std::string dir_, file_, readyFile_;
  int pid_ = -1;
  desktop::WindowId window_ = desktop::NoWindow;
};

// A private X server, with no window manager unless one is started, for as
// long as the object lives.
class PrivateXServer {
 public:
  PrivateXServer();
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;
  // ":N", or empty when it did not start.
  const std::string& display() const { return display_; }
  // Starts openbox on it (ended with the server) and returns its process id,
  // or -1; the caller waits until it has announced itself.
  int StartWindowManager();

 private:
  int pid_ = -1;
  int windowManager_ = -1;
  std::string display_;
};

}  // namespace kelvaro::test
