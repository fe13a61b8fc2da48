// The ids of the pages' controls and of the list's popup menu commands, as the dialog
// templates give them. Written by resources/make_layouts.py: change them there.
#pragma once

inline constexpr int IDC_STATUS = 1003;  // status
inline constexpr int IDC_OPERATION = 1005;  // comboOperation
inline constexpr int IDC_LOG = 1006;  // log
inline constexpr int IDC_LIST = 1007;  // list
inline constexpr int IDC_MESSAGE = 1008;  // message
inline constexpr int IDC_PROGRESS = 1018;  // progress
inline constexpr int IDC_PERCENT = 1019;  // percent
inline constexpr int IDC_OPERATE = 1025;  // labelOperate
inline constexpr int IDC_PORT = 1039;  // comboPort
inline constexpr int IDC_BAUD = 1040;  // comboBaud
inline constexpr int IDC_PARITY = 1041;  // comboParity
inline constexpr int IDC_DEVICE = 1042;  // labelDevice
inline constexpr int IDC_OPERATION_LABEL = 1043;  // labelOperation
inline constexpr int IDC_DETAIL = 1044;  // detail
inline constexpr int IDC_HINT = 1045;  // labelHint
inline constexpr int IDC_PROCESS_STATUS = 1025;  // the process page's status line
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
    {107, 1040, "110"},
    {107, 1040, "300"},
    {107, 1040, "600"},
    {107, 1040, "1200"},
    {107, 1040, "2400"},
    {107, 1040, "4800"},
    {107, 1040, "9600"},
    {107, 1040, "14400"},
    {107, 1040, "19200"},
    {107, 1040, "38400"},
    {107, 1040, "56000"},
    {107, 1040, "57600"},
    {107, 1040, "115200"},
    {107, 1041, "None"},
    {107, 1041, "Even"},
    {107, 1041, "Odd"},
    {107, 1041, "Mark"},
    {107, 1041, "Space"},
    {107, 1005, "Upgrade"},
    {107, 1005, "Data dump"},
};
