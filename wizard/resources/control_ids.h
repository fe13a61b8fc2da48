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
inline constexpr int IDC_PROCESS_STATUS = 1025;  // the process page's status line
inline constexpr int IDR_POPUP_LIST = 135;
inline constexpr int ID_POP_OPEN_FILE = 32771;
inline constexpr int ID_POP_CANCEL_SELECT = 32772;
// The sheet's own label of the library's version.
inline constexpr int IDC_VERSION_TEXT = 0xFFFF;
