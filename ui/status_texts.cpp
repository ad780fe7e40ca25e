#include "ui/status_texts.h"

#ifndef KELVARO_INSTALLED_PROGRAM
#define KELVARO_INSTALLED_PROGRAM "/usr/bin/kelvaro"
#endif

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

QString OpenNextSteps(const InputSource& source, std::int32_t result) {
  if (source.kind != SourceKind::UsbInterface || result >= 1) return {};
#ifdef _WIN32
  return QStringLiteral(
      "Next steps:\n"
      "- Plug the interface in, then choose Tools > DMX Input > USB interface (or start Kelvaro again).\n"
      "- Plugged in already? Open Device Manager: the interface belongs under \"Ports (COM & LPT)\" as "
      "\"USB Serial Port (COMn)\". Shown with a yellow mark or under \"Other devices\", it lacks FTDI's driver: "
      "let Windows Update install it, or install FTDI's CDM driver. A COM port that another program holds "
      "cannot be opened: close that program. To name the port, start Kelvaro with --device=COMn.\n"
      "- DMX from the network: choose Tools > DMX Input > Art-Net universe... or sACN universe... and let "
      "Kelvaro through Windows Firewall when Windows asks.\n"
      "- No hardware at hand: choose Tools > DMX Input > Demo chase (or start Kelvaro with --input=demo).");
#else
  return QStringLiteral(
      "Next steps:\n"
      "- Plug the interface in, then choose Tools > DMX Input > USB interface (or start Kelvaro again).\n"
      "- Plugged in already? Your user may not open it: run \"sudo adduser $USER dialout\" once, then log out "
      "and in again.\n"
      "- DMX from the network: choose Tools > DMX Input > OLA universe (or start Kelvaro with --input=ola:N).\n"
      "- No hardware at hand: choose Tools > DMX Input > Demo chase (or start Kelvaro with --input=demo).");
#endif
}

#ifdef _WIN32
QString HelpPageMissing(const QString& path) {
  return QStringLiteral("The help page is not here: %1\nStart Kelvaro from its Start-menu entry, or install "
                        "Kelvaro again: its installer puts virtual_keys.htm in Kelvaro's folder.")
      .arg(path);
}

QString NoBrowserForHelp(const QString& path) {
  return QStringLiteral("Windows has no program set to open the help page. Open this file in a web browser:\n%1\n"
                        "(F1 opens it by itself once a default web browser is set in Windows' default apps.)")
      .arg(path);
}
#else
QString HelpPageMissing(const QString& path) {
  return QStringLiteral("The help page is not here: %1\nStart Kelvaro from its menu entry, or from the folder "
                        "that holds virtual_keys.htm (/usr/share/kelvaro when it is installed).")
      .arg(path);
}

QString NoBrowserForHelp(const QString& path) {
  return QStringLiteral("No program opened the help page (xdg-open found none). Open this file in a web "
                        "browser:\n%1\n(F1 opens it by itself once a web browser is installed and xdg-open, "
                        "package xdg-utils, can start it.)")
      .arg(path);
}
#endif

QString DesktopWarningText(desktop::DesktopWarning warning, const std::string& reason) {
  switch (warning) {
    case desktop::DesktopWarning::None:
      break;
    case desktop::DesktopWarning::GnomeExtensionOff:
      return QStringLiteral("To reach windows and type on GNOME, enable Kelvaro's GNOME Shell extension "
                            "(installed with Kelvaro): gnome-extensions enable window-finder@kelvaro.invalid "
                            "(GNOME 43, 44) or gnome-extensions enable window-finder-45@kelvaro.invalid "
                            "(GNOME 45 and later), then log out and in");
    case desktop::DesktopWarning::KwinGlobalsWithheld:
      return QStringLiteral("Kelvaro cannot type into KDE Plasma's windows (%1). KWin offers its key input and "
                            "window list only to a program whose desktop entry asks for them and names it by its "
                            "full path: install Kelvaro with its desktop entry (cmake --install), then start the "
                            "installed " KELVARO_INSTALLED_PROGRAM " (or Kelvaro from the menu). Until then only X11 "
                            "windows (programs running through XWayland) get keys.")
          .arg(QString::fromStdString(reason.empty() ? std::string("unknown reason") : reason));
  }
  return {};
}

QString FireProblem(const TriggerRecord& record) {
  if (record.event != TriggerEvent::Fire) return {};
  const QString which = QStringLiteral("channel %1 (title \"%2\", class \"%3\")")
                            .arg(record.channel)
                            .arg(QString::fromStdU16String(record.title))
                            .arg(QString::fromStdU16String(record.className));
  switch (record.outcome) {
    case FireOutcome::NoFocus:
      if (record.title.empty() && record.className.empty()) {
        return which + QStringLiteral(": the keyboard focus is in Kelvaro's own window; nothing was typed");
      }
      return which + QStringLiteral(": the window was found but did not take the keyboard focus; "
                                    "nothing was typed");
    case FireOutcome::CutShort:
      return which + QStringLiteral(": the keyboard focus left the window after %1 of %2 key events; "
                                    "the rest was not typed and its held keys were released")
                         .arg(record.keys)
                         .arg(record.events);
    case FireOutcome::NotDelivered:
      return which + QStringLiteral(": only %1 of %2 key events reached a window; the desktop refused or "
                                    "did not confirm the others")
                         .arg(record.keys)
                         .arg(record.events);
    case FireOutcome::Typed:
    case FireOutcome::NotFound:
      break;
  }
  return {};
}

QString SourceName(const InputSource& source) {
  switch (source.kind) {
    case SourceKind::OlaUniverse:
      return QStringLiteral("OLA universe %1").arg(source.universe);
    case SourceKind::Demo:
      return QStringLiteral("demo");
    case SourceKind::UsbInterface:
      break;
  }
  return QStringLiteral("USB interface");
}

QString SignalHealth(const InputSource& source, double framesPerSecond, const SignalCounts& counts,
                     std::optional<std::chrono::milliseconds> sinceLastFrame) {
  const QString last = sinceLastFrame
                           ? QStringLiteral("last frame %1 s ago").arg(sinceLastFrame->count() / 1000.0, 0, 'f', 1)
                           : QStringLiteral("no frame yet");
  return QStringLiteral("Source: %1   |   %2 frames/s   |   dropped (shifted): %3   |   broken: %4   |   %5")
      .arg(SourceName(source))
      .arg(framesPerSecond, 0, 'f', 1)
      .arg(counts.dropped)
      .arg(counts.broken)
      .arg(last);
}

QString OutcomeWords(FireOutcome outcome) {
  switch (outcome) {
    case FireOutcome::NotFound:
      return QStringLiteral("target not found");
    case FireOutcome::NoFocus:
      return QStringLiteral("focus not confirmed: nothing typed");
    case FireOutcome::CutShort:
      return QStringLiteral("cut short: focus left");
    case FireOutcome::NotDelivered:
      return QStringLiteral("not delivered");
    case FireOutcome::Typed:
      break;
  }
  return QStringLiteral("typed");
}

QString TargetWords(const std::u16string& title, const std::u16string& className) {
  const QString name = QString::fromStdU16String(title);
  if (className.empty()) return title.empty() ? QStringLiteral("(any window)") : name;
  const QString bracketed = QStringLiteral("[%1]").arg(QString::fromStdU16String(className));
  return title.empty() ? bracketed : name + QLatin1Char(' ') + bracketed;
}

QString SignalWords(const TriggerRecord& record) {
  if (record.event == TriggerEvent::SignalBack) {
    return QStringLiteral("signal back after %1 s").arg(record.gapMs / 1000.0, 0, 'f', 3);
  }
  return QStringLiteral("signal lost: no frame for a second");
}

QString TriggerFileFailure(const std::filesystem::path& path, std::error_code error) {
  return QStringLiteral("cannot write the trigger log %1: %2; firing goes on, the Trigger Log window keeps the "
                        "latest records")
      .arg(QString::fromStdString(path.string()), QString::fromStdString(error.message()));
}

QString WindowTitle(const QString& projectName, bool modified, bool stopped) {
  QString title = projectName.isEmpty() ? QStringLiteral("Kelvaro") : projectName + QStringLiteral(" - Kelvaro");
  if (modified) title.prepend(QLatin1Char('*'));
  if (stopped) title += QStringLiteral(" (stopped)");
  return title;
}

QString BeyondChannelCount(std::int32_t channel, std::int32_t channelCount) {
  return QStringLiteral("Never fires: channel %1 lies beyond the %2 channels read (Tools > Set max. DMX channels).")
      .arg(channel)
      .arg(channelCount);
}

QString LastFiringProblem(const QTime& when, FireOutcome outcome) {
  return QStringLiteral("Last firing at %1: %2").arg(when.toString(QStringLiteral("HH:mm:ss")), OutcomeWords(outcome));
}

QString ReceptionTip(bool stopped, bool signalLost) {
  if (stopped) return QStringLiteral("Reception is stopped: no mapping fires (Tools > Stop DMX Receiving, Ctrl+R).");
  if (signalLost) return QStringLiteral("No DMX signal: no frame for a second or more.");
  return QString();
}

QString NoWindowsToPick(const std::string& desktopName) {
  return QStringLiteral("The %1 desktop lists no windows to pick from. Type the window's title as its title bar "
                        "shows it.")
      .arg(QString::fromStdString(desktopName));
}

QString UnsavedQuestion(const QString& projectName) {
  if (projectName.isEmpty()) return QStringLiteral("The mappings have not been saved. Save them first?");
  return QStringLiteral("The mappings have changed since \"%1\" was saved. Save them first?").arg(projectName);
}

QString KeyNotRecordable(const QString& keyName) {
  return QStringLiteral("Not recorded: %1 has no virtual-key code.").arg(keyName);
}

QString InputNotMade(const QString& name, const QString& reason) {
  return QStringLiteral("The DMX input %1 cannot be used: %2").arg(name, reason);
}

QString OlaPatchIntro(unsigned universe) {
  return QStringLiteral(
             "OLA universe %1 has no input port: no DMX from the network reaches it. Patch one of olad's input "
             "ports to it. "
             "Each listens on the network card its device names. An Art-Net port patched to universe %1 hears "
             "the desk's Art-Net universe %1 (port address %1 modulo 16, in the net and subnet of "
             "ola-artnet.conf); an sACN port hears sACN universe %1.")
      .arg(universe);
}

QString OlaNothingToPatch(unsigned universe) {
  return QStringLiteral(
             "OLA universe %1 has no input port, so no DMX from the network reaches it, and olad offers no Art-Net "
             "or sACN (E1.31) "
             "input port to patch. Enable one of those plugins (enabled = true in ola-artnet.conf or ola-e131.conf, "
             "in OLA's configuration folder, /etc/ola for the system service) and restart olad.")
      .arg(universe);
}

QString OlaPatchFailed(unsigned universe, const QString& reason) {
  return QStringLiteral("The input port was not patched to OLA universe %1: %2").arg(universe).arg(reason);
}

QString UnknownProjectInput(const QString& name) {
  return QStringLiteral("the project names a DMX input this version does not know (%1); the current input stays")
      .arg(name);
}

}  // namespace kelvaro::status
