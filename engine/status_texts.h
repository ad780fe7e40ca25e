// The texts of status pane 0.
#pragma once

#include <string>

namespace kelvaro::status {

inline constexpr char16_t Initial[] = u"Interface";
inline constexpr char16_t Connected[] = u" Interface connect. No signal input.";
inline constexpr char16_t Disconnected[] = u" Interface disconnect.";
inline constexpr char16_t ReceivingDots[] = u" Interface connect. Recieving...";
inline constexpr char16_t Receiving[] = u" Interface connect. Recieving";
inline constexpr char16_t ReceivingStopped[] = u" Interface connect. Recieving... stop";

// The three texts the frame handler alternates between and shows when stopped.
struct FrameTexts {
  std::u16string receivingDots = ReceivingDots;
  std::u16string receiving = Receiving;
  std::u16string stopped = ReceivingStopped;
};

}  // namespace kelvaro::status
