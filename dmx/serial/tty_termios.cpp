// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/serial/tty_termios.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace kelvaro::dmx::serial::tty {

namespace {
// Changes a tty's line settings through the kernel's termios2 calls. Each setter reads the current
// settings, alters its own bits and writes the whole structure back, so the setters can be called
// in turn without undoing one another. A false result means that an ioctl failed or, for
// SetFraming, that the word length is not supported. Changes take effect at once, without waiting
// for output to drain.
bool Get(int fd, termios2& t) { return ioctl(fd, TCGETS2, &t) == 0; }
bool Set(int fd, const termios2& t) { return ioctl(fd, TCSETS2, &t) == 0; }
}  // namespace

bool ConfigureRaw(int fd) {
  termios2 t{};
  if (!Get(fd, t)) return false;
  // Breaks must reach us marked in the stream: no IGNBRK, no BRKINT, no IGNPAR.
  t.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL);
  t.c_iflag |= PARMRK | INPCK;
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CREAD | CLOCAL;
  // With both at 0 a read returns what is there instead of waiting for more.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return Set(fd, t);
}

bool SetBaud(int fd, unsigned baud) {
  termios2 t{};
  if (!Get(fd, t)) return false;
  t.c_cflag &= ~CBAUD;
  // 250000 baud has no B constant of its own; BOTHER makes the kernel take the number from
  // c_ispeed and c_ospeed.
  t.c_cflag |= BOTHER;
  t.c_cflag &= ~(CBAUD << IBSHIFT);
  t.c_cflag |= BOTHER << IBSHIFT;
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  return Set(fd, t);
}

bool GetBaud(int fd, unsigned& input, unsigned& output) {
  termios2 t{};
  if (!Get(fd, t)) return false;
  input = t.c_ispeed;
  output = t.c_ospeed;
  return true;
}

bool SetFraming(int fd, int wordLength, int stopBits, int parity) {
  termios2 t{};
  if (!Get(fd, t)) return false;
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
  switch (wordLength) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    case 8: t.c_cflag |= CS8; break;
    // Nothing has been written yet, so the tty keeps its old framing.
    default: return false;
  }
  if (stopBits == 2) t.c_cflag |= CSTOPB;
  if (parity == 1) t.c_cflag |= PARENB | PARODD;
  if (parity == 2) t.c_cflag |= PARENB;
  return Set(fd, t);
}

bool SetNoFlowControl(int fd) {
  termios2 t{};
  if (!Get(fd, t)) return false;
  t.c_cflag &= ~CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  return Set(fd, t);
}

bool Flush(int fd, bool input, bool output) {
  const int which = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
  return ioctl(fd, TCFLSH, which) == 0;
}

bool GetFlags(int fd, unsigned& cflag, unsigned& iflag, unsigned& lflag) {
  termios2 t{};
  if (!Get(fd, t)) return false;
  cflag = t.c_cflag;
  iflag = t.c_iflag;
  lflag = t.c_lflag;
  return true;
}

}  // namespace kelvaro::dmx::serial::tty
