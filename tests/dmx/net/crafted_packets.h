// SPDX-License-Identifier: GPL-3.0-or-later
// Packets built field by field for the tests, each field changeable to make a
// bad one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvaro::net::test {

using Bytes = std::vector<std::uint8_t>;

struct ArtDmxFields {
  std::string id = std::string("Art-Net") + '\0';
  std::uint16_t opCode = 0x5000;
  std::uint16_t protocol = 14;
  std::uint8_t sequence = 0;
  std::uint8_t subUni = 0;
  std::uint8_t net = 0;
  std::vector<std::uint8_t> levels = std::vector<std::uint8_t>(512, 0);
  int lengthField = -1;  // the Length field; -1: the number of levels
};
Bytes ArtDmx(const ArtDmxFields& f);
// ArtDmx for Port-Address `portAddress` with these levels.
Bytes ArtDmx(std::uint16_t portAddress, std::vector<std::uint8_t> levels);
// ArtPoll; targeted with a range when top >= 0.
Bytes ArtPoll(int top = -1, int bottom = 0);

struct E131Fields {
  std::uint16_t preamble = 0x0010;
  std::uint16_t postamble = 0;
  std::array<std::uint8_t, 12> acnId = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
  std::uint32_t rootVector = 4;
  std::array<std::uint8_t, 16> cid = {1};
  std::uint32_t framingVector = 2;
  std::string sourceName = "Desk";
  std::uint8_t priority = 100;
  std::uint16_t syncAddress = 0;
  std::uint8_t sequence = 0;
  std::uint8_t options = 0;  // 0x80 preview, 0x40 terminated
  std::uint16_t universe = 1;
  std::uint8_t dmpVector = 2;
  std::uint8_t addressType = 0xA1;
  std::uint16_t firstAddress = 0;
  std::uint16_t increment = 1;
  std::uint8_t startCode = 0;
  std::vector<std::uint8_t> levels = std::vector<std::uint8_t>(512, 0);
  int propertyCount = -1;  // -1: 1 + levels
  std::uint8_t flags = 0x7;  // every layer's
  int rootLengthAdjust = 0;  // added to the root layer's length field
};
Bytes E131(const E131Fields& f);
// A universe discovery page listing `universes`.
Bytes E131Discovery(const std::string& sourceName, std::vector<std::uint16_t> universes, std::uint8_t page = 0,
                    std::uint8_t lastPage = 0);
// A synchronization packet.
Bytes E131Sync(std::uint16_t syncAddress);

}  // namespace kelvaro::net::test
