// Port discovery over a fake device tree (the kernel's tree and the device directory that the
// POSIX backend reads): what is listed, in which order, with which names.
#include "platform/serial_ports.h"

#include <gtest/gtest.h>

#include "tests/support/fake_device_tree.h"

namespace {

class SerialPortsTest : public ::testing::Test {
  protected:
    // Every test lists from the fake tree instead of the real one; ok() must hold before its roots
    // are handed over.
    void SetUp() override {
        ASSERT_TRUE(m_tree.ok());
        PlatformSetSerialDiscoveryRoots(m_tree.Roots());
    }
    // An empty set of roots is passed, so the fake tree's roots do not outlive the fixture.
    void TearDown() override { PlatformSetSerialDiscoveryRoots({}); }
    FakeDeviceTree m_tree;
};

// ttyS1 (no UART), ttyUSB1 and tty0 (no device node) are left out. The built-in ports come after
// the USB ones, in numeric order: ttyS2 before ttyS10, which a plain text sort would reverse.
TEST_F(SerialPortsTest, ListsTheDevicesThatExistWithTheirAdapters) {
    m_tree.AddBuiltIn("ttyS10", 4);
    m_tree.AddBuiltIn("ttyS1", 0);  // no UART behind the name
    m_tree.AddBuiltIn("ttyS2", 4);
    m_tree.AddBuiltIn("ttyS0", 4);
    m_tree.AddUsb("ttyACM0", "1-2", "2341", "0043", "", "Board CDC", "");
    m_tree.AddUsb("ttyUSB0", "1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3");
    m_tree.AddById("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "ttyUSB0");
    m_tree.AddWithoutNode("ttyUSB1");
    m_tree.AddWithoutNode("tty0");

    const std::vector<SerialPortInfo> ports = PlatformListSerialPorts();
    std::vector<std::string> devices;
    for (const SerialPortInfo& p : ports) {
        devices.push_back(p.device);
    }
    EXPECT_EQ(devices,
              (std::vector<std::string>{m_tree.DevPath("ttyUSB0"), m_tree.DevPath("ttyACM0"),
                                        m_tree.DevPath("ttyS0"), m_tree.DevPath("ttyS2"),
                                        m_tree.DevPath("ttyS10")}));
    // Checked before ports[0] to ports[2] are indexed.
    ASSERT_EQ(ports.size(), 5u);

    const SerialPortInfo& ftdi = ports[0];
    // The by-id link that points at ttyUSB0 is reported as its full device path; usbId is vendor
    // and product joined by a colon.
    EXPECT_EQ(ftdi.byId, m_tree.DevPath("serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"));
    EXPECT_EQ(ftdi.vendor, "FTDI");
    EXPECT_EQ(ftdi.product, "FT232R USB UART");
    EXPECT_EQ(ftdi.serial, "A1B2C3");
    EXPECT_EQ(ftdi.usbId, "0403:6001");

    const SerialPortInfo& acm = ports[1];
    // With no by-id link and an empty manufacturer, these fields stay empty, not defaulted.
    EXPECT_EQ(acm.byId, "");
    EXPECT_EQ(acm.vendor, "");
    EXPECT_EQ(acm.product, "Board CDC");
    EXPECT_EQ(acm.usbId, "2341:0043");

    const SerialPortInfo& builtIn = ports[2];
    EXPECT_EQ(builtIn.usbId, "");
    EXPECT_EQ(builtIn.product, "");
}

TEST_F(SerialPortsTest, AnEmptyOrMissingTreeListsNothing) {
    // No device has been added yet; after that, roots that do not exist also list nothing instead
    // of failing.
    EXPECT_TRUE(PlatformListSerialPorts().empty());
    PlatformSetSerialDiscoveryRoots({m_tree.DevPath("nowhere"), m_tree.DevPath("nowhere")});
    EXPECT_TRUE(PlatformListSerialPorts().empty());
}

}  // namespace
