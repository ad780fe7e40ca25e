// SPDX-License-Identifier: GPL-3.0-or-later
// The names of the inputs: --input, Tools > DMX Input and a project file all
// read and write them through ParseInputName and InputName.
#include <gtest/gtest.h>

#include "dmx/input_choice.h"

namespace kelvaro {
namespace {

// Runs two tables of input names through ParseInputName and InputName: names that must be read,
// and names that must be refused with one particular InputNameError. For each name that is read,
// the test compares the choice with one built by hand, checks the text written back, and parses
// text written from that choice again, so that writing and reading agree. The refusals are
// followed by the longest interface name that is still accepted, checked against the space a
// project file has for it.
TEST(InputName, EveryFormReadsAndIsWrittenBackAsOne) {
  const struct {
    const char* name;
    InputChoice choice;
    const char* written;  // how the choice is written back
  } cases[] = {
      {"usb", InputChoice::Usb(), "usb"},
      {"demo", InputChoice::Demo(), "demo"},
      {"demo:chase", InputChoice::Demo(DemoMode::Chase), "demo"},
      {"demo:sweep", InputChoice::Demo(DemoMode::Sweep), "demo:sweep"},
      {"ola", InputChoice::Ola(1), "ola:1"},
      {"ola:0", InputChoice::Ola(0), "ola:0"},
      {"ola:999999999", InputChoice::Ola(999999999), "ola:999999999"},
      {"artnet:0", InputChoice::ArtNet(0), "artnet:0"},
      {"artnet:32767", InputChoice::ArtNet(32767), "artnet:32767"},
      {"artnet:17@eth0", InputChoice::ArtNet(17, "eth0"), "artnet:17@eth0"},
      {"artnet:1@10.0.0.7", InputChoice::ArtNet(1, "10.0.0.7"), "artnet:1@10.0.0.7"},
      {"sacn:1", InputChoice::Sacn(1), "sacn:1"},
      {"sacn:63999", InputChoice::Sacn(63999), "sacn:63999"},
      // Windows names its interfaces with blanks and in the user's language.
      {"sacn:2@Ethernet 2", InputChoice::Sacn(2, "Ethernet 2"), "sacn:2@Ethernet 2"},
      {"sacn:2@R\xc3\xa9seau", InputChoice::Sacn(2, "R\xc3\xa9seau"), "sacn:2@R\xc3\xa9seau"},
      {"sacn:3@192.168.1.255", InputChoice::Sacn(3, "192.168.1.255"), "sacn:3@192.168.1.255"},
  };
  for (const auto& c : cases) {
    const InputNameParse parsed = ParseInputName(c.name);
    // An assertion rather than an expectation, because the lines below dereference the choice; a
    // failure here ends the test and leaves the later rows untried.
    ASSERT_TRUE(parsed.choice.has_value()) << c.name;
    EXPECT_EQ(*parsed.choice, c.choice) << c.name;
    // The text may differ from the one read: "demo:chase" goes back as plain "demo", while "ola"
    // gains its number and becomes "ola:1".
    EXPECT_EQ(InputName(*parsed.choice), c.written) << c.name;
    EXPECT_EQ(ParseInputName(InputName(c.choice)).choice, c.choice) << c.name;
  }
}

// Where several parts could be at fault, the rows fix which error is reported. "artnet:@eth0" is
// BadNumber although its interface would do, and "ola:1@eth0" is BadNumber because OLA takes no
// interface. A number over its limit differs by kind: "artnet:32768" is NumberOutOfRange, but
// "ola:1000000000" is BadNumber.
TEST(InputName, WhatIsNoInputSaysWhy) {
  const std::string longName(MaxInterfaceName + 1, 'e');
  const struct {
    // A std::string, unlike the table above, so that the row with a zero byte keeps all 11 of its
    // bytes; a plain C string would end at "sacn:1@eth" and pass as a good name.
    std::string name;
    InputNameError error;
  } cases[] = {
      {"", InputNameError::UnknownKind},
      {"USB", InputNameError::UnknownKind},
      {"serial", InputNameError::UnknownKind},
      {"demo:fast", InputNameError::UnknownKind},
      {"midi:3", InputNameError::UnknownKind},
      {"ola:", InputNameError::BadNumber},
      {"ola:-1", InputNameError::BadNumber},
      {"ola:1x", InputNameError::BadNumber},
      {"ola:1000000000", InputNameError::BadNumber},
      {"ola:1@eth0", InputNameError::BadNumber},
      {"artnet", InputNameError::BadNumber},
      {"artnet:", InputNameError::BadNumber},
      {"artnet:@eth0", InputNameError::BadNumber},
      {"artnet:0x10", InputNameError::BadNumber},
      {"sacn", InputNameError::BadNumber},
      {"sacn: 1", InputNameError::BadNumber},
      {"artnet:32768", InputNameError::NumberOutOfRange},
      {"sacn:0", InputNameError::NumberOutOfRange},
      {"sacn:64000", InputNameError::NumberOutOfRange},
      {"artnet:1@", InputNameError::BadInterface},
      {"artnet:1@" + longName, InputNameError::BadInterface},
      {"artnet:1@eth\t0", InputNameError::BadInterface},
      {std::string("sacn:1@eth\0", 11), InputNameError::BadInterface},
      {"sacn:1@256.1.1.1", InputNameError::BadInterface},
      {"sacn:1@10.0.0", InputNameError::BadInterface},
      {"sacn:1@10.0.0.1.", InputNameError::BadInterface},
      {"sacn:1@10..0.1", InputNameError::BadInterface},
      {"sacn:1@1", InputNameError::BadInterface},
  };
  for (const auto& c : cases) {
    const InputNameParse parsed = ParseInputName(c.name);
    EXPECT_FALSE(parsed.choice.has_value()) << c.name;
    EXPECT_EQ(parsed.error, c.error) << c.name;
  }
  // The longest interface still fits, and its name within a project's 255 bytes.
  const std::string longest(MaxInterfaceName, 'e');
  // 32767 gives the longest text before the interface, 13 bytes for "artnet:32767@", which leaves
  // 242 of the 255 for MaxInterfaceName.
  const InputNameParse fits = ParseInputName("artnet:32767@" + longest);
  ASSERT_TRUE(fits.choice.has_value());
  EXPECT_LE(InputName(*fits.choice).size(), 255u);
}

}  // namespace
}  // namespace kelvaro
