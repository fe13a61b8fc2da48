// The sheet and the pages without an STB: the title, the keys and the close box, the close
// refused during the burn, the order of posted messages, a failed connect, the select page's
// rows, its pop-up menu and the file chooser, Save Log and the process page's handling of the
// task's messages.
#include "sheet_cases.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "library/link/upgrade.h"
#include "platform/edition.h"
#include "platform/files.h"
#include "platform/serial_ports.h"
#include "platform/system.h"
#include "tasks/about_text.h"
#include "tasks/config.h"
#include "tasks/notify.h"
#include "tasks/outcome_advice.h"
#include "tasks/port_words.h"
#include "tasks/run_log.h"
#include "tasks/select_rules.h"
#include "tasks/upgrade_context.h"
#include "wizard/resources/control_ids.h"

namespace {

void PostText(unsigned message, const char* text) {
    PostedMessage m;
    m.message = message;
    m.text = text;
    PlatformPostToMainWindow(std::move(m));
}

void PostPlain(unsigned message, uintptr_t wParam, intptr_t lParam) {
    PlatformPostToMainWindow(PostedMessage{message, wParam, lParam, {}});
}

// A chunk as the STB reports it: texts NUL-terminated, 0xFF behind.
ChunkInfo Chunk(uint32_t id, const char* name, const char* version, int masked = 0) {
    ChunkInfo chunk{};
    chunk.id = id;
    chunk.length = 0x1000;
    std::memset(chunk.name, 0xFF, sizeof chunk.name);
    std::memset(chunk.version, 0xFF, sizeof chunk.version);
    std::memset(chunk.extra, 0xFF, sizeof chunk.extra);
    std::memcpy(chunk.name, name, std::strlen(name) + 1);
    std::memcpy(chunk.version, version, std::strlen(version) + 1);
    chunk.masked = masked;
    return chunk;
}

void SetChunkTable(const std::vector<ChunkInfo>& chunks) {
    g_chunkTable = ChunkTable{};
    g_chunkTable.count = static_cast<uint32_t>(chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i)
        g_chunkTable.entries[i] = chunks[i];
}

std::vector<std::string> RowTexts(const CWizardPage& page) {
    std::vector<std::string> rows;
    for (int i = 0; i < page.Controls().ListCount(IDC_LIST); ++i)
        rows.push_back(page.Controls().ListCell(IDC_LIST, i, 0));
    return rows;
}

std::string ComboShown(const CWizardPage& page, int id) {
    const int row = page.Controls().ComboSelection(id);
    return row < 0 ? "-" : page.Controls().ComboText(id, row);
}

int ComboRowNamed(const CWizardPage& page, int id, const std::string& text) {
    for (int row = 0; row < page.Controls().ComboCount(id); ++row) {
        if (page.Controls().ComboText(id, row) == text)
            return row;
    }
    return -1;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Text as this system's programs write it into a file: CR LF at each line's end on Windows.
std::string AsWritten(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n' && kPlatformWindows)
            out += '\r';
        out += c;
    }
    return out;
}

bool StartsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool Contains(const std::vector<std::string>& items, const std::string& item) {
    for (const std::string& i : items) {
        if (i == item)
            return true;
    }
    return false;
}

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::string Joined(const std::vector<std::string>& lines, const std::string& between) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i)
        out += (i == 0 ? "" : between) + lines[i];
    return out;
}

constexpr const char* kNoDevice = "/nonexistent";

// A small firmware of two chunks, the boot loader and the main code, and the STB it is for: the
// table its chunks make, and the boot loader's version as the connect leaves it.
std::vector<ChunkInfo> FirmwareChunks() {
    ChunkInfo boot = Chunk(CHUNK_ID_BOOTLOADER, "bootloader", "RDX01BL_100203");
    ChunkInfo main = Chunk(0x01FE0100, "maincode", "1.0");
    boot.length = main.length = CHUNK_HEADER_TAIL + 64;
    boot.next = 0x100;
    main.next = 0;
    return {boot, main};
}

void ConnectTo(const std::vector<ChunkInfo>& chunks) {
    SetChunkTable(chunks);
    char* version = GetContext()->bootVersion;
    std::memset(version, 0, sizeof GetContext()->bootVersion);
    std::memcpy(version, chunks[0].version, strnlen(chunks[0].version, 15));
}

void WriteFirmware(const std::string& path) {
    Crc32InitTable();
    std::vector<unsigned char> image;
    for (const ChunkInfo& chunk : FirmwareChunks()) {
        std::vector<unsigned char> bytes(CHUNK_HEADER_SIZE + 64, 0x5A);
        EncodeChunkHeader(&chunk, bytes.data());
        SealChunkHeader(bytes.data(), 64);
        if (chunk.next != 0)
            bytes.resize(chunk.next, 0xFF);
        image.insert(image.end(), bytes.begin(), bytes.end());
    }
    const std::filesystem::path file = PlatformFilePath(path);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
}

}  // namespace

namespace sheet_cases {

const std::vector<TitleRow> kTitleRows = {
    {"none", 0, ""},
    {"2.1", 0x21, " Protocol version: 2.1"},
    {"3.0", 0x30, " Protocol version: 3.0"},
    {"15.15", 0xFF, " Protocol version: 15.15"},
};

void TitleShowsProtocolVersion(WizardTestDriver& d, const TitleRow& row) {
    d.Open(kNoDevice);
    const std::string banner =
        kEdition200 ? "Upgrade Tool Version:2.0.0b. 2007-11-16" : "VOR Tarvik 5.2   14-05-2008";
    SHEET_CHECK_EQ(d.Title(), banner);
    d.Sheet().ShowProtocolVersion(row.version);
    SHEET_CHECK_EQ(d.Title(), banner + row.suffix);
}

void ConnectPageStartsFromSettings(WizardTestDriver& d) {
    d.Open(kNoDevice);
    const CWizardPage& page = d.Sheet().PageConnect();
    const WizardPageWindow& ui = page.Controls();
    // Every COM number has its row; with no device on the machine they are all there is.
    const bool noDevices = PlatformListSerialPorts().empty();
    for (int port = 1; port <= 32; ++port)
        SHEET_CHECK(ComboRowNamed(page, IDC_PORT, "COM" + std::to_string(port)) >= 0);
    if (noDevices) {
        SHEET_CHECK_EQ(ui.ComboCount(IDC_PORT), 32);
        SHEET_CHECK_EQ(ComboRowNamed(page, IDC_PORT, "COM9"), 8);
    }
    SHEET_CHECK_EQ(ComboShown(page, IDC_PORT), "COM1");
    SHEET_CHECK_EQ(ComboShown(page, IDC_BAUD), "115200");
    SHEET_CHECK_EQ(ComboShown(page, IDC_PARITY), "Even");
    // The COM names stay; each stands beside the device it means on this machine.
    SHEET_CHECK_EQ(ui.GetText(IDC_DEVICE), "Device: /nonexistent");
    d.PickComboRow(page, IDC_PORT, ComboRowNamed(page, IDC_PORT, "COM9"));
    if (noDevices)
        SHEET_CHECK_EQ(ui.GetText(IDC_DEVICE), "Device: " + ComDeviceName(9));
    else
        SHEET_CHECK(StartsWith(ui.GetText(IDC_DEVICE), "Device: " + ComDeviceName(9)));
    SHEET_CHECK_EQ(d.ButtonText(WizardButton::kNext), "Connect");
    SHEET_CHECK_EQ(d.ButtonText(WizardButton::kCancel), "Exit");
    SHEET_CHECK(!d.ButtonEnabled(WizardButton::kBack));
    SHEET_CHECK_EQ(d.ControlEnabled(page, IDC_BAUD), kEdition200);
    SHEET_CHECK_EQ(d.ControlShown(page, IDC_OPERATION), kEdition200);
    SHEET_CHECK_EQ(d.ControlShown(page, IDC_STATUS), kEdition201);
    if constexpr (kEdition201)
        SHEET_CHECK_EQ(ui.GetText(IDC_STATUS), "Power off your STB");
    SHEET_CHECK(!d.ControlShown(page, IDC_LOG));
}

const std::vector<SettingsRow> kSettingsRows = {
    {"COM5 57600 odd", 5, 57600, 1, "COM5 57600 Odd"},
    {"COM32 110 none", 32, 110, 0, "COM32 110 None"},
    {"COM2 56000 mark", 2, 56000, 3, "COM2 56000 Mark"},
    {"COM9 9600 space", 9, 9600, 4, "COM9 9600 Space"},
    // Values the lists do not offer leave them without a selection, and Connect keeps them.
    {"outside the lists", 40, 12345, 7, "- - -"},
    {"port 0", 0, 115200, 2, "- 115200 Even"},
};

void ConnectPageSelectsTheSettings(WizardTestDriver& d, const SettingsRow& row) {
    const std::string config = "Port=" + std::to_string(row.port) +
                               "\r\nBaud=" + std::to_string(row.baud) +
                               "\r\nParity=" + std::to_string(row.parity) + "\r\n";
    d.Open(kNoDevice, config);
    if (row.port >= 1 && row.port <= 32)
        ComSetDeviceName(row.port, d.DirPath("no-such-device"));
    const CWizardPage& page = d.Sheet().PageConnect();
    SHEET_CHECK_EQ(ComboShown(page, IDC_PORT) + " " + ComboShown(page, IDC_BAUD) + " " +
                       ComboShown(page, IDC_PARITY),
                   std::string(row.selected));
    SHEET_CHECK_EQ(ComboShown(page, IDC_OPERATION), "Upgrade");
    // The page opens with the focus on its first control.
    SHEET_CHECK_EQ(d.FocusedControl(page), IDC_PORT);

    // Connect writes the selections back, or keeps the values where there is none.
    d.Click(WizardButton::kNext);
    SHEET_CHECK(d.WaitFor([&] { return d.ButtonText(WizardButton::kNext) == "Connect"; }, 10000));
    SHEET_CHECK_EQ(g_serial.port, row.port);
    SHEET_CHECK_EQ(g_serial.baud, row.baud);
    SHEET_CHECK_EQ(g_serial.parity, row.parity);
    SHEET_CHECK_EQ(GetContext()->operation, 0);
}

const std::vector<FamilyRow> kFamilyRows = {
    {"RDX01", "RDX01BL_100203", "maincodeC", "You are running 5817B series", "VOR 5817B firmware"},
    {"RDX03 C", "RDX03BL_1", "maincodeC_2", "You are running 5817C series", "VOR 5817C firmware"},
    {"RDX03 B DVR", "RDX03BL_1", "maincodeB", "You are running 5817B DVR series",
     "VOR 5817B DVR firmware"},
    {"RDX03 lower case", "RDX03BL_1", "maincodeb",
     "We can\u00B4t auto detect firmware.\nProbably you are running 5817C series but\nif you "
     "press menu and you have DVR Management option\nyou are running 5817B DVR series "
     "otherwise\nyou are running 5817C series",
     "VOR 5817 firmware"},
    {"RDX02", "RDX02BL_1", "maincodeC",
     "You are running incompatible firmware.\nYou can\u00B4t update your STB with this tool.", ""},
};

void SelectPageShowsTheFamily(WizardTestDriver& d, const FamilyRow& row) {
    d.Open(kNoDevice);
    SetChunkTable(
        {Chunk(0xE3000010, "bootloader", row.version), Chunk(0x01FE0100, row.chunk, "1.0")});
    d.Sheet().SetActivePage(1);
    CPageSelect& page = d.Sheet().PageSelect();
    // The message's line breaks are line breaks, and the accent is U+00B4.
    SHEET_CHECK_EQ(page.Controls().GetText(IDC_MESSAGE), std::string(row.message));
    const std::string expected = row.row;
    SHEET_CHECK_EQ(RowTexts(page),
                   expected.empty() ? std::vector<std::string>{} : std::vector{expected});
    SHEET_CHECK_EQ(page.Controls().GetText(IDC_OPERATE), "Operate: Upgrade");
    SHEET_CHECK_EQ(d.ButtonText(WizardButton::kBack), "< Back");
    SHEET_CHECK_EQ(d.ButtonText(WizardButton::kNext), "Next >");
    SHEET_CHECK_EQ(d.ButtonText(WizardButton::kCancel), "Exit");
    SHEET_CHECK(d.ButtonEnabled(WizardButton::kBack));
    SHEET_CHECK(!d.ButtonEnabled(WizardButton::kNext));
    if (!expected.empty())
        SHEET_CHECK_EQ(page.RowPicture(0), 0);
}

void SelectPageRowsOfEdition200(WizardTestDriver& d) {
    d.Open(kNoDevice);
    SetChunkTable({Chunk(0xE3000010, "bootloader", "RDX01BL_1"),
                   Chunk(0x01FE0100, "maincode", "1.0"), Chunk(0x02FD0100, "logo", "1.0", 1),
                   Chunk(0x04FB0100, "user db", "1.0")});
    // The masked logo is left out.
    const std::vector<std::string> chunks = {"bootloader", "maincode", "user db"};
    for (int operation : {0, 1}) {
        GetContext()->operation = operation;
        d.Sheet().SetActivePage(1);
        std::vector<std::string> expected{"All Chunk"};
        if (operation == 0)
            expected.push_back("All Chunk(No BootLoader)");
        expected.insert(expected.end(), chunks.begin(), chunks.end());
        SHEET_CHECK_EQ(RowTexts(d.Sheet().PageSelect()), expected);
        SHEET_CHECK_EQ(d.Sheet().PageSelect().Controls().GetText(IDC_OPERATE),
                       std::string(operation == 0 ? "Operate: Upgrade" : "Operate: Dump"));
        SHEET_CHECK(!d.ButtonEnabled(WizardButton::kNext));
    }
}

void PopupMenuOnlyOverARow(WizardTestDriver& d) {
    d.Open(kNoDevice);
    SetChunkTable(
        {Chunk(0xE3000010, "bootloader", "RDX01BL_1"), Chunk(0x01FE0100, "maincode", "1.0")});
    d.Sheet().SetActivePage(1);
    CPageSelect& page = d.Sheet().PageSelect();
    // A right-click over a row selects it and shows the menu.
    MenuSeen menu = d.RightClickList(page, IDC_LIST, 0, {});
    SHEET_CHECK_EQ(page.SelectedRow(), 0);
    SHEET_CHECK(menu.shown);
    SHEET_CHECK_EQ(menu.items, (std::vector<std::string>{"Open File", "Cancel Select"}));
    // Below the last row: no row is selected and no menu shows.
    menu = d.RightClickList(page, IDC_LIST, -1, "Open File");
    SHEET_CHECK_EQ(page.SelectedRow(), -1);
    SHEET_CHECK(!menu.shown);
    SHEET_CHECK(d.ChooserCalls().empty());
    // "Open File" asks for a file for the selected row.
    menu = d.RightClickList(page, IDC_LIST, 0, "Open File");
    SHEET_CHECK(menu.shown);
    SHEET_CHECK_EQ(int(d.ChooserCalls().size()), 1);
}

// The chooser shows the row's own kind of file first; the chosen file shows on the row, whose
// picture turns to the check mark, and Next can be pressed; "Cancel Select" takes it back.
void ChosenFileShowsOnTheRow(WizardTestDriver& d) {
    d.Open(kNoDevice);
    SetChunkTable(
        {Chunk(0xE3000010, "bootloader", "RDX01BL_100203"), Chunk(0x01FE0100, "maincodeC", "1.0")});
    GetContext()->operation = 1;  // a dump takes any name the user gives
    d.Sheet().SetActivePage(1);
    CPageSelect& page = d.Sheet().PageSelect();
    SHEET_CHECK(page.Controls().ListCount(IDC_LIST) >= 1);
    // Row 0 is the whole image: edition 2.0.0 "All Chunk", 2.0.1 the firmware row.
    const std::string own = kEdition200 ? "ABS File(*.abs)" : "other file(*.bin)";

    // A cancelled choice leaves the row as it was.
    d.QueueChoice({});
    d.DoubleClickRow(page, IDC_LIST, 0);
    SHEET_CHECK_EQ(int(d.ChooserCalls().size()), 1);
    const FileChoice asked = d.ChooserCalls().back();
    SHEET_CHECK(asked.save);
    SHEET_CHECK_EQ(asked.filters, (std::vector<std::string>{own, "All File(*.*) (*)"}));
    SHEET_CHECK_EQ(page.RowPicture(0), 0);
    SHEET_CHECK_EQ(page.Controls().ListCell(IDC_LIST, 0, 1), "");
    SHEET_CHECK(!d.ButtonEnabled(WizardButton::kNext));

    const std::string path = d.DirPath("dump.bin");
    d.QueueChoice(path);
    d.DoubleClickRow(page, IDC_LIST, 0);
    SHEET_CHECK_EQ(int(d.ChooserCalls().size()), 2);
    SHEET_CHECK_EQ(page.SelectedRow(), 0);
    // The file by its name, the whole path in the row's tooltip.
    SHEET_CHECK(EndsWith(page.Controls().ListCell(IDC_LIST, 0, 1), "dump.bin"));
    SHEET_CHECK_EQ(d.RowTip(page, IDC_LIST, 0), path);
    SHEET_CHECK_EQ(page.RowPicture(0), 1);
    SHEET_CHECK(d.ButtonEnabled(WizardButton::kNext));
    SHEET_CHECK(d.Boxes().empty());

    MenuSeen menu = d.RightClickList(page, IDC_LIST, 0, "Cancel Select");
    SHEET_CHECK(menu.shown);
    SHEET_CHECK_EQ(page.Controls().ListCell(IDC_LIST, 0, 1), "");
    SHEET_CHECK_EQ(page.RowPicture(0), 0);
    SHEET_CHECK(!d.ButtonEnabled(WizardButton::kNext));

    d.QueueChoice(path);
    menu = d.RightClickList(page, IDC_LIST, 0, "Open File");
    SHEET_CHECK(menu.shown);
    SHEET_CHECK_EQ(int(d.ChooserCalls().size()), 3);
    // The file by its name, the whole path in the row's tooltip.
    SHEET_CHECK(EndsWith(page.Controls().ListCell(IDC_LIST, 0, 1), "dump.bin"));
    SHEET_CHECK_EQ(d.RowTip(page, IDC_LIST, 0), path);
    SHEET_CHECK_EQ(page.RowPicture(0), 1);
    SHEET_CHECK(d.ButtonEnabled(WizardButton::kNext));
}

const std::vector<FilterRow> kFilterRows = {
    {"logo", 0x02FD0200, "Logo file(*.m2v)"},
    {"default db", 0x03FC0100, "default db(*.ddf)"},
    {"user db", 0x04FB0100, "user db(*.udf)"},
    {"boot loader", 0xE3000010, "ABS File(*.abs)"},
    {"other", 0x01FE0100, "other file(*.bin)"},
    {"whole image", 0, kEdition200 ? "ABS File(*.abs)" : "other file(*.bin)"},
};

void ChooserShowsTheFilterTexts(const FilterRow& row) {
    std::string extension;
    std::string filter;
    ChooseFileFilter(row.chunkId, &extension, &filter);
    // The entries read as the program names them; "*.*" also takes names without a dot.
    SHEET_CHECK_EQ(ChooserFilters(filter),
                   (std::vector<std::string>{row.own, "All File(*.*) (*)"}));
}

void EachButtonKeepsItsCaptionAndState(WizardTestDriver& d) {
    d.Open(kNoDevice);
    CUpgradeSheet& sheet = d.Sheet();
    const WizardButton buttons[] = {WizardButton::kBack, WizardButton::kNext,
                                    WizardButton::kCancel};
    const char* const captions[] = {"First", "Second", "Third"};
    for (size_t i = 0; i < 3; ++i)
        sheet.SetButtonText(buttons[i], captions[i]);
    for (size_t i = 0; i < 3; ++i)
        SHEET_CHECK_EQ(d.ButtonText(buttons[i]), captions[i]);
    // The connect page leaves Back disabled.
    SHEET_CHECK(!sheet.IsButtonEnabled(WizardButton::kBack));
    SHEET_CHECK_EQ(sheet.EnableButton(WizardButton::kBack, true), 1);
    for (size_t i = 0; i < 3; ++i) {
        SHEET_CHECK_EQ(sheet.EnableButton(buttons[i], false), 0);
        for (size_t j = 0; j < 3; ++j) {
            SHEET_CHECK_EQ(d.ButtonEnabled(buttons[j]), j != i);
            SHEET_CHECK_EQ(sheet.IsButtonEnabled(buttons[j]), j != i);
        }
        SHEET_CHECK_EQ(sheet.EnableButton(buttons[i], false), 1);
        SHEET_CHECK_EQ(sheet.EnableButton(buttons[i], true), 1);
        SHEET_CHECK(d.ButtonEnabled(buttons[i]));
    }
}

void EnterWithNextDisabledDoesNothing(WizardTestDriver& d) {
    d.Open(kNoDevice);
    const CWizardPage& page = d.Sheet().PageConnect();
    d.Sheet().EnableButton(WizardButton::kNext, false);
    // The focused control never sees the key.
    SHEET_CHECK(!d.PressKey(&page, IDC_PORT, TestKey::kReturn));
    SHEET_CHECK(!d.PressKey(&page, IDC_PORT, TestKey::kKeypadEnter));
    d.Wait(50);
    SHEET_CHECK_EQ(GetContext()->taskState.load(), int(TASK_IDLE));
    SHEET_CHECK_EQ(d.ButtonText(WizardButton::kNext), "Connect");
    SHEET_CHECK_EQ(d.Sheet().GetActiveIndex(), 0);
    // Other keys still reach the control.
    SHEET_CHECK(d.PressKey(&page, IDC_PORT, TestKey::kDown));
}

void EnterWithNextEnabledPressesNext(WizardTestDriver& d) {
    d.Open(kNoDevice);
    const CWizardPage& page = d.Sheet().PageConnect();
    d.PressKey(&page, IDC_PORT, TestKey::kReturn);
    // Next ("Connect") was pressed: the connect task runs or has already failed on the missing
    // device; either way the caption ends as "Connect" again and the log shows.
    SHEET_CHECK(d.WaitFor([&] { return GetContext()->taskState == TASK_IDLE; }, 5000));
    SHEET_CHECK(d.WaitFor([&] { return d.ButtonText(WizardButton::kNext) == "Connect"; }, 5000));
    SHEET_CHECK(d.ControlShown(page, IDC_LOG));
}

void EscAndCloseBoxRefusedWhileBurning(WizardTestDriver& d) {
    d.Open(kNoDevice);
    GetContext()->taskState = TASK_BURNING;
    d.PressKey(&d.Sheet().PageConnect(), IDC_PORT, TestKey::kEscape);
    d.PressKey(nullptr, 0, TestKey::kEscape);
    SHEET_CHECK(!d.CloseBox());
    d.Wait(50);
    SHEET_CHECK(d.WindowShown());
    SHEET_CHECK(!d.SheetClosed());
    GetContext()->taskState = TASK_IDLE;
    SHEET_CHECK(!d.CloseBox());  // a request: the close procedure runs from the queue
    SHEET_CHECK(d.WaitFor([&] { return !d.WindowShown(); }, 2000));
    SHEET_CHECK(d.SheetClosed());
}

void EscAndCloseBoxCloseOtherwise(WizardTestDriver& d, int page, bool closeBox) {
    d.Open(kNoDevice);
    d.Sheet().SetActivePage(page);
    if (closeBox) {
        d.CloseBox();
    } else {
        d.PressKey(d.Sheet().GetActivePage(), 0, TestKey::kEscape);
    }
    SHEET_CHECK(d.WaitFor([&] { return !d.WindowShown(); }, 2000));
    SHEET_CHECK(d.SheetClosed());
}

void ExitClosesThroughConnectPage(WizardTestDriver& d) {
    d.Open(kNoDevice);
    d.Click(WizardButton::kCancel);
    SHEET_CHECK(!d.WindowShown());
    SHEET_CHECK(d.SheetClosed());
}

void CloseSavesThePortOrSaysWhereItCouldNot(WizardTestDriver& d, bool readOnly) {
    namespace fs = std::filesystem;
    d.Open(kNoDevice);
    const std::string path = d.DirPath(kSettingsFileName);
    const std::string before = ReadWhole(path);
    SHEET_CHECK(!before.empty());
    if (readOnly)
        fs::permissions(path, fs::perms::owner_read);
    g_serial.port = 5;  // as a Connect with COM5 leaves it
    d.Click(WizardButton::kCancel);
    SHEET_CHECK(d.SheetClosed());
    const std::string after = ReadWhole(path);
    if (readOnly) {
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        SHEET_CHECK_EQ(after, before);
        const std::vector<std::string> boxes = d.Boxes();
        SHEET_CHECK_EQ(int(boxes.size()), 1);
        SHEET_CHECK2(StartsWith(boxes[0], "The settings could not be saved: " + path + ": "),
                     boxes[0]);
    } else {
        SHEET_CHECK2(after.find("Port=5\r\n") != std::string::npos, after);
        SHEET_CHECK_EQ(d.Boxes(), std::vector<std::string>{});
    }
}

void PostedMessagesKeepTheirOrder(WizardTestDriver& d) {
    d.Open(kNoDevice);
    const WizardPageWindow& ui = d.Sheet().PageConnect().Controls();
    constexpr int kCount = 300;
    std::string expected;
    for (int i = 0; i < kCount; ++i)
        expected += std::to_string(i) + ' ';
    std::thread worker([] {
        for (int i = 0; i < kCount; ++i) {
            PostText(WM_TASK_LOG, (std::to_string(i) + " ").c_str());
            // The connect page ignores progress; it must be dropped, not bounced back and forth.
            PostPlain(WM_TASK_PROGRESS, static_cast<uintptr_t>(i % 101), 0);
        }
        PostText(WM_TASK_STATUS, "last step");
    });
    worker.join();
    SHEET_CHECK(d.WaitFor([&] { return EndsWith(ui.GetText(IDC_LOG), "last step\n"); }, 5000));
    // The status text stands on a line of its own.
    SHEET_CHECK_EQ(ui.GetText(IDC_LOG), expected + "\nlast step\n");
    SHEET_CHECK_EQ(ui.GetText(IDC_STATUS), "last step");
}

void FailedConnectRestoresConnect(WizardTestDriver& d) {
    d.Open(d.DirPath("no-such-device"));
    d.Click(WizardButton::kNext);
    SHEET_CHECK_EQ(d.ButtonText(WizardButton::kNext), "Cancel");
    SHEET_CHECK(d.WaitFor([&] { return d.ButtonText(WizardButton::kNext) == "Connect"; }, 10000));
    SHEET_CHECK_EQ(d.Sheet().GetActiveIndex(), 0);
    SHEET_CHECK_EQ(GetContext()->taskState.load(), int(TASK_IDLE));
    SHEET_CHECK(d.ButtonEnabled(WizardButton::kNext));
    const CWizardPage& page = d.Sheet().PageConnect();
    SHEET_CHECK(d.ControlShown(page, IDC_LOG));
    const std::string log = page.Controls().GetText(IDC_LOG);
    SHEET_CHECK2(log.find("Can not connect serial port!") != std::string::npos, log);
    SHEET_CHECK_EQ(int(d.Boxes().size()), 1);  // why, and what to do
    // Connect again clears the failed run's lines first.
    d.Click(WizardButton::kNext);
    SHEET_CHECK(d.WaitFor([&] { return d.ButtonText(WizardButton::kNext) == "Connect"; }, 10000));
    SHEET_CHECK(d.WaitFor([&] { return d.Boxes().size() == 2; }, 5000));
    SHEET_CHECK_EQ(Count(page.Controls().GetText(IDC_LOG), "Can not connect serial port!"), 1);
}

// "Save Log..." in the log's context menu writes the log as UTF-8 text, replacing the file
// whole; a file that cannot be written is named in a box and an existing one is left as it was.
void LogSavesAsText(WizardTestDriver& d) {
    d.Open(kNoDevice);
    d.Sheet().SetActivePage(2);
    const CWizardPage& page = d.Sheet().PageProcess();
    PostText(WM_TASK_STATUS, "Download Chunk:\xB4main\xB4");
    PostText(WM_TASK_LOG, "\r\n->Warning: retry 1\r\n");
    SHEET_CHECK(d.WaitFor(
        [&] { return page.Controls().GetText(IDC_LOG).find("retry 1") != std::string::npos; },
        2000));

    const std::string path = d.DirPath("run.txt");
    d.QueueChoice(path);
    const MenuSeen menu = d.LogMenu(page, IDC_LOG, "Save Log...");
    SHEET_CHECK(menu.shown);
    SHEET_CHECK(Contains(menu.items, "Save Log..."));
    SHEET_CHECK(menu.items.size() > 1);  // the standard entries stay (Copy, Select All)
    SHEET_CHECK_EQ(int(d.ChooserCalls().size()), 1);
    SHEET_CHECK(d.ChooserCalls().back().save);
    SHEET_CHECK_EQ(ReadWhole(path),
                   AsWritten("Download Chunk:\u00B4main\u00B4\n->Warning: retry 1\n"));
    SHEET_CHECK(d.Boxes().empty());

    // An existing file is replaced whole.
    PostText(WM_TASK_LOG, "->Warning: retry 2\r\n");
    SHEET_CHECK(d.WaitFor(
        [&] { return page.Controls().GetText(IDC_LOG).find("retry 2") != std::string::npos; },
        2000));
    d.QueueChoice(path);
    d.LogMenu(page, IDC_LOG, "Save Log...");
    SHEET_CHECK_EQ(ReadWhole(path), AsWritten("Download Chunk:\u00B4main\u00B4\n->Warning: retry "
                                              "1\n->Warning: retry 2\n"));

    const std::string nowhere = d.DirPath("missing/run.txt");
    d.QueueChoice(nowhere);
    d.LogMenu(page, IDC_LOG, "Save Log...");
    std::vector<std::string> boxes = d.Boxes();
    SHEET_CHECK_EQ(int(boxes.size()), 1);
    SHEET_CHECK2(StartsWith(boxes[0], "Can not save the log to " + nowhere), boxes[0]);
    SHEET_CHECK(!std::filesystem::exists(nowhere));
    // A cancelled choice writes nothing.
    d.QueueChoice({});
    d.LogMenu(page, IDC_LOG, "Save Log...");
    SHEET_CHECK_EQ(int(d.ChooserCalls().size()), 4);
    SHEET_CHECK_EQ(int(d.Boxes().size()), 1);
}

// The logs wrap long lines and keep the newest line in view; the library's progress marks
// continue the line of the warning they belong to.
void LogsWrapJoinMarksAndFollowTheNewestLine(WizardTestDriver& d) {
    d.Open(d.DirPath("no-such-device"));
    d.Click(WizardButton::kNext);
    SHEET_CHECK(d.WaitFor([&] { return d.ButtonText(WizardButton::kNext) == "Connect"; }, 10000));
    const std::string longLine =
        "there is no COM5: is the adapter plugged in and its driver installed? Look at the "
        "ports the system lists, and choose the one the adapter has";
    for (const CWizardPage* page : {static_cast<const CWizardPage*>(&d.Sheet().PageConnect()),
                                    static_cast<const CWizardPage*>(&d.Sheet().PageProcess())}) {
        if (page == &d.Sheet().PageProcess())
            d.Sheet().SetActivePage(2);
        SHEET_CHECK(d.LogWraps(*page, IDC_LOG));
        const WizardPageWindow& ui = page->Controls();
        const std::string before = ui.GetText(IDC_LOG);
        PostText(WM_TASK_STATUS, "Download Chunk:main");
        PostText(WM_TASK_LOG, "\r\n->Warning:download packet:36 Error! Retry.");
        PostText(WM_TASK_LOG, ".");
        PostText(WM_TASK_LOG, ".");
        PostText(WM_TASK_LOG, "OK");
        for (int i = 0; i < 30; ++i)
            PostText(WM_TASK_LOG, (longLine + " " + std::to_string(i) + "\r\n").c_str());
        const std::string last = longLine + " 29\n";
        SHEET_CHECK(d.WaitFor([&] { return EndsWith(ui.GetText(IDC_LOG), last); }, 5000));
        const std::string log = ui.GetText(IDC_LOG).substr(before.size());
        SHEET_CHECK2(StartsWith(log,
                                "Download Chunk:main\n->Warning:download packet:36 Error! "
                                "Retry...OK\n" +
                                    longLine + " 0\n"),
                     log);
        SHEET_CHECK(d.WaitFor([&] { return d.LogShowsLastLine(*page, IDC_LOG); }, 2000));
    }
}

// Each run's log: begun as Connect starts the run, in the folder the settings name, its texts as
// they come and its result at the end; "Save Log..." writes the same header and footer around
// the page's log.
void RunLogKeepsTheRunAndFramesTheSavedLog(WizardTestDriver& d) {
    const std::string logs = d.DirPath("logs");
    const std::string device = d.DirPath("no-such-device");
    d.Open(device, std::string(WizardTestDriver::kDefaultConfig) + "LogDir=" + logs + "\r\n");
    d.Click(WizardButton::kNext);
    SHEET_CHECK(d.WaitFor([&] { return d.ButtonText(WizardButton::kNext) == "Connect"; }, 10000));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(logs))
        files.push_back(entry.path().string());
    SHEET_CHECK_EQ(int(files.size()), 1);
    const std::string file = ReadWhole(files[0]);
    SHEET_CHECK2(StartsWith(file, "Date: 20"), file);
    const std::string header = std::string("\nProgram: upgrade ") + kEditionText +
                               ", upgrade library " + UpgGetLibraryVersion() + "\nPort: COM1 (" +
                               device + "), 115200 baud, parity even\n\n";
    SHEET_CHECK2(file.find(AsWritten(header)) != std::string::npos, file);
    SHEET_CHECK2(file.find(AsWritten("\nOpen Serial Port..\n")) != std::string::npos, file);
    const std::string footer = "\n\nResult: Can not connect serial port!\n";
    SHEET_CHECK2(file.find(AsWritten(footer)) != std::string::npos, file);
    SHEET_CHECK2(EndsWith(file, AsWritten("\n")), file);

    const CWizardPage& page = d.Sheet().PageConnect();
    const std::string saved = d.DirPath("saved.txt");
    d.QueueChoice(saved);
    d.LogMenu(page, IDC_LOG, "Save Log...");
    const std::string text = ReadWhole(saved);
    const std::string log = page.Controls().GetText(IDC_LOG);
    SHEET_CHECK2(text.find(AsWritten(header + log)) != std::string::npos, text);
    SHEET_CHECK2(StartsWith(text, "Date: 20"), text);
    SHEET_CHECK2(text.find(AsWritten(footer)) != std::string::npos, text);
}

void ProcessPageShowsTaskMessages(WizardTestDriver& d) {
    d.Open(kNoDevice);
    d.Sheet().SetActivePage(2);
    const CWizardPage& page = d.Sheet().PageProcess();
    const WizardPageWindow& ui = page.Controls();
    SHEET_CHECK_EQ(d.ButtonText(WizardButton::kNext), "Cancel");
    SHEET_CHECK(!d.ButtonEnabled(WizardButton::kBack));
    PostText(WM_TASK_STATUS, "Set address..");
    PostText(WM_TASK_LOG, "\r\n->Warning: retry 1 \x93\x80\x94\x81\r\n");
    PostText(WM_TASK_STATUS, "Transfer \xB4maincode\xB4");
    PostPlain(WM_TASK_PROGRESS, 100, 0);
    PostPlain(WM_BURN_BEGIN, 0, 0);
    SHEET_CHECK(d.WaitFor([&] { return !d.ButtonEnabled(WizardButton::kNext); }, 2000));
    SHEET_CHECK(!d.ButtonEnabled(WizardButton::kBack));
    SHEET_CHECK(!d.ButtonEnabled(WizardButton::kCancel));
    SHEET_CHECK_EQ(ui.GetText(IDC_LOG),
                   "Set address..\n->Warning: retry 1 \u201C\u20AC\u201D\u0081\nTransfer "
                   "\u00B4maincode\u00B4\n");
    SHEET_CHECK_EQ(ui.GetText(IDC_PROCESS_STATUS), "Transfer \u00B4maincode\u00B4");
    SHEET_CHECK_EQ(d.ProgressValue(page, IDC_PROGRESS), 100);
    SHEET_CHECK_EQ(ui.GetText(IDC_PERCENT), "100%");
    // Shown again, the page starts from an empty log, status line and 0 %.
    d.Sheet().SetActivePage(0);
    d.Sheet().SetActivePage(2);
    SHEET_CHECK_EQ(ui.GetText(IDC_LOG), "");
    SHEET_CHECK_EQ(ui.GetText(IDC_PROCESS_STATUS), "");
    SHEET_CHECK_EQ(d.ProgressValue(page, IDC_PROGRESS), 0);
    SHEET_CHECK_EQ(ui.GetText(IDC_PERCENT), "0%");
}

const std::vector<ResultRow> kResultRows = {
    {"upgrade ok", 0, 0, "Upgrade Success!"},
    // A failure that no plan step saw: before the burn, the STB as it was.
    {"upgrade failed", 0, 1,
     "Upgrade Error\n\nNothing was written to the flash. The STB keeps its old firmware. Switch "
     "the STB off, start again, then switch it on."},
    {"dump ok", 1, 0, "Dump Success!"},
    {"dump failed", 1, 1,
     "Dump Error\n\nThe flash was only read: nothing was written to it. A file is written only "
     "when its dump ends in full. Switch the STB off, start again, then switch it on."},
};

void ProcessPageResultTexts(WizardTestDriver& d, const ResultRow& row) {
    d.Open(kNoDevice);
    GetContext()->operation = row.operation;
    // The box follows the code that ended the task, as the task leaves it in the context.
    GetContext()->taskResult = row.failed != 0 ? UPG_ERR_BURN : 0;
    d.Sheet().SetActivePage(2);
    PostPlain(WM_UPGRADE_DONE, static_cast<uintptr_t>(row.failed), 0);
    SHEET_CHECK(d.WaitFor([&] { return !d.Boxes().empty(); }, 2000));
    SHEET_CHECK_EQ(d.Boxes(), std::vector<std::string>{row.text});
    SHEET_CHECK_EQ(d.ButtonText(WizardButton::kBack), "Restart");
    SHEET_CHECK_EQ(d.ButtonText(WizardButton::kNext), "Finish");
    SHEET_CHECK_EQ(d.ButtonText(WizardButton::kCancel), "Exit");
    for (WizardButton button : {WizardButton::kBack, WizardButton::kNext, WizardButton::kCancel})
        SHEET_CHECK(d.ButtonEnabled(button));
    // Restart goes back to the connect page, ready for a new connect.
    d.Click(WizardButton::kBack);
    SHEET_CHECK_EQ(d.Sheet().GetActiveIndex(), 0);
    SHEET_CHECK_EQ(d.ButtonText(WizardButton::kNext), "Connect");
}

// The result box's second paragraph and the log's last lines say what became of the STB, from
// the plan and the step the task had reached when it failed.
const std::vector<AdviceRow> kAdviceRows = {
    {"line lost during the transfer",
     1,
     UPG_ERR_SEND_PACKET,
     {"Nothing was written to the flash.", "The STB keeps its old firmware.",
      "The STB waits in its boot loader.", "Check the lead to the STB and the serial adapter.",
      "Switch the STB off, start again, then switch it on."}},
    {"burn failed",
     2,
     UPG_ERR_BURN,
     {"The burn did not succeed.", "The flash may hold a mix of old and new firmware.",
      "The boot loader was rewritten too: it may be damaged.",
      "Switch the STB off, start again, then switch it on.",
      "If the STB does not answer, this program cannot help."}},
};

void ProcessPageResultBoxGivesTheAdvice(WizardTestDriver& d, const AdviceRow& row) {
    d.Open(kNoDevice);
    SetChunkTable({Chunk(CHUNK_ID_BOOTLOADER, "bootloader", "RDX01BL_100203")});
    CUpgradeContext* context = GetContext();
    context->plan.operation = TaskOperation::kUpgrade;
    context->plan.steps = {{TaskStepKind::kAddress, -1, 0, 0},
                           {TaskStepKind::kTransfer, 0, 0, 0x10000},
                           {TaskStepKind::kBurn, -1, 0, 0x10000}};
    context->taskResult = row.result;
    d.Sheet().SetActivePage(2);
    PostPlain(WM_TASK_PLAN, 0, 0);
    for (int i = 0; i <= row.step; ++i)
        PostPlain(WM_TASK_STEP, static_cast<uintptr_t>(i), 0);
    PostText(WM_TASK_LOG, "Burn error!\r\n");
    PostPlain(WM_UPGRADE_DONE, 1, 0);
    SHEET_CHECK(d.WaitFor([&] { return !d.Boxes().empty(); }, 2000));
    SHEET_CHECK_EQ(d.Boxes(),
                   std::vector<std::string>{"Upgrade Error\n\n" + Joined(row.advice, " ")});
    // After the error text and the port's own explanation, a line each.
    const std::string log = d.Sheet().PageProcess().Controls().GetText(IDC_LOG);
    SHEET_CHECK2(StartsWith(log, "Burn error!\n"), log);
    SHEET_CHECK2(EndsWith(log, "\n" + Joined(row.advice, "\n") + "\n"), log);
}

// The connect page's log says the run was cancelled, what became of the STB and how to go on.
void CancelledRunReturnsToConnectPage(WizardTestDriver& d) {
    d.Open(kNoDevice);
    GetContext()->taskResult = UPG_ERR_CANCELLED;
    d.Sheet().SetActivePage(2);
    PostPlain(WM_UPGRADE_DONE, 1, 1);
    SHEET_CHECK(d.WaitFor([&] { return d.Sheet().GetActiveIndex() == 0; }, 2000));
    SHEET_CHECK(d.Boxes().empty());
    SHEET_CHECK_EQ(d.ButtonText(WizardButton::kNext), "Connect");
    SHEET_CHECK_EQ(d.Sheet().PageConnect().Controls().GetText(IDC_LOG),
                   "Upgrade cancelled: the flash was not burnt.\n"
                   "The STB keeps its old firmware.\n"
                   "Switch the STB off, start again, then switch it on.\n"
                   "Press Connect to start again.\n");
}

const std::vector<ConnectFailureRow> kConnectFailureRows = {
    {"no such device", ConnectFailure::kNoDevice},
    {"line settings refused", ConnectFailure::kSettingsRefused},
    {"no answer", ConnectFailure::kNoAnswer},
};

// Every failure of the connect: the status line no longer names the step the task had reached;
// the log's last lines and a box with the error icon give the code's text and then the advice of
// AdviseOnConnect, as the command line gives it.
void ConnectFailureIsExplained(WizardTestDriver& d, const ConnectFailureRow& row) {
    std::string error;
    std::vector<std::string> advice;
    if (row.failure == ConnectFailure::kNoAnswer) {
        d.Open(kNoDevice);
        // The task's messages as they come after 200 attempts without an answer.
        PostText(WM_TASK_STATUS, "Open Serial Port..");
        PostText(WM_TASK_STATUS, "Sync to serial port..");
        PostErrorText(UPG_ERR_NO_TARGET);
        GetContext()->taskResult = UPG_ERR_NO_TARGET;
        PostPlain(WM_CONNECT_DONE, 0, 0);
        error = "Target not connect or target is error status!";
        advice = {std::string("No answer from the STB on ") + kNoDevice + " within the handshake.",
                  "Check the lead to the STB and the serial adapter.",
                  "Check the line settings: 115200 baud, parity even.",
                  "Switch the STB off, start again, then switch it on."};
    } else {
        // A file is no serial device: it refuses the line settings.
        const std::string device =
            d.DirPath(row.failure == ConnectFailure::kNoDevice ? "no-such-device" : "Upgrade.ini");
        d.Open(device);
        d.Click(WizardButton::kNext);
        SHEET_CHECK(
            d.WaitFor([&] { return d.ButtonText(WizardButton::kNext) == "Connect"; }, 10000));
        SHEET_CHECK_EQ(
            int(ComLastOpenError()),
            int(row.failure == ConnectFailure::kNoDevice ? COM_OPEN_NO_DEVICE : COM_OPEN_SETTINGS));
        error = "Can not connect serial port!";
        advice = {DescribeOpenFailure(1, 115200, 2)};
        if (row.failure == ConnectFailure::kSettingsRefused) {
            advice.push_back("The adapter refused this baud rate or parity.");
            advice.push_back("Choose another parity, or another adapter.");
            advice.push_back(kEdition201 ? "Change Baud or Parity in Upgrade.ini, section [Config]."
                                         : "Set them in Bits Rate and Parity on this page.");
        }
    }
    SHEET_CHECK(d.WaitFor([&] { return !d.Boxes().empty(); }, 5000));
    SHEET_CHECK_EQ(d.Boxes(), std::vector<std::string>{error + "\n\n" + Joined(advice, " ")});
    SHEET_CHECK(d.BoxIcons() == std::vector<BoxIcon>{BoxIcon::kError});
    const CWizardPage& page = d.Sheet().PageConnect();
    SHEET_CHECK_EQ(page.Controls().GetText(IDC_STATUS), error);
    const std::string log = page.Controls().GetText(IDC_LOG);
    SHEET_CHECK2(EndsWith(log, error + "\n" + Joined(advice, "\n") + "\n"), log);
    SHEET_CHECK_EQ(d.ButtonText(WizardButton::kNext), "Connect");
    SHEET_CHECK_EQ(d.Sheet().GetActiveIndex(), 0);
}

// A task's own text (an error text) never continues the line of a step before it, on either
// page that shows the tasks' lines.
void TaskTextsStandOnLinesOfTheirOwn(WizardTestDriver& d) {
    d.Open(kNoDevice);
    for (int index : {0, 2}) {
        d.Sheet().SetActivePage(index);
        const CWizardPage& page = *d.Sheet().GetActivePage();
        page.Controls().SetText(IDC_LOG, {});
        PostText(WM_TASK_STATUS, "Open Serial Port..");
        PostErrorText(UPG_ERR_CONNECT_PORT);
        PostText(WM_TASK_STATUS, "last");
        SHEET_CHECK(d.WaitFor(
            [&] { return page.Controls().GetText(IDC_LOG).find("last") != std::string::npos; },
            2000));
        const std::string log = page.Controls().GetText(IDC_LOG);
        SHEET_CHECK2(
            log.find("Open Serial Port..\nCan not connect serial port!\n") != std::string::npos,
            log);
    }
}

// Until a file is chosen a line under the list says what to do; the chosen file shows by its
// name, the folder elided in the middle to fit the column, the whole path as the row's tooltip;
// the columns fill the list.
void SelectPageHintAndChosenFile(WizardTestDriver& d) {
    d.Open(kNoDevice);
    ConnectTo(FirmwareChunks());
    d.Sheet().SetActivePage(1);
    CPageSelect& page = d.Sheet().PageSelect();
    const WizardPageWindow& ui = page.Controls();
    SHEET_CHECK(d.ControlShown(page, IDC_HINT));
    SHEET_CHECK_EQ(ui.GetText(IDC_HINT),
                   std::string(kEdition201 ? "Double-click the row to choose the firmware file."
                                           : "Double-click a row to choose its file."));
    SHEET_CHECK(d.LabelFits(page, IDC_HINT));
    SHEET_CHECK(d.ListColumnsFill(page, IDC_LIST));

    const std::string name = "fw-5817B.bin";
    const std::string path = d.DirPath(
        "Werkstatt M\u00FCller, Filiale Nord/Kunden und Auftr\u00E4ge 2026/Receiver/" + name);
    WriteFirmware(path);
    d.QueueChoice(path);
    d.DoubleClickRow(page, IDC_LIST, 0);
    SHEET_CHECK_EQ(d.Boxes(), std::vector<std::string>{});
    SHEET_CHECK_EQ(page.RowPicture(0), 1);
    SHEET_CHECK(d.ButtonEnabled(WizardButton::kNext));
    SHEET_CHECK(!d.ControlShown(page, IDC_HINT));
    const std::string shown = ui.ListCell(IDC_LIST, 0, 1);
    SHEET_CHECK2(EndsWith(shown, name) && shown.size() > name.size(), shown);
    SHEET_CHECK2(shown.find("\u2026") != std::string::npos, shown);
    SHEET_CHECK2(StartsWith(shown, path.substr(0, 3)), shown);
    SHEET_CHECK2(ui.TextWidth(IDC_LIST, shown) <= ui.ListCellRoom(IDC_LIST, 1), shown);
    SHEET_CHECK_EQ(d.RowTip(page, IDC_LIST, 0), path);

    // Taken back, the row is empty again and the hint returns.
    d.RightClickList(page, IDC_LIST, 0, "Cancel Select");
    SHEET_CHECK_EQ(ui.ListCell(IDC_LIST, 0, 1), "");
    SHEET_CHECK_EQ(d.RowTip(page, IDC_LIST, 0), "");
    SHEET_CHECK(d.ControlShown(page, IDC_HINT));
}

// After Restart the file chosen for the last box is offered again, checked afresh against the
// box just connected: one of another family does not take it, and nothing is said.
void RestartOffersTheLastFileAgain(WizardTestDriver& d) {
    d.Open(kNoDevice);
    ConnectTo(FirmwareChunks());
    d.Sheet().SetActivePage(1);
    CPageSelect& page = d.Sheet().PageSelect();
    const std::string path = d.DirPath("fw.bin");
    WriteFirmware(path);
    d.QueueChoice(path);
    d.DoubleClickRow(page, IDC_LIST, 0);
    SHEET_CHECK_EQ(page.RowPicture(0), 1);

    // The next box, of the same model.
    d.Sheet().SetActivePage(0);
    d.Sheet().SetActivePage(1);
    SHEET_CHECK_EQ(page.RowPicture(0), 1);
    SHEET_CHECK_EQ(d.RowTip(page, IDC_LIST, 0), path);
    SHEET_CHECK(d.ButtonEnabled(WizardButton::kNext));
    SHEET_CHECK(AnyFileChosen(*GetContext(), g_chunkTable));
    SHEET_CHECK(!d.ControlShown(page, IDC_HINT));
    SHEET_CHECK_EQ(int(d.ChooserCalls().size()), 1);

    // A box of another family: the file does not fit it.
    std::vector<ChunkInfo> other = FirmwareChunks();
    std::memcpy(other[0].version, "RDX03BL_1", 10);
    ConnectTo(other);
    d.Sheet().SetActivePage(0);
    d.Sheet().SetActivePage(1);
    SHEET_CHECK_EQ(page.RowPicture(0), 0);
    SHEET_CHECK(!d.ButtonEnabled(WizardButton::kNext));
    SHEET_CHECK(!AnyFileChosen(*GetContext(), g_chunkTable));
    SHEET_CHECK(d.ControlShown(page, IDC_HINT));
    SHEET_CHECK_EQ(d.Boxes(), std::vector<std::string>{});

    // The model after it takes it again; a choice taken back is not offered.
    ConnectTo(FirmwareChunks());
    d.Sheet().SetActivePage(0);
    d.Sheet().SetActivePage(1);
    SHEET_CHECK_EQ(page.RowPicture(0), 1);
    d.RightClickList(page, IDC_LIST, 0, "Cancel Select");
    d.Sheet().SetActivePage(0);
    d.Sheet().SetActivePage(1);
    SHEET_CHECK_EQ(page.RowPicture(0), 0);
    SHEET_CHECK(!d.ButtonEnabled(WizardButton::kNext));
}

// A file that is no firmware: first what that means and what to do, then the refusal's text and
// the technical reason, in a box with the error icon.
void WrongFileIsExplained(WizardTestDriver& d) {
    d.Open(kNoDevice);
    ConnectTo(FirmwareChunks());
    d.Sheet().SetActivePage(1);
    CPageSelect& page = d.Sheet().PageSelect();
    const std::string path = d.DirPath("notes.txt");
    std::ofstream(path, std::ios::binary) << "Firmware for the shop's receivers, see the folder.\n";
    d.QueueChoice(path);
    d.DoubleClickRow(page, IDC_LIST, 0);
    const std::vector<std::string> boxes = d.Boxes();
    SHEET_CHECK_EQ(int(boxes.size()), 1);
    const std::string head =
        "This is not a firmware file for this STB. Nothing was sent; the STB is unchanged. Choose "
        "the firmware for the 5817B series.\n\nWrong firmware\n\n";
    SHEET_CHECK2(StartsWith(boxes[0], head) && boxes[0].size() > head.size(), boxes[0]);
    SHEET_CHECK(d.BoxIcons() == std::vector<BoxIcon>{BoxIcon::kError});
    SHEET_CHECK_EQ(page.RowPicture(0), 0);
    SHEET_CHECK(!d.ButtonEnabled(WizardButton::kNext));
    SHEET_CHECK(d.ControlShown(page, IDC_HINT));
}

void FinishCloses(WizardTestDriver& d) {
    d.Open(kNoDevice);
    d.Sheet().SetActivePage(2);
    PostPlain(WM_UPGRADE_DONE, 0, 0);
    SHEET_CHECK(d.WaitFor([&] { return d.ButtonText(WizardButton::kNext) == "Finish"; }, 2000));
    d.Click(WizardButton::kNext);
    SHEET_CHECK(d.WaitFor([&] { return !d.WindowShown(); }, 2000));
    SHEET_CHECK(d.SheetClosed());
}

void AboutBoxFromTheWindowMenu(WizardTestDriver& d) {
    d.Open(kNoDevice);
    const std::string entry = "About upgrade\u2026";
    const MenuSeen menu = d.WindowMenu(entry);
    SHEET_CHECK(menu.shown);
    SHEET_CHECK2(Contains(menu.items, entry), Joined(menu.items, " | "));
    SHEET_CHECK_EQ(d.Boxes().size(), size_t{1});
    SHEET_CHECK(d.BoxIcons().back() == BoxIcon::kNone);
    const std::vector<std::string> lines = {
        "upgrade",
        std::string("Edition ") + kEditionText + ", library version " + UpgGetLibraryVersion(),
        "Settings: " + GetConfigPath(),
        "Run logs: " + RunLogFolder(),
        "Licence: none chosen yet; ask the maintainers before you give copies to others (" +
            CurrentAboutFacts().licenceFile + ")",
    };
    SHEET_CHECK_EQ(d.Boxes().back(), Joined(lines, "\n"));
    // The settings file is the test's own; the box leaves the wizard where it was.
    SHEET_CHECK(EndsWith(GetConfigPath(), kSettingsFileName));
    SHEET_CHECK(!RunLogFolder().empty());
    SHEET_CHECK_EQ(d.Sheet().GetActiveIndex(), 0);
    SHEET_CHECK(!d.SheetClosed());
}

void TipSetChangedAndTakenAway(WizardTestDriver& d) {
    d.Open(kNoDevice);
    const CWizardPage& page = d.Sheet().PageConnect();
    WizardPageWindow& ui = page.Controls();
    using Tips = std::vector<std::string>;
    // What the connect page does when no port is chosen, and then one is: no tip, then the
    // device's.
    const std::pair<const char*, Tips> steps[] = {
        {"", {}}, {"/dev/ttyS0", {"/dev/ttyS0"}},     {"/dev/ttyS1", {"/dev/ttyS1"}}, {"", {}},
        {"", {}}, {"/dev/ttyUSB0", {"/dev/ttyUSB0"}},
    };
    for (const auto& [tip, shown] : steps) {
        ui.SetTip(IDC_DEVICE, tip);
        SHEET_CHECK_EQ(d.ControlTips(page, IDC_DEVICE), shown);
    }
}

void DestroyedMidPageReachesNoPage(WizardTestDriver& d, int page) {
    d.Open(kNoDevice);
    if (page == 0) {
        CWizardPage& connect = d.Sheet().PageConnect();
        d.PickComboRow(connect, IDC_PORT, 1);
        connect.Controls().SetTip(IDC_PORT, "COM2");
        connect.Controls().Focus(IDC_PORT);
    } else {
        SetChunkTable({Chunk(0xE3000010, "bootloader", "RDX01BL_100203"),
                       Chunk(0x01FE0100, "maincodeC", "1.0")});
        GetContext()->operation = 1;  // a dump takes any name the user gives
        d.Sheet().SetActivePage(1);
        CPageSelect& select = d.Sheet().PageSelect();
        SHEET_CHECK(select.Controls().ListCount(IDC_LIST) >= 1);
        d.QueueChoice(d.DirPath("dump.bin"));
        d.DoubleClickRow(select, IDC_LIST, 0);
        SHEET_CHECK_EQ(select.SelectedRow(), 0);
        select.Controls().Focus(IDC_LIST);
    }
    SHEET_CHECK_EQ(d.Sheet().GetActiveIndex(), page);
    d.Wait(20);
    // The pages go first and their controls after them: a control's last notifications must
    // find no page (AddressSanitizer reports the use of a page window after it was freed).
    SHEET_CHECK_EQ(d.DestroySheet(), 0);
    d.Wait(20);
    SHEET_CHECK(d.SheetClosed());
    SHEET_CHECK(d.Boxes().empty());
}

void DropDownListsShowWhatThePageKept(WizardTestDriver& d) {
    d.Open(kNoDevice);
    CWizardPage& page = d.Sheet().PageConnect();
    WizardPageWindow& ui = page.Controls();
    // The rows as the page kept them, written as ComboRowsShown writes what the toolkit holds.
    auto kept = [&ui](int id) {
        std::vector<std::string> rows;
        const std::vector<ComboItem>& items = ui.ComboItems(id);
        for (size_t row = 0; row < items.size(); ++row) {
            const std::string text = items[row].separator ? "---" : items[row].row.text;
            rows.push_back((static_cast<int>(row) == ui.ComboSelection(id) ? "*" : "") + text);
        }
        return rows;
    };
    for (const int id : {IDC_PORT, IDC_BAUD, IDC_PARITY, IDC_OPERATION})
        SHEET_CHECK_EQ(d.ComboRowsShown(page, id), kept(id));

    // Rows added at the end, one of them changed in place, with a separator between.
    ui.ComboAdd(IDC_PORT, ComboRow{"COM98", "", "", 98});
    const int changed = ui.ComboCount(IDC_PORT) - 1;
    ui.ComboAddSeparator(IDC_PORT);
    ui.ComboAdd(IDC_PORT, ComboRow{"COM99", "", "", 99});
    ui.ComboSet(IDC_PORT, changed, ComboRow{"COM97 (renamed)", "", "", 97});
    SHEET_CHECK_EQ(d.ComboRowsShown(page, IDC_PORT), kept(IDC_PORT));
    // The user picks the changed row: the page hears of it with its new data (the port's
    // tooltip begins with the device its number stands for).
    auto deviceOf = [](int port) {
        const std::string device = ComDeviceName(port);
        return device.empty() ? std::string("no device") : device;
    };
    d.PickComboRow(page, IDC_PORT, changed);
    SHEET_CHECK_EQ(ComboShown(page, IDC_PORT), "COM97 (renamed)");
    SHEET_CHECK(StartsWith(ui.Tip(IDC_PORT), deviceOf(97)));
    // A separator picked gives the row past it, in the toolkit too.
    d.PickComboRow(page, IDC_PORT, changed + 1);
    SHEET_CHECK_EQ(ComboShown(page, IDC_PORT), "COM99");
    SHEET_CHECK_EQ(d.ComboRowsShown(page, IDC_PORT), kept(IDC_PORT));
    SHEET_CHECK(StartsWith(ui.Tip(IDC_PORT), deviceOf(99)));
}

}  // namespace sheet_cases
