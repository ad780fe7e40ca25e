// SPDX-License-Identifier: GPL-3.0-or-later
// The tty layer on a pseudo-terminal: the pty takes the settings and carries
// data (it cannot carry a break; the parser's tests cover breaks).
#include <gtest/gtest.h>

#include <termios.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "dmx/serial/tty_serial.h"
#include "dmx/serial/tty_termios.h"

namespace kelvaro::dmx::serial {
namespace {

// A pseudo-terminal pair: the test holds the master end and the code under test opens path as if
// it were the adapter's tty. Destroying the object closes the master, which hangs up the other
// end.
class Pty {
 public:
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    // path stays empty if any step fails. grantpt and unlockpt must come first, since the other
    // end cannot be opened while it is locked.
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) path = ptsname(master);
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
  // A failed ASSERT here only leaves Write; the calling test runs on with the failure recorded.
  void Write(std::vector<std::uint8_t> bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  int master = -1;
  std::string path;
};

TEST(TtySerial, TakesTheDmxLineSettings) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  TtySerialLayer layer(pty.path);
  std::int32_t count = 0;
  ASSERT_TRUE(layer.CountDevices(count));
  EXPECT_EQ(count, 1);
  auto port = layer.Open(0);
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(port->Reset());
  // An FTDI divisor counts down from 3,000,000 baud: 3,000,000 / 12 = 250,000, the DMX rate read
  // back below.
  EXPECT_TRUE(port->SetDivisor(12));
  // 8 data bits, 2 stop bits, no parity: the CS8, CSTOPB and PARENB checks below.
  EXPECT_TRUE(port->SetDataCharacteristics(8, 2, 0));
  EXPECT_TRUE(port->SetFlowControl(0, 0, 0));

  // Read the settings back through a second descriptor of the same tty.
  const int fd = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) {
    // TIOCEXCL refuses a second open except to root: that is the point of it.
    EXPECT_EQ(errno, EBUSY);
    GTEST_SKIP() << "cannot read the settings back without root";
  }
  unsigned in = 0, out = 0;
  ASSERT_TRUE(tty::GetBaud(fd, in, out));
  EXPECT_EQ(in, 250000u);
  EXPECT_EQ(out, 250000u);
  unsigned cflag = 0, iflag = 0, lflag = 0;
  ASSERT_TRUE(tty::GetFlags(fd, cflag, iflag, lflag));
  EXPECT_EQ(cflag & CSIZE, static_cast<unsigned>(CS8));
  EXPECT_TRUE(cflag & CSTOPB);
  EXPECT_FALSE(cflag & PARENB);
  EXPECT_FALSE(cflag & CRTSCTS);
  // PARMRK is what puts the FF 00 00 and FF FF markers into the stream for the parser. IGNBRK
  // would swallow breaks, BRKINT would turn them into a flush and a signal, and IXON or IXOFF
  // would give meaning to data bytes 0x11 and 0x13.
  EXPECT_TRUE(iflag & PARMRK);
  EXPECT_FALSE(iflag & (IGNBRK | BRKINT | IGNPAR | IXON | IXOFF));
  // In canonical mode the tty would hold bytes back until a line end, which DMX data need not
  // contain.
  EXPECT_FALSE(lflag & ICANON);
  close(fd);
}

TEST(TtySerial, CarriesDataWithDoubledFfAndWakesForAStop) {
  Pty pty;
  std::string reason;
  auto port = OpenTtyPort(pty.path, reason);
  ASSERT_NE(port, nullptr) << reason;
  SerialTimeouts timeouts;
  timeouts.readTotalConstant = 1000;
  port->SetTimeouts(timeouts);
  // With PARMRK set the tty doubles the FF, so the port's side sees 00 41 FF FF 7F. Read has to
  // fold the pair: four bytes come back, with 7F right after a single FF.
  pty.Write({0x00, 0x41, 0xFF, 0x7F});
  std::uint8_t buffer[4] = {};
  std::uint32_t got = 0;
  ASSERT_TRUE(port->Read(buffer, 4, got));
  ASSERT_EQ(got, 4u);
  EXPECT_EQ(buffer[2], 0xFF);
  EXPECT_EQ(buffer[3], 0x7F);

  // A wait for a line event that never comes is ended by Wake from another thread.
  port->SetEventMask(LineEventError);
  std::thread waker([&] {
    // Gives the main thread time to be inside WaitLineEvent before Wake is called.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port->Wake();
  });
  std::uint32_t events = 0;
  EXPECT_FALSE(port->WaitLineEvent(events));
  waker.join();
}

// The Pty is held by pointer so that it can be destroyed in mid-test while the port is still open.
TEST(TtySerial, VanishedDeviceFailsTheWaitAndOpenReportsWhy) {
  auto pty = std::make_unique<Pty>();
  std::string reason;
  auto port = OpenTtyPort(pty->path, reason);
  ASSERT_NE(port, nullptr) << reason;
  port->SetEventMask(LineEventError);
  pty.reset();  // the far end goes away, as an unplugged interface does
  std::uint32_t events = 0;
  EXPECT_FALSE(port->WaitLineEvent(events));

  EXPECT_EQ(OpenTtyPort("/dev/no-such-tty", reason), nullptr);
  EXPECT_NE(reason.find("/dev/no-such-tty"), std::string::npos);
}

TEST(TtySerial, OpenFailuresSayWhyOnStandardError) {
  const struct {
    int error;
    const char* words;
  } cases[] = {{EACCES, "permission denied; add your user to the dialout group"},
               {EPERM, "dialout group"},
               {EBUSY, "busy, another program holds it"},
               {ENOENT, "missing, the interface is not plugged in"},
               {ENXIO, "missing"},
               {EIO, "Input/output error"}};
  // Each text must start with the device path and contain the given words; EPERM and ENXIO are
  // checked for a part of the sentence only. EIO expects the system's own error text.
  for (const auto& c : cases) {
    const std::string text = OpenFailureText("/dev/ttyUSB3", c.error);
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(text.rfind("cannot open /dev/ttyUSB3: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
  }
  // A real failure at start-up reaches standard error, not only the notes.
  TtySerialLayer layer(std::string("/dev/no-such-tty"));
  // Capturing starts before Open, and the whole text is compared, so one extra or missing line
  // fails the test.
  testing::internal::CaptureStderr();
  EXPECT_EQ(layer.Open(0), nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "kelvaro: cannot open /dev/no-such-tty: missing, the interface is not plugged in\n");
  ASSERT_EQ(layer.Notes().size(), 1u);
}

// Plays an unplug and replug with two pseudo-terminals and one by-id link. The link keeps its name
// while its target moves from the first to the second; the open port must notice the loss, follow
// the link on a later Read and say so on standard error.
TEST(TtySerial, AnAdapterBackUnderAnotherNameIsFoundByItsSerialNumber) {
  namespace fs = std::filesystem;
  // The process id keeps runs at the same time out of each other's directory.
  const fs::path byId = fs::temp_directory_path() / ("kelvaro-by-id-" + std::to_string(getpid()));
  fs::create_directories(byId);
  const fs::path link = byId / "usb-FTDI_FT232R_USB_UART_A10KZP3T-if00-port0";
  auto first = std::make_unique<Pty>();
  fs::create_symlink(first->path, link);
  // Points the layer at this test's link directory and at a sys tree that does not exist, so
  // adapters plugged into the test machine play no part.
  TtySerialLayer layer(first->path, TtyPlaces{"/nonexistent-sys", byId.string()});
  auto port = layer.Open(0);
  ASSERT_NE(port, nullptr);
  SerialTimeouts timeouts;
  timeouts.readTotalConstant = 100;
  port->SetTimeouts(timeouts);
  port->SetEventMask(LineEventError);

  // Unplugged; it comes back as another tty (the new one is made first, so it
  // cannot take the old name), and udev moves the link.
  auto second = std::make_unique<Pty>();
  ASSERT_NE(second->path, first->path);
  first.reset();
  std::uint32_t events = 0;
  // The loss has to show as a failed wait while the link still names the old tty.
  EXPECT_FALSE(port->WaitLineEvent(events));
  // create_symlink fails on an existing name, so the old link goes first.
  fs::remove(link);
  fs::create_symlink(second->path, link);

  // Must start before the Read that reopens the port, as the message checked below is expected
  // from there.
  testing::internal::CaptureStderr();
  std::uint8_t buffer[2] = {};
  std::uint32_t got = 0;
  (void)port->Read(buffer, 2, got);  // reopens; nothing sent yet
  second->Write({0x41, 0x42});
  // Cleared so that the count checked below comes from the second Read alone.
  got = 0;
  EXPECT_TRUE(port->Read(buffer, 2, got));
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(got, 2u);
  EXPECT_EQ(buffer[0], 0x41);
  EXPECT_EQ(buffer[1], 0x42);
  EXPECT_NE(said.find("the interface is back as " + fs::canonical(second->path).string()), std::string::npos) << said;
  fs::remove_all(byId);
}

// Builds a small imitation of the sys tree under a temporary root, so the result does not depend
// on the machine's own adapters.
TEST(TtySerial, FindsOnlyFtdiTtysInDeviceOrder) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("kelvaro-sys-" + std::to_string(getpid()));
  // Gives a tty a device/driver link to its driver's directory, the one thing that differs between
  // the FTDI entries and the cp210x one. Two ttys may share a driver, since create_directories
  // accepts a directory that is already there.
  const auto make = [&](const std::string& tty, const std::string& driver) {
    fs::create_directories(root / "class/tty" / tty / "device");
    fs::create_directories(root / "bus/usb-serial/drivers" / driver);
    fs::create_directory_symlink(root / "bus/usb-serial/drivers" / driver, root / "class/tty" / tty / "device/driver");
  };
  // Sorted as text, ttyUSB10 would come before ttyUSB2; the expected list has them by number.
  make("ttyUSB10", "ftdi_sio");
  make("ttyUSB2", "ftdi_sio");
  make("ttyUSB0", "cp210x");
  // A tty without a device entry must be passed over, not treated as an error.
  fs::create_directories(root / "class/tty/ttyS0");
  EXPECT_EQ(FindFtdiTtys(root.string()), (std::vector<std::string>{"/dev/ttyUSB2", "/dev/ttyUSB10"}));
  fs::remove_all(root);
  // With the root gone the search returns an empty list instead of throwing.
  EXPECT_TRUE(FindFtdiTtys(root.string()).empty());
}

}  // namespace
}  // namespace kelvaro::dmx::serial
