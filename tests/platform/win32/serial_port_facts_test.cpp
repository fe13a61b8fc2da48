// How the port list describes what Windows reports of a device, including what real drivers
// report and Wine never does: a clone adapter that Windows could not start, Windows' own CDC
// driver, an adapter without a serial number, a driver's latency timer.
#include "platform/win32/serial_port_facts.h"

#include <gtest/gtest.h>

namespace {

TEST(SerialPortFacts, EachKindOfDeviceAsTheListGivesIt) {
    SerialDeviceFacts ftdi;
    ftdi.portName = "COM5";
    ftdi.friendlyName = "USB Serial Port (COM5)";
    ftdi.manufacturer = "FTDI";
    ftdi.instanceIds = {"FTDIBUS\\VID_0403+PID_6001+A1B2C3A\\0000",
                        "USB\\VID_0403&PID_6001\\A1B2C3"};
    ftdi.usbLocation = "Port_#0002.Hub_#0001";
    ftdi.latencyTimer = 16;

    SerialDeviceFacts clone = ftdi;  // no serial number: Windows made one up; not started
    clone.portName = "COM7";
    clone.friendlyName = "USB-SERIAL CH340 (COM7)";
    clone.manufacturer = "wch.cn";
    clone.instanceIds = {"USB\\VID_1A86&PID_7523\\5&2C9B1E6&0&3"};
    clone.usbLocation = "Port_#0003.Hub_#0001";
    clone.hasProblem = true;
    clone.problemCode = 10;
    clone.latencyTimer = -1;

    SerialDeviceFacts cdc;  // Windows' own driver, which names only itself
    cdc.portName = "COM12";
    cdc.friendlyName = "USB Serial Device (COM12)";
    cdc.manufacturer = "Microsoft";
    cdc.busDescription = "STM32 Virtual ComPort";
    cdc.instanceIds = {"USB\\VID_0483&PID_5740\\6D8A3B5C4E51"};

    SerialDeviceFacts builtIn;
    builtIn.portName = "COM1";
    builtIn.friendlyName = "Communications Port (COM1)";
    builtIn.manufacturer = "(Standard port types)";
    builtIn.instanceIds = {"ACPI\\PNP0501\\1"};

    const struct {
        const SerialDeviceFacts* facts;
        SerialPortInfo info;
    } cases[] = {
        {&ftdi, {"COM5", "", "FTDI", "USB Serial Port", "A1B2C3", "0403:6001", "", "", 16}},
        {&clone,
         {"COM7", "", "wch.cn", "USB-SERIAL CH340", "", "1a86:7523", "Port_#0003.Hub_#0001",
          "Windows could not start it (Device Manager: Code 10): its driver does not work with "
          "this adapter; a clone adapter may need an older driver or another adapter",
          -1}},
        {&cdc, {"COM12", "", "", "STM32 Virtual ComPort", "6D8A3B5C4E51", "0483:5740", "", "", -1}},
        {&builtIn, {"COM1", "", "", "", "", "", "", "", -1}},
    };
    for (const auto& c : cases) {
        const SerialPortInfo info = DescribeSerialDevice(*c.facts);
        SCOPED_TRACE(c.facts->portName);
        EXPECT_EQ(info.device, c.info.device);
        EXPECT_EQ(info.vendor, c.info.vendor);
        EXPECT_EQ(info.product, c.info.product);
        EXPECT_EQ(info.serial, c.info.serial);
        EXPECT_EQ(info.usbId, c.info.usbId);
        EXPECT_EQ(info.location, c.info.location);
        EXPECT_EQ(info.problem, c.info.problem);
        EXPECT_EQ(info.latencyMs, c.info.latencyMs);
    }
    EXPECT_EQ(DeviceProblemText(22),
              "it is disabled (Device Manager: Code 22): enable it in Device Manager");
    EXPECT_EQ(DeviceProblemText(43), "Windows reports a problem with it (Device Manager: Code 43)");
}

}  // namespace
