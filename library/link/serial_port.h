// The library's one serial port. Upper layers reach it through the Com... functions of
// upgrade.h, which keep the library's status codes; this class is internal to the library and
// answers "did it work" with a bool and "how many bytes" with a count.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/serial_device.h"

class SerialPort {
  public:
    // Opens port number `port` (1 for COM1) through its device name. False on failure (the
    // reason is kept for ComLastOpenError). An open port is closed first.
    bool Open(int port, int baud, int parity, int stopBits);
    void Close();
    // Bytes written, 0 on failure or when the bytes were not taken within count + 100 ms.
    int Write(const unsigned char* data, int count);
    // Bytes waiting in the input queue; 0 when closed.
    int BytesAvailable();
    // Reads at most `max` of the queued bytes without waiting; 0 when nothing waits.
    int Read(unsigned char* buffer, int max);
    // True when exactly `count` bytes were read within `limitMs`. Nothing is consumed until all
    // of them are queued.
    bool ReadExact(unsigned char* buffer, int count, unsigned limitMs);
    bool PurgeRx();
    bool PurgeTx();
    // PurgeRx, or PurgeTx only when PurgeRx failed.
    bool Purge();
    bool IsOpen() const { return m_open; }
    // Sleeps until input is waiting or `ms` have passed; true when input is waiting.
    bool WaitForInput(unsigned ms);

  private:
    // Moves up to `want` queued bytes from the driver into the held bytes; never waits.
    void Hold(size_t want);
    size_t Held() const { return m_held.size() - m_heldAt; }
    // Hands over the first `count` held bytes.
    void TakeHeld(unsigned char* buffer, size_t count);
    void DropHeld();
    // Notes what the device reported when it stopped working (ComLastLineFault). True when it
    // is gone or stuck: nothing more will come or go.
    bool Faulted();
    // Looks for the text of a driver that refuses a counterfeit chip in bytes just received.
    void Watch(const unsigned char* bytes, size_t count);

    SerialDevice m_device;
    bool m_open = false;
    // Bytes taken from the driver that no read has asked for yet: what a ReadExact took without
    // getting all it wanted, and what a Read took ahead so that the byte-by-byte reads of a
    // reply cost no call to the driver each. They count as queued: the next read takes them
    // first, a purge of the input discards them. The first m_heldAt of them are spent.
    std::vector<unsigned char> m_held;
    size_t m_heldAt = 0;
    // The last bytes received, short of the counterfeit driver's text.
    std::string m_recent;
};

// The process's instance.
SerialPort& TheSerialPort();

// Sleeps until input is waiting on the process's port or `ms` have passed (see
// SerialPort::WaitForInput).
bool ComWaitForInput(unsigned ms);
// True when the line failed for good while open (ComLastLineFault is not COM_LINE_OK): the
// library's attempt loops and waits end rather than try again.
bool ComLineFailed();
