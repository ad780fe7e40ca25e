// SPDX-License-Identifier: GPL-3.0-or-later
#include "dmx/serial/windows_serial.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "dmx/serial/d2xx_api.h"

namespace kelvaro::dmx::serial {

// Reaches a receiver on Windows by one of two routes behind the same port interface: functions
// looked up at run time in the D2XX library, or a COM port with overlapped I/O.
// MakeWindowsSerialLayer picks the route: a COM name gets the COM layer, anything else gets D2XX
// if that library loads and the COM layer if it does not. The layer counts devices and opens one
// as a port. In both kinds of port WaitLineEvent blocks on a line event and a wake event together,
// so that Wake() can end the wait from another thread.
struct D2xxLayer::Api {
  d2xx::CreateDeviceInfoListFn createDeviceInfoList = nullptr;
  d2xx::OpenFn open = nullptr;
  d2xx::CloseFn close = nullptr;
  d2xx::ResetDeviceFn resetDevice = nullptr;
  d2xx::SetDivisorFn setDivisor = nullptr;
  d2xx::SetDataCharacteristicsFn setDataCharacteristics = nullptr;
  d2xx::SetFlowControlFn setFlowControl = nullptr;
  d2xx::SetRtsFn setRts = nullptr;
  d2xx::PurgeFn purge = nullptr;
  d2xx::SetTimeoutsFn setTimeouts = nullptr;
  d2xx::SetLatencyTimerFn setLatencyTimer = nullptr;  // optional
  d2xx::SetEventNotificationFn setEventNotification = nullptr;
  d2xx::GetStatusFn getStatus = nullptr;
  d2xx::GetModemStatusFn getModemStatus = nullptr;
  d2xx::ReadFn read = nullptr;
};

namespace {

constexpr DWORD kWaitSliceMs = 250;  // a wait looks at the device this often

template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn& into) {
  into = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return into != nullptr;
}

class D2xxPort final : public SerialPort {
 public:
  // Both events reset themselves when a wait takes them, and a signal set while nobody waits is
  // kept for the next wait.
  D2xxPort(const D2xxLayer::Api& api, d2xx::Handle handle)
      : api_(api),
        handle_(handle),
        notify_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    // Bytes handed over at once instead of after the default 16 ms.
    if (api_.setLatencyTimer) api_.setLatencyTimer(handle_, 1);
  }
  ~D2xxPort() override {
    // The device goes first, while the event it may still signal exists.
    api_.close(handle_);
    CloseHandle(notify_);
    CloseHandle(wake_);
  }
  D2xxPort(const D2xxPort&) = delete;
  D2xxPort& operator=(const D2xxPort&) = delete;

  bool Reset() override { return api_.resetDevice(handle_) == d2xx::Ok; }
  bool SetDivisor(std::uint16_t divisor) override { return api_.setDivisor(handle_, divisor) == d2xx::Ok; }
  bool SetDataCharacteristics(std::uint8_t wordLength, std::uint8_t stopBits, std::uint8_t parity) override {
    return api_.setDataCharacteristics(handle_, wordLength, stopBits, parity) == d2xx::Ok;
  }
  bool SetFlowControl(std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override {
    return api_.setFlowControl(handle_, flow, xon, xoff) == d2xx::Ok;
  }
  bool SetRts() override { return api_.setRts(handle_) == d2xx::Ok; }
  bool Purge(std::uint32_t mask) override {
    d2xx::Dword which = 0;
    if (mask & PurgeRx) which |= d2xx::PurgeRx;
    if (mask & PurgeTx) which |= d2xx::PurgeTx;
    return api_.purge(handle_, which) == d2xx::Ok;
  }
  bool SetTimeouts(const SerialTimeouts& timeouts) override {
    // D2XX knows one total for reading and one for writing, so the interval and the multipliers
    // are not passed on.
    return api_.setTimeouts(handle_, timeouts.readTotalConstant, timeouts.writeTotalConstant) == d2xx::Ok;
  }
  bool SetEventMask(std::uint32_t mask) override {
    const d2xx::Dword events = (mask & LineEventError) ? d2xx::EventLineStatus : 0;
    return api_.setEventNotification(handle_, events, notify_) == d2xx::Ok;
  }
  bool WaitLineEvent(std::uint32_t& events) override {
    events = 0;
    // The order matters: when both are signalled the lower index is reported, so a line event wins
    // and the wake stays set for the next wait.
    const HANDLE waitFor[2] = {notify_, wake_};
    for (;;) {
      const DWORD which = WaitForMultipleObjects(2, waitFor, FALSE, kWaitSliceMs);
      if (which == WAIT_OBJECT_0) {
        events = LineEventError;
        return true;
      }
      if (which != WAIT_TIMEOUT) return false;  // woken, or the wait failed
      // Quiet line: is the device still there?
      d2xx::Dword rx = 0, tx = 0, pending = 0;
      if (api_.getStatus(handle_, &rx, &tx, &pending) != d2xx::Ok) return false;
    }
  }
  bool ClearLineErrors(std::uint32_t& errors, LineStatus& status) override {
    d2xx::Dword modem = 0, rx = 0, tx = 0, pending = 0;
    // The low byte of the modem status holds the modem lines and the next one the line status:
    // 0x1000 shifted right by 8 is 0x10, the value of CE_BREAK.
    if (api_.getModemStatus(handle_, &modem) != d2xx::Ok) return false;
    if (api_.getStatus(handle_, &rx, &tx, &pending) != d2xx::Ok) return false;
    // The line-status bits are those of the Windows comm errors (CE_BREAK, ...).
    errors = (modem >> 8) & (d2xx::LineBreak | d2xx::LineFraming | d2xx::LineParity | d2xx::LineOverrun);
    status = LineStatus{0, static_cast<std::uint32_t>(rx), static_cast<std::uint32_t>(tx)};
    return true;
  }
  bool ClearBreak() override { return true; }
  bool PurgeReceive() override { return api_.purge(handle_, d2xx::PurgeRx) == d2xx::Ok; }
  bool Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override {
    d2xx::Dword read = 0;
    const bool ok = api_.read(handle_, buffer, count, &read) == d2xx::Ok;
    got = static_cast<std::uint32_t>(read);
    return ok;
  }
  void Wake() override { SetEvent(wake_); }

 private:
  // Refers to the layer's table instead of copying it, so the table must outlive the port.
  const D2xxLayer::Api& api_;
  d2xx::Handle handle_;
  HANDLE notify_;
  HANDLE wake_;
};

// One COM port, overlapped so that a wait can be woken.
class ComPort final : public SerialPort {
 public:
  // wake_ resets itself after a wait; io_ is reset by hand before each overlapped call, and its
  // signal stays on until then.
  explicit ComPort(HANDLE port)
      : port_(port), wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)), io_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~ComPort() override {
    CloseHandle(port_);
    CloseHandle(wake_);
    CloseHandle(io_);
  }
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;

  bool Reset() override { return PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT) != 0; }
  bool SetDivisor(std::uint16_t divisor) override {
    if (divisor == 0) return false;
    // Divisor 12 becomes 3000000 / 12 = 250000 baud.
    return ChangeDcb([&](DCB& dcb) { dcb.BaudRate = 3000000 / divisor; });
  }
  bool SetDataCharacteristics(std::uint8_t wordLength, std::uint8_t stopBits, std::uint8_t parity) override {
    return ChangeDcb([&](DCB& dcb) {
      dcb.ByteSize = wordLength;
      dcb.StopBits = stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
      dcb.Parity = parity;  // NOPARITY, ODDPARITY, ... have D2XX's numbers
      // The parity value and the flag that turns checking on are separate fields and must agree.
      dcb.fParity = parity != NOPARITY;
    });
  }
  // The requested mode is not looked at: handshakes are off whatever was asked, with DTR and RTS
  // held on.
  bool SetFlowControl(std::uint16_t, std::uint8_t, std::uint8_t) override {
    return ChangeDcb([](DCB& dcb) {
      dcb.fOutxCtsFlow = FALSE;
      dcb.fOutxDsrFlow = FALSE;
      dcb.fDtrControl = DTR_CONTROL_ENABLE;
      dcb.fRtsControl = RTS_CONTROL_ENABLE;
      dcb.fOutX = FALSE;
      dcb.fInX = FALSE;
    });
  }
  bool SetRts() override { return EscapeCommFunction(port_, SETRTS) != 0; }
  bool Purge(std::uint32_t mask) override {
    DWORD flags = 0;
    // Only the CLEAR flags are used, so a pending read or write goes on, unlike in Reset.
    if (mask & PurgeRx) flags |= PURGE_RXCLEAR;
    if (mask & PurgeTx) flags |= PURGE_TXCLEAR;
    return PurgeComm(port_, flags) != 0;
  }
  bool SetTimeouts(const SerialTimeouts& t) override {
    COMMTIMEOUTS timeouts{t.readInterval, t.readTotalMultiplier, t.readTotalConstant, t.writeTotalMultiplier,
                          t.writeTotalConstant};
    return SetCommTimeouts(port_, &timeouts) != 0;
  }
  bool SetEventMask(std::uint32_t mask) override {
    // Kept in mask_ because WaitLineEvent sets the same mask again to end a wait. A break has its
    // own event; EV_ERR covers framing, overrun and parity errors.
    mask_ = (mask & LineEventError) ? (EV_BREAK | EV_ERR) : 0;
    return SetCommMask(port_, mask_) != 0;
  }
  bool WaitLineEvent(std::uint32_t& events) override {
    events = 0;
    DWORD happened = 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = io_;
    // io_ is shared with Read, so a wait and a read must not run at the same time.
    ResetEvent(io_);
    if (!WaitCommEvent(port_, &happened, &overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING) return false;
      const HANDLE waitFor[2] = {io_, wake_};
      if (WaitForMultipleObjects(2, waitFor, FALSE, INFINITE) != WAIT_OBJECT_0) {
        // Woken: setting the mask again ends the pending wait.
        SetCommMask(port_, mask_);
        DWORD ignored = 0;
        // overlapped and happened live on this stack frame, so the cancelled wait must be finished
        // before returning; TRUE blocks until it is.
        GetOverlappedResult(port_, &overlapped, &ignored, TRUE);
        return false;
      }
      DWORD ignored = 0;
      if (!GetOverlappedResult(port_, &overlapped, &ignored, FALSE)) return false;
    }
    // A wait ended by a change of the mask reports no event, so the result can be true with events
    // at 0.
    if (happened & (EV_BREAK | EV_ERR)) events = LineEventError;
    return true;
  }
  bool ClearLineErrors(std::uint32_t& errors, LineStatus& status) override {
    DWORD flags = 0;
    COMSTAT stat{};
    // This call both reports the error bits and clears them, so each error is handed out once.
    if (!ClearCommError(port_, &flags, &stat)) return false;
    errors = flags;
    status = LineStatus{0, stat.cbInQue, stat.cbOutQue};
    return true;
  }
  bool ClearBreak() override { return true; }
  bool PurgeReceive() override { return PurgeComm(port_, PURGE_RXCLEAR) != 0; }
  bool Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& got) override {
    got = 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = io_;
    ResetEvent(io_);
    DWORD read = 0;
    if (!ReadFile(port_, buffer, count, &read, &overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING) return false;
      // Blocks until the read completes, for as long as the times given to SetTimeouts allow;
      // Wake() does not cut it short.
      if (!GetOverlappedResult(port_, &overlapped, &read, TRUE)) return false;
    }
    got = read;
    return true;
  }
  void Wake() override { SetEvent(wake_); }

 private:
  template <typename Change>
  bool ChangeDcb(Change change) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port_, &dcb)) return false;
    dcb.fBinary = TRUE;
    // Otherwise a break or framing error would stop all reading until ClearCommError is called.
    dcb.fAbortOnError = FALSE;
    change(dcb);
    return SetCommState(port_, &dcb) != 0;
  }

  HANDLE port_;
  HANDLE wake_;
  HANDLE io_;
  DWORD mask_ = 0;
};

// Accepts either case but needs something after the three letters: com3 passes, COM alone does
// not.
bool StartsWithCom(const std::string& device) {
  return device.size() > 3 && (device[0] == 'C' || device[0] == 'c') && (device[1] == 'O' || device[1] == 'o') &&
         (device[2] == 'M' || device[2] == 'm');
}

}  // namespace

D2xxLayer::D2xxLayer(const std::wstring& dllPath) {
  HMODULE module = LoadLibraryW(dllPath.c_str());
  // Without the library api_ stays null, and CountDevices and Open then fail.
  if (module == nullptr) return;
  auto api = std::make_unique<Api>();
  const bool complete =
      Resolve(module, "FT_CreateDeviceInfoList", api->createDeviceInfoList) && Resolve(module, "FT_Open", api->open) &&
      Resolve(module, "FT_Close", api->close) && Resolve(module, "FT_ResetDevice", api->resetDevice) &&
      Resolve(module, "FT_SetDivisor", api->setDivisor) &&
      Resolve(module, "FT_SetDataCharacteristics", api->setDataCharacteristics) &&
      Resolve(module, "FT_SetFlowControl", api->setFlowControl) && Resolve(module, "FT_SetRts", api->setRts) &&
      Resolve(module, "FT_Purge", api->purge) && Resolve(module, "FT_SetTimeouts", api->setTimeouts) &&
      Resolve(module, "FT_SetEventNotification", api->setEventNotification) &&
      Resolve(module, "FT_GetStatus", api->getStatus) && Resolve(module, "FT_GetModemStatus", api->getModemStatus) &&
      Resolve(module, "FT_Read", api->read);
  // One missing function makes the whole library unusable here, so it is let go and the layer
  // stays as if nothing had loaded.
  if (!complete) {
    FreeLibrary(module);
    return;
  }
  Resolve(module, "FT_SetLatencyTimer", api->setLatencyTimer);
  module_ = module;
  api_ = std::move(api);
}

D2xxLayer::~D2xxLayer() {
  // Ports still open keep using the library: it stays loaded with the process.
}

bool D2xxLayer::CountDevices(std::int32_t& count) {
  count = 0;
  if (!api_) return false;
  d2xx::Dword devices = 0;
  if (api_->createDeviceInfoList(&devices) != d2xx::Ok) return false;
  count = static_cast<std::int32_t>(std::min<d2xx::Dword>(devices, 0x7fffffff));
  return true;
}

std::unique_ptr<SerialPort> D2xxLayer::Open(int index) {
  if (!api_) return nullptr;
  d2xx::Handle handle = nullptr;
  if (api_->open(index, &handle) != d2xx::Ok || handle == nullptr) return nullptr;
  return std::make_unique<D2xxPort>(*api_, handle);
}

std::vector<std::wstring> ComPortLayer::Ports() {
  std::vector<std::wstring> ports;
  if (device_) {
    const std::wstring name(device_->begin(), device_->end());
    ports.push_back(name);
    return ports;
  }
  HKEY key = nullptr;
  // Windows lists its serial ports under this key; if it cannot be opened the result is an empty
  // list, not an error.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    wchar_t value[64];
    DWORD nameLength = static_cast<DWORD>(std::size(name));
    // One character is held back for the terminator, which a registry string may lack: 128 - 2 =
    // 126 bytes, so the index written below is at most 63.
    DWORD valueBytes = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result = RegEnumValueW(key, i, name, &nameLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(value), &valueBytes);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    value[valueBytes / sizeof(wchar_t)] = L'\0';
    // FTDI's driver names its devices \Device\VCPn.
    if (std::wstring(name).find(L"VCP") != std::wstring::npos) ports.emplace_back(value);
  }
  RegCloseKey(key);
  // Sorting gives CountDevices and Open the same order for the same ports; it is text order, so
  // COM10 comes before COM3.
  std::sort(ports.begin(), ports.end());
  return ports;
}

bool ComPortLayer::CountDevices(std::int32_t& count) {
  count = static_cast<std::int32_t>(Ports().size());
  return true;
}

std::unique_ptr<SerialPort> ComPortLayer::Open(int index) {
  const std::vector<std::wstring> ports = Ports();
  if (index < 0 || static_cast<std::size_t>(index) >= ports.size()) return nullptr;
  // Names from COM10 up open only with this prefix.
  const std::wstring path = L"\\\\.\\" + ports[static_cast<std::size_t>(index)];
  // Share mode 0 keeps other programs out while the port is open; the overlapped flag is what lets
  // WaitLineEvent wait for io_ and wake_ together.
  HANDLE port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<ComPort>(port);
}

std::unique_ptr<SerialLayer> MakeWindowsSerialLayer(const std::optional<std::string>& device) {
  // A COM name settles the choice before any attempt to load the D2XX library.
  if (device && StartsWithCom(*device)) return std::make_unique<ComPortLayer>(device);
  auto d2xx = std::make_unique<D2xxLayer>();
  if (d2xx->Loaded()) return d2xx;
  return std::make_unique<ComPortLayer>(device);
}

}  // namespace kelvaro::dmx::serial
