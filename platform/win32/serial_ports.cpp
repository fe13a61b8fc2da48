// The COM ports Windows knows: SetupAPI's present devices of the ports class with a port name
// "COMn", each with its friendly name, the manufacturer its driver names, and the USB vendor and
// product ids and serial number read from the device's instance id or its USB parent's
// ("USB\VID_0403&PID_6001\A1B2C3"). When SetupAPI lists none (as under Wine), the registry's
// HARDWARE\DEVICEMAP\SERIALCOMM names the ports that exist, without more.
#include "platform/serial_ports.h"

#include <windows.h>
// windows.h first: these need its types.
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cwctype>
#include <vector>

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

// Four hexadecimal digits after `tag` ("VID_") in `id`, in lower case; empty when missing.
std::string HexAfter(const std::wstring& id, const wchar_t* tag) {
    std::wstring upper = id;
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(std::towupper(c));
    const size_t at = upper.find(tag);
    if (at == std::wstring::npos || at + 4 + 4 > upper.size())
        return {};
    std::string digits;
    for (size_t i = at + 4; i < at + 8; ++i) {
        if (!std::iswxdigit(upper[i]))
            return {};
        digits += static_cast<char>(std::towlower(upper[i]));
    }
    return digits;
}

// The USB ids and serial number from the instance ids of the device and its ancestors: the USB
// device itself is "USB\VID_xxxx&PID_xxxx\<serial>"; a serial that Windows made up for a device
// without one holds an '&'.
void ReadUsbIds(DEVINST instance, SerialPortInfo* info) {
    for (int level = 0; level < 3; ++level) {
        const std::wstring id = InstanceId(instance);
        const std::string vid = HexAfter(id, L"VID_"), pid = HexAfter(id, L"PID_");
        if (!vid.empty() && !pid.empty() && info->usbId.empty())
            info->usbId = vid + ":" + pid;
        if (!vid.empty() && id.compare(0, 4, L"USB\\") == 0 &&
            id.find(L"&MI_") == std::wstring::npos) {
            const std::wstring last = id.substr(id.rfind(L'\\') + 1);
            if (last.find(L'&') == std::wstring::npos)
                info->serial = Narrow(last);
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

std::vector<Found> FromSetupApi() {
    std::vector<Found> found;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return found;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        const std::string name = Narrow(RegistryString(key, L"PortName"));
        RegCloseKey(key);
        const long number = ComNumber(name);
        if (number < 0)
            continue;  // a printer port (LPT1) shares the class
        SerialPortInfo info;
        info.device = name;
        info.vendor = Narrow(DeviceProperty(set, &device, SPDRP_MFG));
        std::string product = Narrow(DeviceProperty(set, &device, SPDRP_FRIENDLYNAME));
        const std::string suffix = " (" + name + ")";  // "USB Serial Port (COM3)"
        if (product.size() > suffix.size() &&
            product.compare(product.size() - suffix.size(), suffix.size(), suffix) == 0)
            product.resize(product.size() - suffix.size());
        info.product = product;
        ReadUsbIds(device.DevInst, &info);
        if (info.usbId.empty()) {
            info.vendor.clear();  // a built-in port is described as one, not by its driver
            info.product.clear();
        }
        found.push_back({number, std::move(info)});
    }
    SetupDiDestroyDeviceInfoList(set);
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
    if (found.empty())
        found = FromDeviceMap();
    // USB adapters first, then the built-in ports, each in the order of its number; one entry
    // per port.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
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
