// SPDX-License-Identifier: GPL-3.0-or-later
// Line settings of a tty through termios2. Kept apart because the kernel's
// <asm/termbits.h>, which has termios2 and BOTHER, clashes with <termios.h>.
#pragma once

namespace kelvaro::dmx::serial::tty {

// Raw mode with PARMRK (breaks marked FF 00 00, data FF doubled), receiver on,
// modem lines ignored, reads returning whatever has arrived.
bool ConfigureRaw(int fd);
// Any rate, exact when the driver can do it (BOTHER).
bool SetBaud(int fd, unsigned baud);
// Reads back the input and output rate.
bool GetBaud(int fd, unsigned& input, unsigned& output);
// wordLength 5..8, stopBits 0 = one, 2 = two, parity 0 = none, 1 = odd, 2 = even.
bool SetFraming(int fd, int wordLength, int stopBits, int parity);
bool SetNoFlowControl(int fd);
bool Flush(int fd, bool input, bool output);
// The settings as they stand, for tests: c_cflag and c_iflag.
bool GetFlags(int fd, unsigned& cflag, unsigned& iflag, unsigned& lflag);

}  // namespace kelvaro::dmx::serial::tty
