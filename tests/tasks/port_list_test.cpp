// The devices that exist as the front ends offer them: COM numbers found through the fixed table
// and the settings file's "Ports", and a COM number given to a device that has none.
#include "tasks/port_list.h"

#include "tasks/config.h"
#include "tests/support/fake_device_tree.h"
#include "tests/tasks/task_fixture.h"

namespace {

class PortListTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        ASSERT_TRUE(m_tree.ok());
        m_tree.AddUsb("ttyUSB0", "1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3");
        m_tree.AddUsb("ttyUSB9", "1-2", "067b", "2303", "Prolific", "USB-Serial", "");
        m_tree.AddById("usb-Prolific_USB-Serial-if00-port0", "ttyUSB9");
        m_tree.AddUsb("ttyACM0", "1-3", "2341", "0043", "", "", "");
        m_tree.AddBuiltIn("ttyS0", 4);
        PlatformSetSerialDiscoveryRoots(m_tree.Roots());
    }
    void TearDown() override {
        PlatformSetSerialDiscoveryRoots({});
        TaskTest::TearDown();
    }
    FakeDeviceTree m_tree;
};

TEST_F(PortListTest, EachDeviceWithItsComNumberAndAdapter) {
    // COM2 is mapped to the built-in port; the fixed table names it too (COM17), the lower wins.
    WriteFile("Upgrade.ini", "[Ports]\r\nCOM2=" + m_tree.DevPath("ttyS0") + "\r\n");
    GetContext()->InitContext();
    const std::vector<PortChoice> choices = ListPortChoices();
    ASSERT_EQ(choices.size(), 4u);
    const struct {
        int port;
        const char* adapter;
    } expected[] = {
        {1, "FTDI FT232R USB UART, serial A1B2C3 (0403:6001)"},
        {0, "Prolific USB-Serial (067b:2303)"},  // the table stops at ttyUSB7
        {9, "USB serial device (2341:0043)"},
        {2, "built-in serial port"},
    };
    for (size_t i = 0; i < choices.size(); ++i) {
        EXPECT_EQ(choices[i].port, expected[i].port) << choices[i].info.device;
        EXPECT_EQ(DescribeAdapter(choices[i].info), expected[i].adapter);
    }
    EXPECT_EQ(StablePath(choices[1].info),
              m_tree.DevPath("serial/by-id/usb-Prolific_USB-Serial-if00-port0"));
    EXPECT_EQ(StablePath(choices[0].info), m_tree.DevPath("ttyUSB0"));
}

// A device that the settings name with a number above the 32 always offered keeps it.
TEST_F(PortListTest, APortAboveThirtyTwoIsFoundByItsNumber) {
    WriteFile("Upgrade.ini", "[Ports]\r\nCOM40=" + m_tree.DevPath("ttyUSB9") + "\r\n");
    GetContext()->InitContext();
    const std::vector<PortChoice> choices = ListPortChoices();
    ASSERT_EQ(choices.size(), 4u);
    EXPECT_EQ(choices[1].port, 40);
}

// What a technician needs to tell adapters apart, and which of them cannot be used.
TEST(PortList, AdapterWordsNameTheSocketAndTheProblem) {
    const struct {
        SerialPortInfo info;
        const char* words;
    } cases[] = {
        {{"COM7", "", "wch.cn", "USB-SERIAL CH340", "", "1a86:7523", "Port_#0003.Hub_#0001", "",
          -1},
         "wch.cn USB-SERIAL CH340, at Port_#0003.Hub_#0001 (1a86:7523)"},
        {{"COM5", "", "FTDI", "USB Serial Port", "A1B2C3", "0403:6001", "Port_#0002.Hub_#0001", "",
          16},
         "FTDI USB Serial Port, serial A1B2C3 (0403:6001)"},  // the serial tells it apart
        {{"COM9", "", "Prolific", "USB-to-Serial Comm Port", "", "067b:2303", "",
          "Windows could not start it (Device Manager: Code 10)", -1},
         "Prolific USB-to-Serial Comm Port (067b:2303); not usable: Windows could not start it "
         "(Device Manager: Code 10)"},
        {{"COM1", "", "", "", "", "", "", "", -1}, "built-in serial port"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DescribeAdapter(c.info), c.words);
    }
}

TEST_F(PortListTest, ADeviceWithoutANumberGetsAFreeOneKeptInTheSettings) {
    WriteFile("Upgrade.ini",
              "[Config]\r\nPort=1\r\n[Ports]\r\nCOM2=/dev/serial/by-id/unplugged\r\n");
    GetContext()->InitContext();
    std::vector<PortChoice> choices = ListPortChoices();
    const std::string prolific = StablePath(choices[1].info);
    // COM1 stands for ttyUSB0, which exists; COM2 is the settings' (its adapter unplugged).
    EXPECT_EQ(AssignPortNumber(prolific, choices), 3);
    EXPECT_EQ(ComDeviceName(3), prolific);
    EXPECT_EQ(ListPortChoices()[1].port, 3);
    EXPECT_EQ(AssignPortNumber("/dev/other", choices), 4);  // a second one takes the next

    GetContext()->CloseContext();
    const std::string saved = ReadFile(SettingsPath());
    EXPECT_NE(saved.find("COM2=/dev/serial/by-id/unplugged\r\nCOM3=" + prolific +
                         "\r\nCOM4=/dev/other\r\n"),
              std::string::npos)
        << saved;
}

}  // namespace
