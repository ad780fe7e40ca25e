// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/status_texts.h"

#include <algorithm>

#include "common/file_path.h"
#include "common/system_file.h"

#ifndef KELVARO_INSTALLED_PROGRAM
// Must be a string literal: DesktopWarningText joins it to its neighbours at compile time, which a
// variable or a function call would not allow.
#define KELVARO_INSTALLED_PROGRAM "/usr/bin/kelvaro"
#endif

namespace kelvaro::status {

namespace {

// Reads up to the terminating zero, so the text passed in must have one.
QString Usb(const char16_t* text) { return QString::fromUtf16(text); }

// " OLA universe 7: ", " Art-Net universe 5 (eth0): ": the head of pane 0 for
// the inputs that name their universe.
QString Universe(const InputChoice& source) { return QLatin1Char(' ') + SourceName(source) + QStringLiteral(": "); }

// "a second", "2.5 s", "4 s": a loss time (none known: a second).
QString Seconds(std::chrono::milliseconds time) {
  // Zero, the value for a time not known, also ends here, as does exactly 1000 ms.
  if (time.count() <= 1000) return QStringLiteral("a second");
  // Dividing by 1000.0 keeps the fraction, and the 'g' format drops trailing zeros: 2500 ms gives
  // "2.5 s", 4000 ms gives "4 s".
  return QStringLiteral("%1 s").arg(QString::number(time.count() / 1000.0, 'g', 3));
}

// " Demo chase (no real input): ": the demo's words never read as an interface's.
QString DemoHead(const InputChoice& source) {
  // Any mode other than Sweep is worded as the chase.
  return source.demo == DemoMode::Sweep ? QStringLiteral(" Demo sweep (no real input): ")
                                        : QStringLiteral(" Demo chase (no real input): ");
}

}  // namespace

// Picks the wording by kind of input first and by state second, then adds the advice where it
// applies. Art-Net universe 5, Lost, with `showOpen` gives " Art-Net universe 5: signal lost: no
// source sends the universe. Choose an input: Tools > DMX Input."
QString StateText(const InputChoice& source, InputState state, bool showOpen) {
  QString text;
  if (source.kind == InputKind::Demo) {
    // The demo has no source that could be lost or missing, so both other states read "stopped."
    text = DemoHead(source) +
           (state == InputState::Connected ? QStringLiteral("No signal input.") : QStringLiteral("stopped."));
  } else if (source.kind == InputKind::Ola) {
    switch (state) {
      case InputState::Connected:
        text = Universe(source) + QStringLiteral("connected. No signal input.");
        break;
      case InputState::Lost:
        text = Universe(source) + QStringLiteral("olad stopped, reconnecting...");
        break;
      case InputState::NotFound:
        text = Universe(source) + QStringLiteral("olad is not running, retrying...");
        break;
    }
  } else if (source.IsNetwork()) {
    switch (state) {
      case InputState::Connected:
        text = Universe(source) + QStringLiteral("listening. No signal input.");
        break;
      case InputState::Lost:
        text = Universe(source) + QStringLiteral("signal lost: no source sends the universe.");
        break;
      case InputState::NotFound:
        text = Universe(source) + QStringLiteral("not listening, retrying...");
        break;
    }
  } else {
    // The USB interface has two texts only: Lost and NotFound look the same in the pane.
    text = Usb(state == InputState::Connected ? Connected : Disconnected);
  }
  // The advice starts with a space because each text above ends its own sentence. A connected
  // input never gets it, whatever `showOpen` says.
  if (showOpen && state != InputState::Connected) text += QStringLiteral(" Choose an input: Tools > DMX Input.");
  return text;
}

// Inputs other than USB build their text from a head that names the source and return inside the
// first switch; USB goes on to the second one, with its fixed texts. Receiving and ReceivingSteady
// differ only by the dots: " sACN universe 1: receiving..." against " sACN universe 1: receiving".
QString ReceptionText(const InputChoice& source, ReceptionStatus status) {
  if (source.kind != InputKind::Usb) {
    // The + binds tighter than the ?:, so each branch is a complete head: the demo is "playing", a
    // universe is "receiving".
    const QString head = source.kind == InputKind::Demo ? DemoHead(source) + QStringLiteral("playing")
                                                        : Universe(source) + QStringLiteral("receiving");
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

// An empty list means there is nothing to tell. A message does not always mean failure: an input
// that opened well still gets one when several USB interfaces were found.
QStringList OpenMessages(const InputChoice& source, const OpenResult& result) {
  switch (result.reason) {
    case OpenReason::Ok:
      if (source.kind == InputKind::Usb && result.interfaces > 1) {
        return {QStringLiteral("More than one interface USB-DMX512 connected.")};
      }
      return {};
    case OpenReason::NoInterface:
    // Both failures are told in the same words; OpenNextSteps then lists what to check for either
    // of them.
    case OpenReason::SetupRefused:
      return {QStringLiteral("Interface USB-DMX512 isn't connected.")};
    case OpenReason::DaemonAbsent:
      return {QStringLiteral("The OLA daemon (olad) is not running. Start it with \"sudo systemctl start olad\" "
                             "(Debian package ola). Kelvaro connects as soon as it runs.")};
    // Here the card appears twice for a network input, once inside SourceName's brackets and once
    // as the missing interface: "Art-Net universe 5 (eth0) cannot be received: this machine has no
    // network interface eth0."
    case OpenReason::NetworkInterfaceMissing:
      return {QStringLiteral("%1 cannot be received: this machine has no network interface %2.")
                  .arg(SourceName(source), QString::fromStdString(source.networkInterface))};
    case OpenReason::PortUnavailable:
      return {QStringLiteral("%1 cannot be received: the network port could not be opened (%2).")
                  .arg(SourceName(source), QString::fromStdString(result.detail))};
  }
  return {};
}

// Only a USB interface that failed to open gets these steps; the other inputs carry their advice
// in OpenMessages. The two versions differ by system because drivers, port names and permissions
// do, so a change to the shared steps has to be made in both.
QString OpenNextSteps(const InputChoice& source, const OpenResult& result) {
  if (source.kind != InputKind::Usb || result.ok()) return {};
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
      "- DMX from the network: choose Tools > DMX Input > Art-Net universe... or sACN universe... (or OLA "
      "universe when olad runs).\n"
      "- No hardware at hand: choose Tools > DMX Input > Demo chase (or start Kelvaro with --input=demo).");
#endif
}

#ifdef _WIN32
// Both systems define this function and NoBrowserForHelp with the same signatures, so callers need
// no condition of their own. Only the advice on where the page belongs and how it is opened
// differs.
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

// Empty for None, so a caller can test the text itself to see whether there is anything to show.
// `reason` is used in the KWin text only.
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
      // The brackets after "windows" are always filled: an empty reason is replaced by "unknown
      // reason" further down. The program's path is part of the literal, not a placeholder.
      return QStringLiteral("Kelvaro cannot type into KDE Plasma's windows (%1). KWin offers its key input and "
                            "window list only to a program whose desktop entry asks for them and names it by its "
                            "full path: install Kelvaro with its desktop entry (cmake --install), then start the "
                            "installed " KELVARO_INSTALLED_PROGRAM " (or Kelvaro from the menu). Until then only X11 "
                            "windows (programs running through XWayland) get keys.")
          .arg(QString::fromStdString(reason.empty() ? std::string("unknown reason") : reason));
  }
  return {};
}

// The short form of DesktopWarningText, with the same cases: a new warning needs an entry in both,
// or one of the two stays empty.
QString DesktopWarningBrief(desktop::DesktopWarning warning) {
  switch (warning) {
    case desktop::DesktopWarning::None:
      break;
    case desktop::DesktopWarning::GnomeExtensionOff:
      return QStringLiteral("No keys: GNOME extension off");
    case desktop::DesktopWarning::KwinGlobalsWithheld:
      return QStringLiteral("No keys: KWin withholds its key input");
  }
  return {};
}

// A sentence for a firing that went wrong, empty for records of other events and for the outcomes
// Typed and NotFound. Each sentence begins with the mapping's channel, title and class, so it can
// be understood on its own.
QString FireProblem(const TriggerRecord& record) {
  if (record.event != TriggerEvent::Fire) return {};
  const QString which = QStringLiteral("channel %1 (title \"%2\", class \"%3\")")
                            .arg(record.channel)
                            .arg(QString::fromStdU16String(record.title))
                            .arg(QString::fromStdU16String(record.className));
  switch (record.outcome) {
    case FireOutcome::OwnWindow:
      // A mapping with neither title nor class types into whatever has the focus, so here no
      // window was named: Kelvaro merely happened to be in front. The other text is for a mapping
      // that names one of Kelvaro's windows.
      if (record.title.empty() && record.className.empty()) {
        return which + QStringLiteral(": the keyboard focus is in Kelvaro's own window; nothing was typed");
      }
      return which + QStringLiteral(": the window named is Kelvaro's own; nothing is ever typed into it");
    case FireOutcome::NoAnswer:
      // The arg calls bind to this literal before the + joins it to `which`. The counts therefore
      // fill this text's own %1 and %2 and leave a percent sign in the title alone.
      return which + QStringLiteral(": the desktop did not answer (a stopped or busy compositor or GNOME Shell, "
                                    "a disabled extension) after %1 of %2 key events; the rest was not typed")
                         .arg(record.keys)
                         .arg(record.events);
    case FireOutcome::NoFocus:
      return which + QStringLiteral(": the window was found but did not take the keyboard focus; "
                                    "nothing was typed");
    case FireOutcome::CutShort:
      // `keys` is what was typed and `events` the whole cue, so 3 and 8 read "after 3 of 8 key
      // events".
      return which + QStringLiteral(": the keyboard focus left the window after %1 of %2 key events; "
                                    "the rest was not typed and its held keys were released")
                         .arg(record.keys)
                         .arg(record.events);
    case FireOutcome::NotDelivered:
      return which + QStringLiteral(": only %1 of %2 key events reached a window; the desktop refused or "
                                    "did not confirm the others")
                         .arg(record.keys)
                         .arg(record.events);
    // Neither outcome is reported here; OutcomeWords does have words for both.
    case FireOutcome::Typed:
    case FireOutcome::NotFound:
      break;
  }
  return {};
}

// The one wording of an input that the pane texts, the messages and the hand-over between copies
// share, so a change here shows in all of them. Art-Net universe 5 on eth0 gives "Art-Net universe
// 5 (eth0)"; without a card the brackets are left out.
QString SourceName(const InputChoice& source) {
  const QString on = source.networkInterface.empty()
                         ? QString()
                         : QStringLiteral(" (%1)").arg(QString::fromStdString(source.networkInterface));
  switch (source.kind) {
    case InputKind::Ola:
      // The card is not added for OLA, even if one is set in the choice.
      return QStringLiteral("OLA universe %1").arg(source.universe);
    case InputKind::ArtNet:
      return QStringLiteral("Art-Net universe %1").arg(source.universe) + on;
    case InputKind::Sacn:
      return QStringLiteral("sACN universe %1").arg(source.universe) + on;
    case InputKind::Demo:
      return QStringLiteral("demo");
    case InputKind::Usb:
      break;
  }
  return QStringLiteral("USB interface");
}

// One line of figures, in the order source, rate, dropped, broken, last frame. The rate and the
// age are rounded to one decimal: 1234 ms since the last frame reads "last frame 1.2 s ago".
QString SignalHealth(const InputChoice& source, double framesPerSecond, const SignalCounts& counts,
                     std::optional<std::chrono::milliseconds> sinceLastFrame) {
  // Tests whether a time is there, not whether it is zero: a frame that came just now reads "0.0 s
  // ago", while "no frame yet" needs an empty optional.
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

// Short phrases without a full stop, made to follow other words, as in LastFiringProblem. Typed
// leaves the switch and takes the last return, which a value without a case of its own would take
// too.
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
    case FireOutcome::OwnWindow:
      return QStringLiteral("refused: Kelvaro's own window");
    case FireOutcome::NoAnswer:
      return QStringLiteral("the desktop did not answer");
    case FireOutcome::Typed:
      break;
  }
  return QStringLiteral("typed");
}

// Title and class give four forms: "(any window)" for neither, the bare title, "[class]" alone, or
// "title [class]". The brackets show that a lone name is a class and not a title.
QString TargetWords(const std::u16string& title, const std::u16string& className) {
  const QString name = QString::fromStdU16String(title);
  if (className.empty()) return title.empty() ? QStringLiteral("(any window)") : name;
  const QString bracketed = QStringLiteral("[%1]").arg(QString::fromStdU16String(className));
  return title.empty() ? bracketed : name + QLatin1Char(' ') + bracketed;
}

// For records of the signal and of the desktop only. Whatever is neither a desktop warning nor
// SignalBack is worded as a loss, so a Fire record passed here would read "signal lost".
QString SignalWords(const TriggerRecord& record) {
  if (record.event == TriggerEvent::DesktopWarning) {
    // The record holds the warning as a code, so the comparison goes through DesktopWarningCode.
    // Any other code gets the KWin text.
    if (record.warning == desktop::DesktopWarningCode(desktop::DesktopWarning::GnomeExtensionOff)) {
      return QStringLiteral("desktop: Kelvaro's GNOME Shell extension is off; no window is found or typed into");
    }
    return QStringLiteral("desktop: KWin withholds its key input and window list from Kelvaro; nothing is typed");
  }
  if (record.event == TriggerEvent::SignalBack) {
    // Three decimals keep every millisecond of the gap: 1500 reads "1.500 s". The text for a loss
    // below uses the rougher wording of Seconds.
    return QStringLiteral("signal back after %1 s").arg(record.gapMs / 1000.0, 0, 'f', 3);
  }
  return QStringLiteral("signal lost: no frame for ") + Seconds(std::chrono::milliseconds(record.gapMs));
}

QString TriggerFileFailure(const std::filesystem::path& path, std::error_code error) {
  // Path and error go into one arg call, which fills both places in a single pass: a path that
  // contains "%2" is shown as it is.
  return QStringLiteral("cannot write the trigger log %1: %2; firing goes on, the Trigger Log window keeps the "
                        "latest records")
      .arg(QString::fromStdU16String(common::PathToU16(path)), QString::fromStdU16String(common::ErrorWords(error)));
}

// The parts have a fixed order: star, project, program, demo, stopped. A changed show called
// "Gala" on a stopped chase gives "*Gala - Kelvaro - Demo chase (no real input) (stopped)";
// changed mappings without a project give "*Kelvaro".
QString WindowTitle(const QString& projectName, bool modified, bool stopped, const std::optional<InputChoice>& demo) {
  QString title = projectName.isEmpty() ? QStringLiteral("Kelvaro") : projectName + QStringLiteral(" - Kelvaro");
  if (modified) title.prepend(QLatin1Char('*'));
  // An input may be passed that is not a demo; it adds nothing to the title.
  if (demo && demo->IsDemo()) {
    title += demo->demo == DemoMode::Sweep ? QStringLiteral(" - Demo sweep (no real input)")
                                           : QStringLiteral(" - Demo chase (no real input)");
  }
  if (stopped) title += QStringLiteral(" (stopped)");
  return title;
}

// `kept` names the input the show file already has. When it is empty the show would be left
// without any input, so that text also says what to do before the show.
QString DemoNotSaved(const QString& kept) {
  if (kept.isEmpty()) {
    return QStringLiteral("The demo is never saved as a show's input: the show names no input. Before the show, "
                          "choose its real input in Tools > DMX Input and save again.");
  }
  return QStringLiteral("The demo is never saved as a show's input: the show keeps its input %1.").arg(kept);
}

QString DemoNotStarted(const QString& projectName, const InputChoice& current) {
  // Both names are filled in by one arg call, so a percent sign in the project's name cannot take
  // the place of the input's.
  return QStringLiteral("\"%1\" names the demo as its input. A show never starts the demo: Kelvaro reads the %2 "
                        "instead. Choose the show's real input in Tools > DMX Input and save the show.")
      .arg(projectName, SourceName(current));
}

// Channel 300 with 256 channels read gives "Never fires: channel 300 lies beyond the 256 channels
// read". The comparison is the caller's: nothing here checks that the channel really is too high.
QString BeyondChannelCount(std::int32_t channel, std::int32_t channelCount) {
  return QStringLiteral("Never fires: channel %1 lies beyond the %2 channels read (Tools > Set max. DMX channels).")
      .arg(channel)
      .arg(channelCount);
}

QString LastFiringProblem(const QTime& when, FireOutcome outcome) {
  return QStringLiteral("Last firing at %1: %2").arg(when.toString(QStringLiteral("HH:mm:ss")), OutcomeWords(outcome));
}

// Stopped is tested before the loss: while reception is stopped, a missing signal is not the
// reason that nothing fires. With neither, the result is an empty string, and a widget given that
// as its tool tip shows none.
QString ReceptionTip(bool stopped, bool signalLost, std::chrono::milliseconds lossTime) {
  if (stopped) return QStringLiteral("Reception is stopped: no mapping fires (Tools > Stop DMX Receiving, Ctrl+R).");
  // The time is the limit after which a signal counts as lost, not the time that has passed, hence
  // "or more".
  if (signalLost) return QStringLiteral("No DMX signal: no frame for %1 or more.").arg(Seconds(lossTime));
  return QString();
}

QString InputAbsentTip() {
  return QStringLiteral("No DMX signal: the input does not find its source. Choose another in Tools > DMX Input.");
}

QString NoWindowsToPick(const std::string& desktopName) {
  return QStringLiteral("The %1 desktop lists no windows to pick from. Type the window's title as its title bar "
                        "shows it.")
      .arg(QString::fromStdString(desktopName));
}

// `others` leaves out the picked window itself. Both forms take the same two placeholders, so the
// arg calls serve either one; the class goes in last, and percent signs in it stay as they are.
QString PickSharedClass(int others, const QString& className) {
  return (others == 1 ? QStringLiteral("%1 other open window has the class \"%2\": tick the box to send the keys "
                                       "to this one only.")
                      : QStringLiteral("%1 other open windows have the class \"%2\": tick the box to send the keys "
                                       "to this one only."))
      .arg(others)
      .arg(className);
}

namespace {

// A window without a title gets words of its own, as an empty pair of quotes would tell the user
// nothing. Used for the short list and for the tip, so that both name a window alike.
QString QuotedTitle(const QString& title) {
  return title.isEmpty() ? QStringLiteral("(untitled)") : QStringLiteral("\"%1\"").arg(title);
}

}  // namespace

// The order of the tests matters. Empty fields match by focus, whatever windows are open. A
// desktop that lists no windows has no titles to pass either, and must be caught before the empty
// list is taken to mean that nothing matches.
QString MatchingWindows(const std::string& desktopName, bool listed, bool fieldsEmpty, const QStringList& titles) {
  if (fieldsEmpty) return QStringLiteral("No title and no class: the keys go to whatever window has the focus.");
  if (!listed) {
    return QStringLiteral("The %1 desktop lists no windows: the title and class are looked up when a cue fires.")
        .arg(QString::fromStdString(desktopName));
  }
  if (titles.isEmpty()) return QStringLiteral("No open window matches now.");
  // The first few; the tip lists them all.
  constexpr int Shown = 3;
  QStringList quoted;
  // Stops at the shorter of the two: three of five titles are quoted and " and 2 more" follows,
  // while two titles are both shown without an addition.
  for (int i = 0; i < std::min<int>(Shown, static_cast<int>(titles.size())); ++i) quoted << QuotedTitle(titles[i]);
  QString list = quoted.join(QStringLiteral(", "));
  if (titles.size() > Shown) list += QStringLiteral(" and %1 more").arg(titles.size() - Shown);
  if (titles.size() == 1) return QStringLiteral("1 window matches now: %1").arg(list);
  // The count is filled in before the list, so percent signs in a window's title are not taken for
  // placeholders.
  return QStringLiteral("%1 windows match now: %2").arg(titles.size()).arg(list);
}

// Every title on a line of its own, in the order given and without the limit of three that
// MatchingWindows keeps. No titles give an empty string.
QString MatchingWindowsTip(const QStringList& titles) {
  QStringList lines;
  for (const QString& title : titles) lines << QuotedTitle(title);
  return lines.join(QLatin1Char('\n'));
}

// A project without a name has never been saved, so the question cannot speak of changes since the
// last save.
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

// Clauses without a capital or a full stop, to follow a colon as in InputNotMade. USB and the demo
// have no reason of their own and take the general one at the end.
QString InputNotInThisBuild(InputKind kind) {
  switch (kind) {
    case InputKind::Ola:
#ifdef _WIN32
      return QStringLiteral("there is no OLA input on Windows (OLA has no Windows version)");
#else
      return QStringLiteral("this build has no OLA input (build it with libola-dev installed)");
#endif
    case InputKind::ArtNet:
      return QStringLiteral("this version of Kelvaro does not receive Art-Net");
    case InputKind::Sacn:
      return QStringLiteral("this version of Kelvaro does not receive sACN (E1.31)");
    case InputKind::Usb:
    case InputKind::Demo:
      break;
  }
  return QStringLiteral("this build has no such input");
}

// UnknownKind leaves the switch for the last line, which lists the accepted forms. The other
// errors name only the part that is wrong, since the kind was recognised.
std::string BadInputName(const std::string& name, InputNameError error) {
  switch (error) {
    case InputNameError::UnknownKind:
      break;
    case InputNameError::BadNumber:
      return "not a universe number: " + name;
    case InputNameError::NumberOutOfRange:
      // The limits come from the constants, so this text follows when they change.
      return "universe out of range: " + name + " (Art-Net 0 to " + std::to_string(MaxArtNetPortAddress) +
             ", sACN " + std::to_string(MinSacnUniverse) + " to " + std::to_string(MaxSacnUniverse) + ")";
    case InputNameError::BadInterface:
      return "not a network interface name or IPv4 address: " + name;
  }
  return "not an input: " + name + " (usb, ola[:N], artnet:N[@IFACE], sacn:N[@IFACE], demo, demo:sweep)";
}

// A single arg call fills every %1. The remainder is not worked out in the text: universe 18 reads
// "port address 18 modulo 16", which is 2.
QString OlaPatchIntro(unsigned universe) {
  return QStringLiteral(
             "OLA universe %1 has no input port: no DMX from the network reaches it. Patch one of olad's input "
             "ports to it. "
             "Each listens on the network card its device names. An Art-Net port patched to universe %1 hears "
             "the desk's Art-Net universe %1 (port address %1 modulo 16, in the net and subnet of "
             "ola-artnet.conf); an sACN port hears sACN universe %1.")
      .arg(universe);
}

// For the case where patching cannot help because olad offers no suitable port; OlaPatchIntro
// covers the one where a port only has to be chosen.
QString OlaNothingToPatch(unsigned universe) {
  return QStringLiteral(
             "OLA universe %1 has no input port, so no DMX from the network reaches it, and olad offers no Art-Net "
             "or sACN (E1.31) "
             "input port to patch. Enable one of those plugins (enabled = true in ola-artnet.conf or ola-e131.conf, "
             "in OLA's configuration folder, /etc/ola for the system service) and restart olad.")
      .arg(universe);
}

QString OlaPatchFailed(unsigned universe, const QString& reason) {
  // The number goes in first and the reason last, so percent signs in the reason are left as they
  // are.
  return QStringLiteral("The input port was not patched to OLA universe %1: %2").arg(universe).arg(reason);
}

QString UnknownProjectInput(const QString& name) {
  return QStringLiteral("the project names a DMX input this version does not know (%1); the current input stays")
      .arg(name);
}

// Gives a tail for another text, hence the space in front: " from Desk (its address), 44 fps",
// with " + " between several senders. Nothing at all comes back when no source counts, so the text
// before it stays whole.
QString NetworkSources(const std::vector<net::SourceView>& sources) {
  QStringList parts;
  for (const net::SourceView& s : sources) {
    if (!s.counts) continue;
    const QString address = QString::fromStdString(net::FormatAddress(s.address));
    // A sender that gives no name is shown by its address alone, without brackets.
    const QString who = s.name.empty() ? address : QStringLiteral("%1 (%2)").arg(QString::fromStdString(s.name), address);
    // Rounded to whole frames: 43.6 reads "44 fps".
    parts << QStringLiteral("%1, %2 fps").arg(who).arg(s.rate, 0, 'f', 0);
  }
  return parts.isEmpty() ? QString() : QStringLiteral(" from ") + parts.join(QStringLiteral(" + "));
}

QString NetworkInputTitle(bool artNet) {
  return artNet ? QStringLiteral("Art-Net universe") : QStringLiteral("sACN universe");
}

QString NetworkUniverseLabel(bool artNet) {
  return artNet ? QStringLiteral("Port-Address (universe):") : QStringLiteral("Universe:");
}

QString NetworkCardLabel() { return QStringLiteral("Network card:"); }

QString AllNetworkCards() { return QStringLiteral("All network cards"); }

QString NetworkCard(const QString& name, const QString& address) {
  return QStringLiteral("%1 (%2)").arg(name, address);
}

// The ranges are written out here, while BadInputName takes its limits from constants: a change of
// the limits has to be made in this text by hand.
QString UniverseNumbering(bool artNet) {
  return artNet ? QStringLiteral(
                      "Art-Net counts universes from 0: Net, Sub-Net and Universe make one Port-Address "
                      "(0-32767). A desk that numbers its universes from 1 often sends its universe 1 as "
                      "Port-Address 0: see the desk's network settings.")
                : QStringLiteral("sACN counts universes from 1 (1-63999), as desks show them.");
}

QString UniversesSeenLabel() { return QStringLiteral("Universes seen on the network (double-click to take one):"); }

QStringList UniversesSeenColumns() {
  return {QStringLiteral("Universe"), QStringLiteral("Sender"), QStringLiteral("Address")};
}

namespace {
// A process id of 0 means that the lock did not tell who holds it; the number is then left out
// rather than shown as 0.
QString OtherCopy(qint64 pid) {
  return pid > 0 ? QStringLiteral("another Kelvaro (process %1)").arg(pid) : QStringLiteral("another Kelvaro");
}
}  // namespace

// HandOverQueue passes the file name of the project handed over, or an empty one when the second
// start named none. Both texts then give the same reason for there being one window.
QString SecondStartHere(const QString& input, const QString& projectName) {
  const QString start =
      QStringLiteral("Kelvaro was started again for the %1, which this window already reads. ").arg(input);
  if (projectName.isEmpty()) {
    return start + QStringLiteral("Only this window stays: two would fire every cue twice.");
  }
  return start + QStringLiteral("The show \"%1\" opens here instead: two windows would fire every cue twice.")
                     .arg(projectName);
}

// Names the input and its holder first, then adds the way out for this system. The process id
// appears in the advice only when it is known, since a made-up number would send the user to end
// some other program.
QString OtherCopyNotAnswering(const QString& input, qint64 pid) {
  QString text = QStringLiteral("The %1 is read by %2, which does not answer. Two copies would fire every cue "
                                "twice, so this one ends. ")
                     .arg(input, OtherCopy(pid));
#ifdef _WIN32
  text += pid > 0 ? QStringLiteral("Close the other Kelvaro window, or end kelvaro.exe with PID %1 in Task Manager "
                                   "(Details), then start Kelvaro again.")
                        .arg(pid)
                  : QStringLiteral("Close the other Kelvaro window, or end it in Task Manager, then start Kelvaro again.");
#else
  // Without an id there is no kill command to offer, so closing the window is all that is left to
  // advise.
  text += pid > 0 ? QStringLiteral("Close the other Kelvaro window, or end it (kill %1), then start Kelvaro again.").arg(pid)
                  : QStringLiteral("Close the other Kelvaro window, then start Kelvaro again.");
#endif
  return text;
}

// SingleCopy::Claim returns this as its refusal and an empty string as its consent, so this text
// must never be empty.
QString InputReadByAnotherCopy(qint64 pid) {
  return QStringLiteral("%1 reads it already, and two copies would fire every cue twice. Choose it in that window, "
                        "or close that one first.")
      .arg(OtherCopy(pid));
}

}  // namespace kelvaro::status
