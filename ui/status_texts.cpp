#include "ui/status_texts.h"

namespace kelvaro::status {

namespace {

QString Usb(const char16_t* text) { return QString::fromUtf16(text); }

QString Universe(const InputSource& source) {
  return QStringLiteral(" OLA universe %1: ").arg(source.universe);
}

}  // namespace

QString StateText(const InputSource& source, InputState state) {
  if (source.kind == SourceKind::OlaUniverse) {
    switch (state) {
      case InputState::Connected:
        return Universe(source) + QStringLiteral("connected. No signal input.");
      case InputState::Lost:
        return Universe(source) + QStringLiteral("olad stopped, reconnecting...");
      case InputState::NotFound:
        return Universe(source) + QStringLiteral("olad is not running, retrying...");
    }
  }
  return Usb(state == InputState::Connected ? Connected : Disconnected);
}

QString ReceptionText(const InputSource& source, ReceptionStatus status) {
  if (source.kind == SourceKind::OlaUniverse) {
    const QString head = Universe(source) + QStringLiteral("receiving");
    switch (status) {
      case ReceptionStatus::Receiving:
        return head + QStringLiteral("...");
      case ReceptionStatus::ReceivingSteady:
        return head;
      case ReceptionStatus::Stopped:
        return head + QStringLiteral("... stop");
    }
  }
  switch (status) {
    case ReceptionStatus::Receiving:
      return Usb(ReceivingDots);
    case ReceptionStatus::ReceivingSteady:
      return Usb(Receiving);
    case ReceptionStatus::Stopped:
      break;
  }
  return Usb(ReceivingStopped);
}

QStringList OpenMessages(const InputSource& source, std::int32_t result) {
  if (source.kind == SourceKind::OlaUniverse) {
    if (result >= 1) return {};
    return {QStringLiteral("The OLA daemon (olad) is not running. Start it with \"sudo systemctl start olad\" "
                           "(Debian package ola). Kelvaro connects as soon as it runs.")};
  }
  if (result < 1) return {QStringLiteral("Interface USB-DMX512 isn't connected.")};
  if (result > 1) return {QStringLiteral("More than one interface USB-DMX512 connected.")};
  return {};
}

QString FireProblem(const Mapping& record, const FireResult& result) {
  const QString mapping = QStringLiteral("channel %1 (title \"%2\", class \"%3\")")
                              .arg(record.dmxChannel)
                              .arg(QString::fromStdU16String(record.appName))
                              .arg(QString::fromStdU16String(record.appClass));
  switch (result.outcome) {
    case FireOutcome::NoFocus:
      return mapping + QStringLiteral(": the window was found but did not take the keyboard focus; "
                                      "nothing was typed");
    case FireOutcome::CutShort:
      return mapping + QStringLiteral(": the keyboard focus left the window after %1 of %2 key events; "
                                      "the rest was not typed and its held keys were released")
                           .arg(result.keys)
                           .arg(EventCount(record));
    case FireOutcome::Typed:
    case FireOutcome::NotFound:
      break;
  }
  return {};
}

}  // namespace kelvaro::status
