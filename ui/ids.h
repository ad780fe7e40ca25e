// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers of the program's dialogs, controls and menu commands.
// Every widget carries its number as its object name, so tests find it.
#pragma once

namespace kelvaro::ids {

// Dialogs, menus and resources
inline constexpr int MainDialog = 102;
inline constexpr int AddKeysDialog = 129;
inline constexpr int MainMenu = 130;
inline constexpr int AboutDialog = 131;
inline constexpr int MaxChannelsDialog = 134;
inline constexpr int AboutBitmap = 137;
inline constexpr int GraphDialog = 138;
inline constexpr int GraphMenu = 139;
inline constexpr int TriggerLogDialog = 140;
inline constexpr int WindowPickerDialog = 141;
inline constexpr int OlaPatchDialog = 142;
inline constexpr int NetworkInputDialog = 143;

// Common buttons
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;

// Main window controls
inline constexpr int EditButton = 1002;
inline constexpr int MappingList = 1004;
inline constexpr int InsertNewButton = 1005;
inline constexpr int RemoveButton = 1013;
inline constexpr int RemoveAllButton = 1014;
inline constexpr int FirstLevelBar = 1016;  // 1016..1039
inline constexpr int StatusBar = 59393;     // the platform's usual status-bar number

// Add Keys dialog controls
inline constexpr int KeysRelease = 1003;
inline constexpr int KeysRemove = 1004;
inline constexpr int KeysRemoveAll = 1005;
inline constexpr int KeyList = 1006;
inline constexpr int KeyCodeEdit = 1007;
inline constexpr int AppNameEdit = 1008;
inline constexpr int KeysPress = 1009;
inline constexpr int KeysTest = 1010;
inline constexpr int ChannelEdit = 1011;
inline constexpr int AppClassEdit = 1012;
inline constexpr int LevelFromEdit = 1020;
inline constexpr int LevelToEdit = 1021;
inline constexpr int SettleEdit = 1022;
inline constexpr int KeysPickWindow = 1013;
inline constexpr int KeysRecord = 1014;
// Under the class field: which open windows the title and class match now.
inline constexpr int AppMatchNote = 1023;

// Pick Window dialog
inline constexpr int WindowPickerList = 1001;
inline constexpr int WindowPickerAlsoTitle = 1002;
inline constexpr int WindowPickerNote = 1003;

// Patch OLA universe dialog
inline constexpr int OlaPatchArtNet = 1001;
inline constexpr int OlaPatchE131 = 1002;
inline constexpr int OlaPatchList = 1003;

// Art-Net / sACN universe dialog controls
inline constexpr int NetworkUniverseEdit = 1001;
inline constexpr int NetworkCardCombo = 1002;
inline constexpr int NetworkSeenList = 1003;
inline constexpr int NetworkNumberingNote = 1004;

// Receiving channels dialog
inline constexpr int MaxChannelsEdit = 1007;

// Graph window
inline constexpr int GraphStatusLine = 1001;

// Trigger log window
inline constexpr int TriggerLogHealth = 1001;
inline constexpr int TriggerLogTable = 1002;

// Main menu commands
inline constexpr int CmdOpen = 32771;
inline constexpr int CmdSave = 32772;
inline constexpr int CmdExit = 32773;
inline constexpr int CmdVirtualKeyCodes = 32774;
inline constexpr int CmdStopReceiving = 32775;
inline constexpr int CmdAbout = 32776;
inline constexpr int CmdSetMaxChannels = 32777;
inline constexpr int CmdReceivedGraph = 32778;
inline constexpr int CmdTriggerLog = 32779;
inline constexpr int CmdSaveNow = 32780;
inline constexpr int RecentProjectsMenu = 32781;
inline constexpr int InputMenu = 32782;
inline constexpr int CmdInputUsb = 32783;
inline constexpr int CmdInputOla = 32784;
inline constexpr int CmdInputDemo = 32785;
inline constexpr int CmdInputDemoSweep = 32786;
inline constexpr int CmdInputArtNet = 32787;
inline constexpr int CmdInputSacn = 32788;
// Help > Virtual Key Codes (the help page, as Tools > Virtual Key Codes and F1)
inline constexpr int CmdHelpPage = 32791;

// Graph menu commands
inline constexpr int CmdGraphStop = 32796;
inline constexpr int CmdGraphExit = 32797;
inline constexpr int CmdGraphX2 = 32798;
inline constexpr int CmdGraphX1 = 32799;
inline constexpr int CmdGraphX4 = 32800;
inline constexpr int CmdGraphZoomIn = 32806;
inline constexpr int CmdGraphZoomOut = 32807;

// Timers
inline constexpr int ClockTimer = 100;
inline constexpr int GraphTimer = 1;
inline constexpr int SignalWatchTimer = 101;
inline constexpr int HealthTimer = 102;
inline constexpr int SettleTimer = 103;

}  // namespace kelvaro::ids
