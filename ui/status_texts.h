// SPDX-License-Identifier: GPL-3.0-or-later
// The words for what the inputs and the frame handler report (status pane 0,
// the message boxes of start-up, the trigger log) and the texts of the message
// boxes the windows show. The one place these texts live.
#pragma once

#include <QString>
#include <QTime>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <system_error>

#include "dmx/net/universe_receiver.h"
#include "desktop/desktop_choice.h"
#include "dmx/dmx_input.h"
#include "engine/frame_trigger.h"
#include "engine/trigger_record.h"

namespace kelvaro::status {

// The texts of the USB interface (also the demo input's, which plays through it).
// "Interface connect." and "Recieving" are spelt as the program has always
// shown them, on purpose: show crews know the pane by these words, and
// scripts that watch it match them.
inline constexpr char16_t Initial[] = u"Interface";
inline constexpr char16_t Connected[] = u" Interface connect. No signal input.";
inline constexpr char16_t Disconnected[] = u" Interface disconnect.";
inline constexpr char16_t ReceivingDots[] = u" Interface connect. Recieving...";
inline constexpr char16_t Receiving[] = u" Interface connect. Recieving";
inline constexpr char16_t ReceivingStopped[] = u" Interface connect. Recieving... stop";

// The message boxes of the main window and its dialogs.
// "shure" on purpose, as the question has always read.
inline constexpr char16_t QuitQuestion[] = u"Are you shure you want to quit?";
inline constexpr char16_t QuitCaption[] = u"Exit";
inline constexpr char16_t MappingsFull[] = u"Maximum DMX channels are used.";
inline constexpr char16_t KeysFull[] = u"Maximum keys is used.";  // the grammar as it has always read
inline constexpr char16_t KeyOutOfRange[] = u"Key number is out of range!";
inline constexpr char16_t ChannelEmpty[] = u"DMX channel is empty!";
inline constexpr char16_t ChannelOutOfRange[] = u"DMX channel is out of range!";
inline constexpr char16_t LevelFromName[] = u"From level";
inline constexpr char16_t LevelToName[] = u"To level";
inline constexpr char16_t SettleName[] = u"Settle (ms)";
inline constexpr char16_t FieldEmpty[] = u"%1 is empty!";                              // %1: a field's name
inline constexpr char16_t FieldNotANumber[] = u"%1 must be a whole number from 0 to %2!";  // %2: its highest value
inline constexpr char16_t RangeReversed[] = u"From level is above To level!";
// These two, and "Application not match." below, keep their old grammar on purpose.
inline constexpr char16_t MoreReleases[] = u"More release than press!";
inline constexpr char16_t MorePresses[] = u"More press than release!";
inline constexpr char16_t WarningCaption[] = u"Warning!";
inline constexpr char16_t TestNotFound[] = u"Application not match.";
inline constexpr char16_t TestNoFocus[] = u"The window was found but did not take the keyboard focus. No keys were sent.";
inline constexpr char16_t ChannelCountRange[] = u"DMX channel range is from 1 to 512!";
// The About box's line under the product name.
inline constexpr char16_t AboutLicence[] =
    u"Free software under the GNU General Public License, version 3 or later. It comes with no warranty.";
// One of the texts above for a widget or a box.
inline QString Words(const char16_t* text) { return QString::fromUtf16(text); }

// Pane 0 for a state of the input; with a show open, an input that is not
// there also says where to choose another.
QString StateText(const InputChoice& source, InputState state, bool showOpen = false);
// Pane 0 for what the frame handler reports.
QString ReceptionText(const InputChoice& source, ReceptionStatus status);
// The message boxes start-up shows for a result of the input's Open, in order.
QStringList OpenMessages(const InputChoice& source, const OpenResult& result);

// What to do next, shown under the first of those boxes; empty when there is
// nothing to add.
QString OpenNextSteps(const InputChoice& source, const OpenResult& result);
// F1 when the help page cannot be shown: it is not at `path`, or no program
// opened it (each names the file and how to open it, in this system's words).
QString HelpPageMissing(const QString& path);
QString NoBrowserForHelp(const QString& path);
// The start-up box for what the desktop choice asks the user to act on
// (`reason`: the backend's own, worked into the text); empty for None.
QString DesktopWarningText(desktop::DesktopWarning warning, const std::string& reason);
// The same in a few words, for a pane of the status bar.
QString DesktopWarningBrief(desktop::DesktopWarning warning);

// One line on a firing that typed nothing although its window was found, was
// cut short or had keys not delivered; empty for the others and for signal
// lines.
QString FireProblem(const TriggerRecord& record);

// The trigger log window.
// The source in its header: "USB interface", "OLA universe N", "demo".
QString SourceName(const InputChoice& source);
// The header line: source, frames per second, dropped and broken frames, and
// the time since the last frame (none: no frame yet).
QString SignalHealth(const InputChoice& source, double framesPerSecond, const SignalCounts& counts,
                     std::optional<std::chrono::milliseconds> sinceLastFrame);
// "typed", "target not found", "focus not confirmed: nothing typed", "cut short: focus left",
// "not delivered".
QString OutcomeWords(FireOutcome outcome);
// The target column: the title, the class in brackets when there is one.
QString TargetWords(const std::u16string& title, const std::u16string& className);
// A signal line: "signal lost: no frame for a second" (or for the source's
// loss time), "signal back after 2.350 s".
QString SignalWords(const TriggerRecord& record);
// Standard error, once, when the trigger log file cannot be written.
QString TriggerFileFailure(const std::filesystem::path& path, std::error_code error);

// The main window's title: the project's file name (none: the program's name
// alone), with a leading "*" while something is unsaved.
// " (stopped)" follows while "Stop DMX Receiving " is checked. While a demo
// plays, the title says so (`demo`: the input read now).
QString WindowTitle(const QString& projectName, bool modified, bool stopped = false,
                    const std::optional<InputChoice>& demo = std::nullopt);
// Once, when a show is saved while the demo plays: what the show keeps
// instead (`kept`: the name of its own input; empty: none).
QString DemoNotSaved(const QString& kept);
// When a show names the demo as its input: it is not started (`current`: the
// input read instead).
QString DemoNotStarted(const QString& projectName, const InputChoice& current);
// The tip of a mapping line whose channel the receiver never reads.
QString BeyondChannelCount(std::int32_t channel, std::int32_t channelCount);
// The tip of a mapping line whose last firing typed nothing.
QString LastFiringProblem(const QTime& when, FireOutcome outcome);
// The status bar's tip: what its colour says (`lossTime`: how long no frame
// came before the signal counted as lost).
QString ReceptionTip(bool stopped, bool signalLost, std::chrono::milliseconds lossTime = std::chrono::seconds(1));
// The same while the input does not find its source.
QString InputAbsentTip();
// Add Keys' record mode, for a key that has no virtual-key code.
QString KeyNotRecordable(const QString& keyName);
// Add Keys' Pick Window when the desktop lists no window.
QString NoWindowsToPick(const std::string& desktopName);
// Pick Window's check box, its tip, and the note under it for a window
// without a class and for one whose class other windows share.
inline constexpr char16_t PickAlsoTitle[] = u"Also match this title";
inline constexpr char16_t PickAlsoTitleTip[] =
    u"Without it the keys go to the window of this class whatever its title becomes (a saved document, a slide "
    u"show started, a clip playing)";
inline constexpr char16_t PickNoClass[] = u"This window has no class: it is found by its title.";
QString PickSharedClass(int others, const QString& className);
// Add Keys, under the class field: the open windows the title and class
// fields match now (`titles`, top-most first, Kelvaro's own left out);
// `listed`: whether the desktop listed any window at all.
QString MatchingWindows(const std::string& desktopName, bool listed, bool fieldsEmpty, const QStringList& titles);
// The same with every title on a line of its own, for the tip.
QString MatchingWindowsTip(const QStringList& titles);
// The question before unsaved mappings would be lost.
QString UnsavedQuestion(const QString& projectName);
// Tools > DMX Input when this build cannot make the input chosen.
QString InputNotMade(const QString& name, const QString& reason);
// The reason for that box when this build has no input of the kind.
QString InputNotInThisBuild(InputKind kind);
// The command line's --input when the name is no input.
std::string BadInputName(const std::string& name, InputNameError error);
// Patch OLA universe: what the dialog is for.
QString OlaPatchIntro(unsigned universe);
// When the OLA universe chosen has no input port and olad has no Art-Net or
// sACN port to patch.
QString OlaNothingToPatch(unsigned universe);
// When olad did not take the patch.
QString OlaPatchFailed(unsigned universe, const QString& reason);
// Standard error when a project names an input this version does not know.
QString UnknownProjectInput(const QString& name);

// What pane 0 adds for a network input: " from Desk (10.0.0.5), 44 fps", the
// sources that make the frame (those of a lower priority left out).
QString NetworkSources(const std::vector<net::SourceView>& sources);
// The Art-Net / sACN universe dialog: its title, labels, the card list's
// entries, how desks number universes, the list of universes seen.
QString NetworkInputTitle(bool artNet);
QString NetworkUniverseLabel(bool artNet);
QString NetworkCardLabel();
QString AllNetworkCards();
QString NetworkCard(const QString& name, const QString& address);
QString UniverseNumbering(bool artNet);
QString UniversesSeenLabel();
QStringList UniversesSeenColumns();

// One Kelvaro per input. A box of the running copy's that blocks nothing,
// when Kelvaro was started again on the input it reads (`input`: its
// SourceName) and handed it the show `projectName` (empty: none).
QString SecondStartHere(const QString& input, const QString& projectName);
// The second start's own box, before it ends, when the copy that reads its
// input (process `pid`, 0: not known) does not answer.
QString OtherCopyNotAnswering(const QString& input, qint64 pid);
// Why Tools > DMX Input (or a show's input) cannot switch to an input that
// another copy reads (a reason for InputNotMade).
QString InputReadByAnotherCopy(qint64 pid);

}  // namespace kelvaro::status
