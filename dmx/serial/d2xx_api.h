// SPDX-License-Identifier: GPL-3.0-or-later
// The calls of FTDI's D2XX library (ftd2xx.dll) that the receiver uses,
// declared here after FTDI's D2XX Programmer's Guide, and loaded at run time
// so that Kelvaro starts (and can use the virtual COM port) without the DLL.
#pragma once

#include <cstdint>

namespace kelvaro::dmx::serial::d2xx {

// The guide's types: FT_STATUS is a ULONG, FT_HANDLE a PVOID; the calls use
// the Windows calling convention (WINAPI).
using Status = unsigned long;
using Handle = void*;
using Dword = unsigned long;

inline constexpr Status Ok = 0;             // FT_OK
inline constexpr Status IoError = 4;        // FT_IO_ERROR
inline constexpr Status DeviceNotFound = 2;  // FT_DEVICE_NOT_FOUND

inline constexpr Dword EventRxChar = 1;      // FT_EVENT_RXCHAR
inline constexpr Dword EventModemStatus = 2;  // FT_EVENT_MODEM_STATUS
inline constexpr Dword EventLineStatus = 4;   // FT_EVENT_LINE_STATUS

inline constexpr Dword PurgeRx = 1;  // FT_PURGE_RX
inline constexpr Dword PurgeTx = 2;  // FT_PURGE_TX

// FT_GetModemStatus: the modem status in the lowest byte, the line status in
// the next one. Line status bits:
inline constexpr Dword LineOverrun = 0x02;
inline constexpr Dword LineParity = 0x04;
inline constexpr Dword LineFraming = 0x08;
inline constexpr Dword LineBreak = 0x10;

#ifdef _WIN32
#define KELVARO_D2XX_CALL __stdcall
#else
#define KELVARO_D2XX_CALL
#endif

using CreateDeviceInfoListFn = Status(KELVARO_D2XX_CALL*)(Dword* count);
using OpenFn = Status(KELVARO_D2XX_CALL*)(int device, Handle* handle);
using CloseFn = Status(KELVARO_D2XX_CALL*)(Handle handle);
using ResetDeviceFn = Status(KELVARO_D2XX_CALL*)(Handle handle);
using SetDivisorFn = Status(KELVARO_D2XX_CALL*)(Handle handle, unsigned short divisor);
using SetDataCharacteristicsFn = Status(KELVARO_D2XX_CALL*)(Handle handle, unsigned char wordLength,
                                                            unsigned char stopBits, unsigned char parity);
using SetFlowControlFn = Status(KELVARO_D2XX_CALL*)(Handle handle, unsigned short flow, unsigned char xon,
                                                    unsigned char xoff);
using SetRtsFn = Status(KELVARO_D2XX_CALL*)(Handle handle);
using PurgeFn = Status(KELVARO_D2XX_CALL*)(Handle handle, Dword mask);
using SetTimeoutsFn = Status(KELVARO_D2XX_CALL*)(Handle handle, Dword readTimeout, Dword writeTimeout);
using SetLatencyTimerFn = Status(KELVARO_D2XX_CALL*)(Handle handle, unsigned char milliseconds);
using SetEventNotificationFn = Status(KELVARO_D2XX_CALL*)(Handle handle, Dword mask, void* event);
using GetStatusFn = Status(KELVARO_D2XX_CALL*)(Handle handle, Dword* rxQueue, Dword* txQueue, Dword* events);
using GetModemStatusFn = Status(KELVARO_D2XX_CALL*)(Handle handle, Dword* status);
using ReadFn = Status(KELVARO_D2XX_CALL*)(Handle handle, void* buffer, Dword count, Dword* got);

}  // namespace kelvaro::dmx::serial::d2xx
