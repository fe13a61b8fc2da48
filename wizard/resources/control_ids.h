// The ids of the pages' templates and controls, the drop-down lists' first rows and the
// pop-up menu's commands, as the dialog templates give them. Written by
// resources/make_layouts.py: change them there.
#pragma once

inline constexpr int IDC_STATUS = 1003;           // status
inline constexpr int IDC_OPERATION = 1005;        // comboOperation
inline constexpr int IDC_LOG = 1006;              // log
inline constexpr int IDC_LIST = 1007;             // list
inline constexpr int IDC_MESSAGE = 1008;          // message
inline constexpr int IDC_PROGRESS = 1018;         // progress
inline constexpr int IDC_PERCENT = 1019;          // percent
inline constexpr int IDC_OPERATE = 1025;          // labelOperate
inline constexpr int IDC_PORT = 1039;             // comboPort
inline constexpr int IDC_BAUD = 1040;             // comboBaud
inline constexpr int IDC_PARITY = 1041;           // comboParity
inline constexpr int IDC_DEVICE = 1042;           // labelDevice
inline constexpr int IDC_OPERATION_LABEL = 1043;  // labelOperation
inline constexpr int IDC_DETAIL = 1044;           // detail
inline constexpr int IDC_HINT = 1045;             // labelHint
inline constexpr int IDC_PROCESS_STATUS = 1025;   // the process page's status line
inline constexpr int IDD_CONNECT = 107;
inline constexpr int IDD_SELECT = 108;
inline constexpr int IDD_PROCESS = 109;
// The templates that edition 2.0.0 has a variant of, numbered this much higher.
inline constexpr int kTemplateOffset200 = 1000;
inline constexpr int kTemplatesWith200Variant[] = {IDD_SELECT, IDD_PROCESS};
inline constexpr int IDR_POPUP_LIST = 135;
inline constexpr int ID_POP_OPEN_FILE = 32771;
inline constexpr int ID_POP_CANCEL_SELECT = 32772;
// The sheet's own label of the library's version.
inline constexpr int IDC_VERSION_TEXT = 0xFFFF;

// The items a template's drop-down list starts with, in order, for the backends whose
// templates carry none.
struct TemplateComboItem {
    int templateId;
    int controlId;
    const char* text;
};
inline constexpr TemplateComboItem kTemplateComboItems[] = {
    {IDD_CONNECT, IDC_BAUD, "110"},          {IDD_CONNECT, IDC_BAUD, "300"},
    {IDD_CONNECT, IDC_BAUD, "600"},          {IDD_CONNECT, IDC_BAUD, "1200"},
    {IDD_CONNECT, IDC_BAUD, "2400"},         {IDD_CONNECT, IDC_BAUD, "4800"},
    {IDD_CONNECT, IDC_BAUD, "9600"},         {IDD_CONNECT, IDC_BAUD, "14400"},
    {IDD_CONNECT, IDC_BAUD, "19200"},        {IDD_CONNECT, IDC_BAUD, "38400"},
    {IDD_CONNECT, IDC_BAUD, "56000"},        {IDD_CONNECT, IDC_BAUD, "57600"},
    {IDD_CONNECT, IDC_BAUD, "115200"},       {IDD_CONNECT, IDC_PARITY, "None"},
    {IDD_CONNECT, IDC_PARITY, "Even"},       {IDD_CONNECT, IDC_PARITY, "Odd"},
    {IDD_CONNECT, IDC_PARITY, "Mark"},       {IDD_CONNECT, IDC_PARITY, "Space"},
    {IDD_CONNECT, IDC_OPERATION, "Upgrade"}, {IDD_CONNECT, IDC_OPERATION, "Data dump"},
};

// The pop-up menus' commands, in order, each with its menu and the menu's title.
struct TemplateMenuItem {
    int menuId;
    const char* title;
    int command;
    const char* text;
};
inline constexpr TemplateMenuItem kTemplateMenuItems[] = {
    {IDR_POPUP_LIST, "Pop_List", ID_POP_OPEN_FILE, "Open File"},
    {IDR_POPUP_LIST, "Pop_List", ID_POP_CANCEL_SELECT, "Cancel Select"},
};
