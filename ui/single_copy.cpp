// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/single_copy.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QWidget>
#include <chrono>

#include "common/file_path.h"
#include "common/log.h"
#include "ui/message_box.h"
#include "ui/single_copy_system.h"
#include "ui/status_texts.h"

namespace kelvaro::ui {

namespace {

using Clock = std::chrono::steady_clock;

// Hand-over connections served at once; more are closed at once.
constexpr int MaxConnections = 8;
// A connection that has not said its request by then is closed.
constexpr int ConnectionMs = 5000;

}  // namespace

// Only lower-case ASCII letters, digits and dashes get through, so one stem serves both as a file
// name and as a socket name. "usb@/dev/ttyUSB1" reads as "usb--dev-ttyusb1" between the prefix and
// the hash. Names that differ only in case, or after the fortieth character, are told apart by the
// hash alone.
QString copies::Stem(const std::string& name) {
  QString readable;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // The test goes byte by byte, so a UTF-8 letter outside ASCII turns into one dash for each of
    // its bytes.
    readable += plain ? QChar::fromLatin1(c).toLower() : QLatin1Char('-');
    if (readable.size() == 40) break;
  }
  // Hashed from the untouched name, not from `readable`, which has already lost case, punctuation
  // and length.
  const QByteArray hash =
      QCryptographicHash::hash(QByteArray::fromStdString(name), QCryptographicHash::Sha1).toHex().left(8);
  return QStringLiteral("kelvaro-%1-%2").arg(readable, QString::fromLatin1(hash));
}

namespace {

// Qt's wait functions take -1 as "no time limit", so a deadline that has passed must come out as 0
// and not as a negative number.
int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<std::int64_t>(left, 0));
}

}  // namespace

std::string InputClaimName(const InputChoice& choice, const std::optional<std::string>& usbDevice) {
  switch (choice.kind) {
    case InputKind::Demo:
      return "demo";
    case InputKind::Usb: {
      // An empty --device counts as none given, so both starts compete for the plain "usb".
      if (!usbDevice || usbDevice->empty()) return "usb";
      return "usb@" + copies::DeviceName(*usbDevice);
    }
    case InputKind::Ola:
    case InputKind::ArtNet:
    case InputKind::Sacn:
      break;
  }
  InputChoice universe = choice;
  // Without the card, universe 0 on eth0 and universe 0 on every card both claim "artnet:0".
  universe.networkInterface.clear();
  return InputName(universe);
}

namespace handover {

namespace {
const QByteArray Magic = QByteArrayLiteral("KVHO");
constexpr char Version = 1;
}  // namespace

// The path "/a" gives 11 bytes: the magic, 1, then 0 0 0 2, then the two bytes of the path. The
// length is not checked here; a path longer than MaxPath is refused by ReadRequest at the other
// end.
QByteArray Request(const QByteArray& utf8Path) {
  QByteArray bytes = Magic;
  bytes += Version;
  const auto length = static_cast<std::uint32_t>(utf8Path.size());
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((length >> shift) & 0xFF);
  bytes += utf8Path;
  return bytes;
}

// Keeps no state: the caller passes everything received since the first byte each time. `path` is
// written only when the result is Complete.
Parse ReadRequest(const QByteArray& bytes, QByteArray& path) {
  // Each byte that has come is checked as soon as it is there.
  const qsizetype magic = std::min<qsizetype>(bytes.size(), Magic.size());
  // Compares only as many bytes as have come: "KV" goes on to Incomplete, "KX" is Bad at once, and
  // an empty buffer passes.
  if (bytes.left(magic) != Magic.left(magic)) return Parse::Bad;
  if (bytes.size() > 4 && bytes[4] != Version) return Parse::Bad;
  if (bytes.size() < HeaderSize) return Parse::Incomplete;
  std::uint32_t length = 0;
  // The cast matters where char is signed: a byte of 0x80 or more would otherwise set all the
  // higher bits of the length.
  for (int i = 5; i < HeaderSize; ++i) length = (length << 8) | static_cast<std::uint8_t>(bytes[i]);
  // Refused from the header alone, before waiting for the path. The unsigned comparison keeps a
  // length of 0xFFFFFFFF from passing as a negative number.
  if (length > static_cast<std::uint32_t>(MaxPath)) return Parse::Bad;
  const qsizetype whole = HeaderSize + static_cast<qsizetype>(length);
  if (bytes.size() < whole) return Parse::Incomplete;
  if (bytes.size() > whole) return Parse::Bad;
  const QByteArray named = bytes.mid(HeaderSize);
  if (named.contains('\0')) return Parse::Bad;
  // A relative path would be looked up in the running copy's working directory, not in that of the
  // copy that was started.
  if (!named.isEmpty() && !copies::IsAbsolutePath(named)) return Parse::Bad;
  path = named;
  return Parse::Complete;
}

}  // namespace handover

// Members are destroyed in reverse order: the server stops listening first and the lock is let go
// after it. Whoever gets the lock next therefore finds no live server of this copy under the same
// name.
struct SingleCopy::Claimed {
  explicit Claimed(const QString& lockPath) : lock(lockPath) {}
  QLockFile lock;
  std::unique_ptr<QLocalServer> server;
};

SingleCopy::SingleCopy(QString folder, std::optional<std::string> usbDevice, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), usbDevice_(std::move(usbDevice)) {
  copies::MakeOwnFolder(folder_);
}

SingleCopy::~SingleCopy() {
  // The servers close their connections while the counter is still there.
  claims_.clear();
}

QString SingleCopy::SessionFolder() { return copies::SessionFolder(); }

// The lock and the socket are both named from the Stem of one claim name; that is why holding the
// lock gives the right to replace the socket.
QString SingleCopy::LockPath(const std::string& name) const { return folder_ + QLatin1Char('/') + copies::Stem(name) + QStringLiteral(".lock"); }

QString SingleCopy::ServerName(const std::string& name) const { return copies::ServerName(folder_, copies::Stem(name)); }

// The returned claim may have a server that does not listen: the lock alone keeps the input to one
// copy, and a second start then gets no answer.
std::unique_ptr<SingleCopy::Claimed> SingleCopy::TryClaim(const std::string& name, const QString& inputName,
                                                          qint64& holder, bool& unavailable) {
  holder = 0;
  unavailable = false;
  auto claim = std::make_unique<Claimed>(LockPath(name));
  // A show runs for hours: the lock counts as stale only when its process is gone.
  claim->lock.setStaleLockTime(0);
  // Does not wait; Start repeats the attempt itself, and Claim takes the first answer.
  if (!claim->lock.tryLock(0)) {
    if (claim->lock.error() == QLockFile::LockFailedError) {
      QString host, application;
      if (!claim->lock.getLockInfo(&holder, &host, &application)) holder = 0;
    } else {
      unavailable = true;
    }
    return nullptr;
  }
  // A socket left by a copy that was killed belongs to no one while the lock is ours.
  const QString serverName = ServerName(name);
  // Must come after the lock is won. Done earlier, it would remove the socket of a running copy,
  // which no second start could then reach.
  QLocalServer::removeServer(serverName);
  claim->server = std::make_unique<QLocalServer>();
  // Set before listen, because the option takes effect when the socket is created.
  claim->server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!claim->server->listen(serverName)) {
    common::Log("cannot listen for a second start on %s: %s", name.c_str(),
                claim->server->errorString().toLocal8Bit().constData());
  } else {
    Serve(claim->server.get(), inputName);
  }
  return claim;
}

void SingleCopy::Serve(QLocalServer* server, const QString& inputName) {
  connect(server, &QLocalServer::newConnection, this, [this, server, inputName] {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
      // With eight connections open the ninth is dropped before it is counted, so it must not get
      // the `destroyed` handler below, which would count it down.
      if (connections_ >= MaxConnections) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      ++connections_;
      // Counted down on destruction rather than on disconnection: that happens exactly once,
      // whether the socket ended by an answer, a bad message or the time limit.
      connect(socket, &QObject::destroyed, this, [this] { --connections_; });
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      // The socket is also the timer's context, so the timer cannot fire on a socket already
      // deleted.
      QTimer::singleShot(ConnectionMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
      });
      // A request may arrive in several pieces; the buffer is shared by the calls of the handler
      // and goes when the handler does.
      auto received = std::make_shared<QByteArray>();
      connect(socket, &QLocalSocket::readyRead, socket, [this, socket, received, inputName] {
        // Never more than the longest request and one byte to tell that it was longer.
        received->append(socket->read(handover::HeaderSize + handover::MaxPath + 1 - received->size()));
        QByteArray project;
        switch (handover::ReadRequest(*received, project)) {
          case handover::Parse::Incomplete:
            return;
          case handover::Parse::Bad:
            common::Log("a message on the second-start socket was not a hand-over: ignored");
            socket->abort();
            socket->deleteLater();
            return;
          case handover::Parse::Complete:
            break;
        }
        // One request for each connection: bytes that come later must not emit handedOver a second
        // time.
        disconnect(socket, &QLocalSocket::readyRead, socket, nullptr);
        socket->write(handover::Answer);
        socket->disconnectFromServer();
        common::Log("Kelvaro was started again on the %s: this copy takes %s", inputName.toLocal8Bit().constData(),
                    project.isEmpty() ? "no show" : project.constData());
        // After this connection's own handling: the window may ask a question.
        QMetaObject::invokeMethod(
            this, [this, project, inputName] { emit handedOver(project, inputName); }, Qt::QueuedConnection);
      });
    }
  });
}

bool SingleCopy::SendHandOver(const std::string& name, const QByteArray& project, qint64 holder,
                              Clock::time_point deadline) {
  QLocalSocket socket;
  socket.connectToServer(ServerName(name));
  // One attempt waits a second at most, so that Start can try the lock again in between.
  if (!socket.waitForConnected(std::min(1000, Remaining(deadline)))) return false;
  // The copy that was started last is in front: it lets the running one come forward.
  copies::LetComeForward(holder);
  socket.write(handover::Request(project));
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(Remaining(deadline))) return false;
  }
  QByteArray answer;
  for (;;) {
    answer += socket.read(handover::Answer.size() - answer.size());
    if (answer.size() == handover::Answer.size()) break;
    if (!socket.waitForReadyRead(Remaining(deadline))) {
      // The other copy closes the connection right after its answer, so the wait can fail although
      // the last bytes are already here.
      answer += socket.read(handover::Answer.size() - answer.size());
      break;
    }
  }
  return answer == handover::Answer;
}

// Each round tries the lock first and the socket second: if the holder ends meanwhile, this copy
// takes the input over. The deadline is fixed once for all rounds and checked after an attempt, so
// even a patience of zero gets one full try.
SingleCopy::StartResult SingleCopy::Start(const InputChoice& input, const QByteArray& project,
                                          std::chrono::milliseconds patience) {
  const std::string name = InputClaimName(input, usbDevice_);
  const auto deadline = Clock::now() + patience;
  for (;;) {
    qint64 holder = 0;
    bool unavailable = false;
    if (std::unique_ptr<Claimed> claim = TryClaim(name, status::SourceName(input), holder, unavailable)) {
      claims_[name] = std::move(claim);
      return {Outcome::Claimed, 0};
    }
    if (unavailable) {
      // From here on Claim grants everything and Keep does nothing.
      available_ = false;
      return {Outcome::Unavailable, 0};
    }
    // The holder may be starting (not listening yet) or ending (not yet let go).
    if (SendHandOver(name, project, holder, deadline)) return {Outcome::HandedOver, holder};
    if (Clock::now() >= deadline) return {Outcome::Unanswered, holder};
    QThread::msleep(100);
  }
}

// An empty result means the switch may go ahead; any text is the reason for refusing it.
QString SingleCopy::Claim(const InputChoice& next) {
  if (!available_) return {};
  const std::string name = InputClaimName(next, usbDevice_);
  // Needed before TryClaim: a second QLockFile on a file this process has locked fails too, and
  // the copy would refuse itself.
  if (claims_.count(name) != 0) return {};
  qint64 holder = 0;
  bool unavailable = false;
  if (std::unique_ptr<Claimed> claim = TryClaim(name, status::SourceName(next), holder, unavailable)) {
    claims_[name] = std::move(claim);
    return {};
  }
  if (unavailable) return {};
  return status::InputReadByAnotherCopy(holder);
}

void SingleCopy::Keep(const InputChoice& current) {
  if (!available_) return;
  const std::string name = InputClaimName(current, usbDevice_);
  for (auto it = claims_.begin(); it != claims_.end();) {
    // Erasing a claim closes its server and frees its lock, so other copies can take that input
    // from this moment.
    it = it->first == name ? std::next(it) : claims_.erase(it);
  }
  // An input read without its claim (a show's input that could not be made
  // left the window on the one it had): claimed now if it can be.
  if (claims_.count(name) == 0 && !Claim(current).isEmpty()) {
    common::Log("another Kelvaro reads the %s too: cues on it fire in both", status::SourceName(current).toLocal8Bit().constData());
  }
}

std::vector<std::string> SingleCopy::held() const {
  std::vector<std::string> names;
  for (const auto& [name, claim] : claims_) names.push_back(name);
  return names;
}

HandOverQueue::HandOverQueue(QWidget* window, Open open, QObject* parent)
    : QObject(parent), window_(window), open_(std::move(open)) {
  retry_.setSingleShot(true);
  retry_.setInterval(200);
  connect(&retry_, &QTimer::timeout, this, &HandOverQueue::TryNow);
}

void HandOverQueue::Take(const QByteArray& project, const QString& inputName) {
  if (waiting_ && project_ != project) {
    common::Log("a show handed over earlier was not opened yet; the later one replaces it");
  }
  waiting_ = true;
  project_ = project;
  inputName_ = inputName;
  TryNow();
}

void HandOverQueue::TryNow() {
  // The timer may still fire after a later Take has opened its show directly, and the window may
  // be gone by then.
  if (!waiting_ || !window_) return;
  // A dialog of the window's is open (File > Open could not be chosen now):
  // it comes forward, and the show waits until it is closed.
  QWidget* modal = QApplication::activeModalWidget();
  if (!window_->isVisible() || (modal != nullptr && modal != window_)) {
    QWidget* front = modal != nullptr ? modal : window_.data();
    front->raise();
    front->activateWindow();
    retry_.start();
    return;
  }
  // Cleared before the calls below: if one of them runs an event loop, a hand-over taken there
  // sets the flag again and must not be lost.
  waiting_ = false;
  const std::filesystem::path project = common::PathFromUtf8(project_.toStdString());
  const QString name = project.empty() ? QString() : QString::fromStdString(common::PathToUtf8(project.filename()));
  Notify(window_, status::SecondStartHere(inputName_, name));
  open_(project);
}

}  // namespace kelvaro::ui
