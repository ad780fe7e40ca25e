// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for FTDI's ftd2xx.dll, built by us for the tests: the real
// receiver and its D2XX port run unchanged against it (under Wine). Behind it
// is the simulated interface of dmx/serial/simulated_line, which counts the
// attached devices, logs the set-up calls and can be told to fail them; the
// tests put frames on the line through the StandIn_ calls at the end.
//
// It keeps what the FTDI driver keeps: a receive queue, and the line status
// of the last break for FT_GetModemStatus, signalling the event given to
// FT_SetEventNotification when a break arrives. A purge of the receive queue
// drops what came before the latest break: on the wire the receiver's purge
// follows the break event before the rest of the frame is in, and a frame is
// put in the queue whole here.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dmx/serial/d2xx_api.h"
#include "dmx/serial/simulated_line.h"

#define STAND_IN_EXPORT extern "C" __declspec(dllexport)

namespace {

using namespace kelvaro::dmx::serial;
namespace ft = kelvaro::dmx::serial::d2xx;

struct Device {
  std::shared_ptr<SimulatedLine> line = std::make_shared<SimulatedLine>();
  SimulatedLayer layer{line};

  std::mutex mutex;  // guards everything below
  std::condition_variable arrived;
  std::unique_ptr<SerialPort> port;  // the simulated interface, for the set-up calls
  bool unplugged = false;
  std::vector<std::uint8_t> queue;  // received, not read
  std::size_t frameStart = 0;       // where the bytes after the latest break begin
  ft::Dword lineStatus = 0;
  ft::Dword eventMask = 0;
  HANDLE event = nullptr;
  ft::Dword readTimeoutMs = 0;
  std::vector<std::string> calls;  // what was asked of the device, in order
};

Device& TheDevice() {
  static Device* device = new Device;  // lives as long as the process
  return *device;
}

const ft::Handle kHandle = reinterpret_cast<ft::Handle>(0x5eed);

void Note(Device& d, std::string call) {
  std::lock_guard lock(d.mutex);
  d.calls.push_back(std::move(call));
}

ft::Status Checked(ft::Handle handle) {
  Device& d = TheDevice();
  std::lock_guard lock(d.mutex);
  if (handle != kHandle || !d.port) return ft::IoError;
  return d.unplugged ? ft::IoError : ft::Ok;
}

}  // namespace

STAND_IN_EXPORT ft::Status __stdcall FT_CreateDeviceInfoList(ft::Dword* count) {
  std::int32_t devices = 0;
  if (!TheDevice().layer.CountDevices(devices)) return ft::IoError;
  *count = static_cast<ft::Dword>(std::max(devices, 0));
  return ft::Ok;
}

STAND_IN_EXPORT ft::Status __stdcall FT_Open(int index, ft::Handle* handle) {
  Device& d = TheDevice();
  std::lock_guard lock(d.mutex);
  if (d.port) return ft::IoError;  // one opener at a time, as with the real driver
  d.port = d.layer.Open(index);
  if (!d.port) return ft::DeviceNotFound;
  d.queue.clear();
  d.frameStart = 0;
  d.lineStatus = 0;
  *handle = kHandle;
  return ft::Ok;
}

STAND_IN_EXPORT ft::Status __stdcall FT_Close(ft::Handle handle) {
  Device& d = TheDevice();
  std::lock_guard lock(d.mutex);
  if (handle != kHandle || !d.port) return ft::IoError;
  d.port.reset();
  d.event = nullptr;
  d.eventMask = 0;
  return ft::Ok;
}

// The set-up calls go to the simulated interface, which logs them and can be
// told to fail.
STAND_IN_EXPORT ft::Status __stdcall FT_ResetDevice(ft::Handle handle) {
  if (Checked(handle) != ft::Ok) return ft::IoError;
  return TheDevice().port->Reset() ? ft::Ok : ft::IoError;
}

STAND_IN_EXPORT ft::Status __stdcall FT_SetDivisor(ft::Handle handle, unsigned short divisor) {
  if (Checked(handle) != ft::Ok) return ft::IoError;
  return TheDevice().port->SetDivisor(divisor) ? ft::Ok : ft::IoError;
}

STAND_IN_EXPORT ft::Status __stdcall FT_SetDataCharacteristics(ft::Handle handle, unsigned char bits,
                                                               unsigned char stop, unsigned char parity) {
  if (Checked(handle) != ft::Ok) return ft::IoError;
  return TheDevice().port->SetDataCharacteristics(bits, stop, parity) ? ft::Ok : ft::IoError;
}

STAND_IN_EXPORT ft::Status __stdcall FT_SetFlowControl(ft::Handle handle, unsigned short flow, unsigned char xon,
                                                       unsigned char xoff) {
  if (Checked(handle) != ft::Ok) return ft::IoError;
  return TheDevice().port->SetFlowControl(flow, xon, xoff) ? ft::Ok : ft::IoError;
}

STAND_IN_EXPORT ft::Status __stdcall FT_SetRts(ft::Handle handle) {
  if (Checked(handle) != ft::Ok) return ft::IoError;
  return TheDevice().port->SetRts() ? ft::Ok : ft::IoError;
}

STAND_IN_EXPORT ft::Status __stdcall FT_SetLatencyTimer(ft::Handle handle, unsigned char milliseconds) {
  if (Checked(handle) != ft::Ok) return ft::IoError;
  Note(TheDevice(), "Latency " + std::to_string(milliseconds));
  return ft::Ok;
}

STAND_IN_EXPORT ft::Status __stdcall FT_Purge(ft::Handle handle, ft::Dword mask) {
  if (Checked(handle) != ft::Ok) return ft::IoError;
  Device& d = TheDevice();
  std::lock_guard lock(d.mutex);
  d.calls.push_back("Purge " + std::to_string(mask));
  if (mask & ft::PurgeRx) {
    d.queue.erase(d.queue.begin(), d.queue.begin() + static_cast<std::ptrdiff_t>(d.frameStart));
    d.frameStart = 0;
  }
  return ft::Ok;
}

STAND_IN_EXPORT ft::Status __stdcall FT_SetTimeouts(ft::Handle handle, ft::Dword readTimeout, ft::Dword writeTimeout) {
  if (Checked(handle) != ft::Ok) return ft::IoError;
  Device& d = TheDevice();
  std::lock_guard lock(d.mutex);
  d.calls.push_back("Timeouts " + std::to_string(readTimeout) + " " + std::to_string(writeTimeout));
  d.readTimeoutMs = readTimeout;
  return ft::Ok;
}

STAND_IN_EXPORT ft::Status __stdcall FT_SetEventNotification(ft::Handle handle, ft::Dword mask, void* event) {
  if (Checked(handle) != ft::Ok) return ft::IoError;
  Device& d = TheDevice();
  std::lock_guard lock(d.mutex);
  d.calls.push_back("Events " + std::to_string(mask));
  d.eventMask = mask;
  d.event = static_cast<HANDLE>(event);
  return ft::Ok;
}

STAND_IN_EXPORT ft::Status __stdcall FT_GetStatus(ft::Handle handle, ft::Dword* rx, ft::Dword* tx, ft::Dword* events) {
  if (Checked(handle) != ft::Ok) return ft::IoError;
  Device& d = TheDevice();
  std::lock_guard lock(d.mutex);
  *rx = static_cast<ft::Dword>(d.queue.size());
  *tx = 0;
  *events = 0;
  return ft::Ok;
}

STAND_IN_EXPORT ft::Status __stdcall FT_GetModemStatus(ft::Handle handle, ft::Dword* status) {
  if (Checked(handle) != ft::Ok) return ft::IoError;
  Device& d = TheDevice();
  std::lock_guard lock(d.mutex);
  *status = (d.lineStatus << 8) | 0x30;  // CTS and DSR on
  d.lineStatus = 0;
  return ft::Ok;
}

STAND_IN_EXPORT ft::Status __stdcall FT_Read(ft::Handle handle, void* buffer, ft::Dword count, ft::Dword* got) {
  *got = 0;
  if (Checked(handle) != ft::Ok) return ft::IoError;
  Device& d = TheDevice();
  std::unique_lock lock(d.mutex);
  d.arrived.wait_for(lock, std::chrono::milliseconds(d.readTimeoutMs),
                     [&] { return d.queue.size() >= count || d.unplugged; });
  const std::size_t n = std::min<std::size_t>(count, d.queue.size());
  std::copy_n(d.queue.begin(), n, static_cast<std::uint8_t*>(buffer));
  d.queue.erase(d.queue.begin(), d.queue.begin() + static_cast<std::ptrdiff_t>(n));
  d.frameStart -= std::min(d.frameStart, n);
  *got = static_cast<ft::Dword>(n);
  return d.unplugged ? ft::IoError : ft::Ok;
}

// The tests' side.
// A break, then the start code and the slots, as one USB transfer.
STAND_IN_EXPORT void StandIn_SendFrame(unsigned char startCode, const unsigned char* slots, unsigned count) {
  Device& d = TheDevice();
  std::lock_guard lock(d.mutex);
  if (d.unplugged || !d.port) return;
  d.frameStart = d.queue.size();
  d.queue.push_back(startCode);
  d.queue.insert(d.queue.end(), slots, slots + count);
  d.lineStatus |= ft::LineBreak;
  d.arrived.notify_all();
  if ((d.eventMask & ft::EventLineStatus) && d.event != nullptr) SetEvent(d.event);
}

STAND_IN_EXPORT void StandIn_SetDeviceCount(int count) { TheDevice().line->SetDeviceCount(count); }

STAND_IN_EXPORT void StandIn_Unplug() {
  Device& d = TheDevice();
  d.line->Unplug();
  std::lock_guard lock(d.mutex);
  d.unplugged = true;
  d.queue.clear();
  d.frameStart = 0;
  d.arrived.notify_all();
}

STAND_IN_EXPORT void StandIn_Replug() {
  Device& d = TheDevice();
  d.line->Replug();
  std::lock_guard lock(d.mutex);
  d.unplugged = false;
}

// What the receiver asked of the interface, one entry a line; the set-up
// steps as the simulated line logs them, then the stand-in's own.
STAND_IN_EXPORT unsigned StandIn_Log(char* text, unsigned size) {
  std::string all;
  for (const std::string& entry : TheDevice().line->Log()) all += entry + '\n';
  {
    Device& d = TheDevice();
    std::lock_guard lock(d.mutex);
    for (const std::string& entry : d.calls) all += entry + '\n';
  }
  if (text != nullptr && size > 0) {
    const std::size_t n = std::min<std::size_t>(all.size(), size - 1);
    std::copy_n(all.data(), n, text);
    text[n] = '\0';
  }
  return static_cast<unsigned>(all.size());
}
