#include "ui/input_maker.h"

#ifdef KELVARO_HAVE_OLA
#include "dmx/ola_input.h"
#endif
#include "dmx/demo_input.h"
#include "dmx/usb_dmx_receiver.h"
#ifdef _WIN32
#include "dmx/serial/windows_serial.h"
#else
#include "dmx/serial/tty_serial.h"
#endif
#include "ui/status_texts.h"

namespace kelvaro::ui {

InputMaker SystemInputMaker(std::optional<std::string> device) {
  return [device](const InputChoice& choice, QString& error) -> std::unique_ptr<DmxInput> {
    switch (choice.kind) {
      case InputKind::Usb:
#ifdef _WIN32
        return std::make_unique<UsbDmxReceiver>(dmx::serial::MakeWindowsSerialLayer(device));
#else
        return std::make_unique<UsbDmxReceiver>(std::make_unique<dmx::serial::TtySerialLayer>(device));
#endif
      case InputKind::Demo:
        return std::make_unique<DemoInput>(choice.demo, DemoInput::DefaultStep(choice.demo));
      case InputKind::Ola:
#ifdef KELVARO_HAVE_OLA
        return std::make_unique<OlaInput>(choice.universe);
#else
        break;
#endif
      case InputKind::ArtNet:
      case InputKind::Sacn:
        break;
    }
    error = status::InputNotInThisBuild(choice.kind);
    return nullptr;
  };
}

}  // namespace kelvaro::ui
