// The COM ports Windows knows: SetupAPI's present devices of the ports class and those of any
// class that offer the COM port interface (some adapters' drivers install in a class of their
// own), with a port name "COMn", each described from its friendly name, the manufacturer its
// driver names, the bus's own description, the instance ids of the device and its USB parent
// ("USB\VID_0403&PID_6001\A1B2C3"), the USB location, the configuration manager's problem
// number and the driver's latency timer (serial_port_facts.cpp). The registry's
// HARDWARE\DEVICEMAP\SERIALCOMM adds the ports that exist and SetupAPI did not list (all of
// them under Wine), without more.
#include "platform/serial_ports.h"

#include <windows.h>
// windows.h first: these need its types. initguid.h before the headers whose interface class and
// property key this file uses, so that they are defined here.
#include <initguid.h>

#include <cfgmgr32.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>
#include <winioctl.h>

#include <algorithm>
#include <vector>

#include "platform/win32/serial_port_facts.h"
#include "platform/win32/wide.h"

namespace {

// The number of "COMn"; -1 for any other name.
long ComNumber(const std::string& name) {
    if (name.size() < 4 || name.size() > 10 ||
        (name.compare(0, 3, "COM") != 0 && name.compare(0, 3, "com") != 0))
        return -1;
    long number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

std::wstring RegistryString(HKEY key, const wchar_t* name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0)
        return {};
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS)
        return {};
    return std::wstring(buffer.data());
}

std::wstring DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property) {
    DWORD type = 0, size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, &type,
                                           reinterpret_cast<BYTE*>(buffer.data()), size, nullptr))
        return {};
    return std::wstring(buffer.data());  // a list (REG_MULTI_SZ) gives its first entry
}

std::wstring InstanceId(DEVINST instance) {
    wchar_t buffer[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(instance, buffer, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS)
        return {};
    return buffer;
}

DWORD RegistryNumber(HKEY key, const wchar_t* name, DWORD fallback) {
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return fallback;
    return value;
}

std::wstring NodeProperty(DEVINST instance, ULONG property) {
    wchar_t buffer[512] = {};
    ULONG size = sizeof buffer - sizeof(wchar_t);
    if (CM_Get_DevNode_Registry_PropertyW(instance, property, nullptr, buffer, &size, 0) !=
        CR_SUCCESS)
        return {};
    return buffer;
}

std::wstring BusDescription(HDEVINFO set, SP_DEVINFO_DATA* device) {
    DEVPROPTYPE type = 0;
    wchar_t buffer[256] = {};
    if (!SetupDiGetDevicePropertyW(set, device, &DEVPKEY_Device_BusReportedDeviceDesc, &type,
                                   reinterpret_cast<BYTE*>(buffer), sizeof buffer - sizeof(wchar_t),
                                   nullptr, 0) ||
        type != DEVPROP_TYPE_STRING)
        return {};
    return buffer;
}

// The instance ids of the device and its ancestors up to its USB device, nearest first, with
// the USB device's location.
void ReadAncestry(DEVINST instance, SerialDeviceFacts* facts) {
    for (int level = 0; level < 3; ++level) {
        const std::wstring id = InstanceId(instance);
        facts->instanceIds.push_back(Narrow(id));
        if (id.compare(0, 4, L"USB\\") == 0 && id.find(L"&MI_") == std::wstring::npos) {
            facts->usbLocation = Narrow(NodeProperty(instance, CM_DRP_LOCATION_INFORMATION));
            return;
        }
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, instance, 0) != CR_SUCCESS)
            return;
        instance = parent;
    }
}

struct Found {
    long number;
    SerialPortInfo info;
};

// The present devices of `set` with a COM port name, added to `found`.
void AddDevices(HDEVINFO set, std::vector<Found>* found) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        SerialDeviceFacts facts;
        facts.portName = Narrow(RegistryString(key, L"PortName"));
        // The USB-serial drivers that have a latency timer keep it here, readable without
        // administrator rights.
        const DWORD latency = RegistryNumber(key, L"LatencyTimer", MAXDWORD);
        facts.latencyTimer = latency <= 255 ? static_cast<int>(latency) : -1;
        RegCloseKey(key);
        const long number = ComNumber(facts.portName);
        if (number < 0)
            continue;  // a printer port (LPT1) shares the class
        facts.manufacturer = Narrow(DeviceProperty(set, &device, SPDRP_MFG));
        facts.friendlyName = Narrow(DeviceProperty(set, &device, SPDRP_FRIENDLYNAME));
        facts.busDescription = Narrow(BusDescription(set, &device));
        ReadAncestry(device.DevInst, &facts);
        ULONG status = 0, problem = 0;
        if (CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) == CR_SUCCESS &&
            (status & DN_HAS_PROBLEM) != 0) {
            facts.hasProblem = true;
            facts.problemCode = problem;
        }
        found->push_back({number, DescribeSerialDevice(facts)});
    }
}

std::vector<Found> FromSetupApi() {
    std::vector<Found> found;
    const struct {
        const GUID* guid;
        DWORD flags;
    } sets[] = {{&GUID_DEVCLASS_PORTS, DIGCF_PRESENT},
                {&GUID_DEVINTERFACE_COMPORT, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE}};
    for (const auto& which : sets) {
        HDEVINFO set = SetupDiGetClassDevsW(which.guid, nullptr, nullptr, which.flags);
        if (set == INVALID_HANDLE_VALUE)
            continue;
        AddDevices(set, &found);
        SetupDiDestroyDeviceInfoList(set);
    }
    return found;
}

std::vector<Found> FromDeviceMap() {
    std::vector<Found> found;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return found;
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[256];
        DWORD nameLength = 256, type = 0;
        wchar_t data[64] = {};
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        const LONG r = RegEnumValueW(key, index, valueName, &nameLength, nullptr, &type,
                                     reinterpret_cast<BYTE*>(data), &dataSize);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS || type != REG_SZ)
            continue;
        const std::string name = Narrow(data);
        const long number = ComNumber(name);
        if (number >= 0) {
            SerialPortInfo info;
            info.device = name;
            found.push_back({number, std::move(info)});
        }
    }
    RegCloseKey(key);
    return found;
}

}  // namespace

void PlatformSetSerialDiscoveryRoots(const SerialDiscoveryRoots&) {}

std::vector<SerialPortInfo> PlatformListSerialPorts() {
    std::vector<Found> found = FromSetupApi();
    for (Found& mapped : FromDeviceMap())
        found.push_back(std::move(mapped));  // after SetupAPI's: its entry of a port wins
    // USB adapters first, then the built-in ports, each in the order of its number; one entry
    // per port.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        const bool aUsb = !a.info.usbId.empty(), bUsb = !b.info.usbId.empty();
        return aUsb != bUsb ? aUsb : a.number < b.number;
    });
    std::vector<SerialPortInfo> ports;
    for (size_t i = 0; i < found.size(); ++i) {
        bool repeated = false;
        for (size_t j = 0; j < i; ++j)
            repeated = repeated || found[j].number == found[i].number;
        if (!repeated)
            ports.push_back(std::move(found[i].info));
    }
    return ports;
}
