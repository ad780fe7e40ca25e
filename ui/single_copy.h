// SPDX-License-Identifier: GPL-3.0-or-later
// One Kelvaro per input in a user's session: two copies reading the same
// input would fire every cue twice. A copy claims the input it reads with a
// lock file and listens on a local socket of the same name; a second start
// on that input finds the lock held, hands the running copy the project of
// its command line over the socket and ends. A copy on another input runs
// beside it (two universes, two copies). The claim follows Tools > DMX
// Input: the new input is claimed before the switch, the old one let go
// after it; an input another copy holds is refused.
//
// What counts as the same input (InputClaimName):
//   - the USB interface: one name for the interface found by searching, one
//     per --device path;
//   - OLA, Art-Net and sACN: the universe, whatever network card is named
//     (a universe on every card includes the one on a single card);
//   - the demo: one name for the chase and the sweep, which play into the
//     same windows.
//
// The socket's messages come from whatever runs as the same user: they are
// bounded, checked, and a connection that says nothing useful is closed.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dmx/input_choice.h"
#include "ui/input_session.h"

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QWidget;

namespace kelvaro::ui {

// The name two copies must not both hold: "usb", "usb@/dev/ttyUSB1",
// "ola:2", "artnet:0", "sacn:1", "demo". `usbDevice`: --device, if given.
std::string InputClaimName(const InputChoice& choice, const std::optional<std::string>& usbDevice);

// The hand-over message: "KVHO", version 1, the path's length (4 bytes, big
// endian), the path (empty: no project; on Windows UTF-8, on Linux the
// name's bytes). The running copy answers "KVOK" once it has taken it.
namespace handover {
inline constexpr int MaxPath = 64 * 1024;
inline constexpr int HeaderSize = 9;
QByteArray Request(const QByteArray& utf8Path);
enum class Parse { Incomplete, Complete, Bad };
// Reads what arrived so far. Complete: `path` is the project's absolute path
// (or empty). Bad: anything but a well-formed request (the wrong magic or
// version, an over-long or relative path, bytes after the path, a NUL,
// on Windows malformed UTF-8).
Parse ReadRequest(const QByteArray& bytes, QByteArray& path);
inline const QByteArray Answer = QByteArrayLiteral("KVOK");
}  // namespace handover

class SingleCopy : public QObject, public InputClaims {
  Q_OBJECT
 public:
  // `folder`: where the lock files (and on Linux the sockets) live, one per
  // user session; created (owner only) when missing.
  SingleCopy(QString folder, std::optional<std::string> usbDevice, QObject* parent = nullptr);
  ~SingleCopy() override;
  // The session's folder: on Linux $XDG_RUNTIME_DIR/kelvaro/ and a name for
  // the display (two desktops of one user are two sessions), on Windows
  // %LOCALAPPDATA%\Kelvaro\copies.
  static QString SessionFolder();

  enum class Outcome {
    Claimed,     // this copy reads the input
    HandedOver,  // another copy reads it and took the project: end
    Unanswered,  // another copy holds it but does not answer
    Unavailable, // no lock could be made here: the rule does not hold
  };
  struct StartResult {
    Outcome outcome = Outcome::Unavailable;
    qint64 holder = 0;  // HandedOver, Unanswered: the other copy's process id
  };
  // At start-up, for the input the program is about to read: claims it, or
  // hands `project` (absolute, UTF-8; empty: none) to the copy that holds
  // it. A copy that is just starting or ending gets `patience` to answer or
  // let go.
  StartResult Start(const InputChoice& input, const QByteArray& project,
                    std::chrono::milliseconds patience = std::chrono::seconds(10));

  // InputClaims: before a switch, claims `next` too; after it, keeps only
  // the claim of the input read.
  QString Claim(const InputChoice& next) override;
  void Keep(const InputChoice& current) override;

  // The names held now (one, two during a switch).
  std::vector<std::string> held() const;
  // The local socket's name where a second start on `input` knocks.
  QString SocketName(const InputChoice& input) const { return ServerName(InputClaimName(input, usbDevice_)); }

 signals:
  // A second start on an input of this copy's: `project` (UTF-8, absolute;
  // empty: none) is to be opened, the window to come forward.
  void handedOver(const QByteArray& project, const QString& inputName);

 private:
  struct Claimed;
  // Null when another copy holds the name (`holder` its process id, 0: not
  // known) or no lock can be made (`unavailable`).
  // `inputName`: the input in the words of a box.
  std::unique_ptr<Claimed> TryClaim(const std::string& name, const QString& inputName, qint64& holder,
                                    bool& unavailable);
  bool SendHandOver(const std::string& name, const QByteArray& project, qint64 holder,
                    std::chrono::steady_clock::time_point deadline);
  void Serve(QLocalServer* server, const QString& inputName);
  QString LockPath(const std::string& name) const;
  QString ServerName(const std::string& name) const;

  QString folder_;
  std::optional<std::string> usbDevice_;
  std::map<std::string, std::unique_ptr<Claimed>> claims_;
  int connections_ = 0;  // hand-over connections open now
  bool available_ = true;  // false: no lock can be made here, nothing is claimed
};

// Waits, for each project handed over, until the window is free for it (no
// dialog of its own open), then brings the window forward, says what
// happened in a box that blocks nothing and hands the project to `open`
// (the window's File > Open path). A later hand-over replaces one still
// waiting.
class HandOverQueue : public QObject {
  Q_OBJECT
 public:
  using Open = std::function<void(const std::filesystem::path& project)>;
  HandOverQueue(QWidget* window, Open open, QObject* parent = nullptr);
  void Take(const QByteArray& project, const QString& inputName);
  bool waiting() const { return waiting_; }

 private:
  void TryNow();
  QPointer<QWidget> window_;
  Open open_;
  QTimer retry_;
  bool waiting_ = false;
  QByteArray project_;
  QString inputName_;
};

}  // namespace kelvaro::ui
