#!/usr/bin/env python3
"""The pages' dialog templates, in dialog units, with the ids by which the pages reach their
controls. From them this script writes:

- the Qt Designer layouts (page_*.ui) beside it, each control that has an id carrying it as the
  property "controlId"; positions and sizes become pixels with one fixed conversion, x * 7 / 4
  and y * 13 / 8, which fits the wizard's font (DejaVu Sans at 11 pixels: an average character
  width of about 7 pixels and a line of 13);
- a C++ header, control_ids.h, beside it: the controls' and templates' ids (and the 2.0.0
  variants' offset), the drop-down lists' first rows and the pop-up menu's commands;
- with --rc FILE, a Win32 resource script: the templates as DIALOGEX resources (both editions'
  variants, the 2.0.0 ones numbered 1000 higher).

The .ui files and control_ids.h are committed; run this again after changing a template:
python3 make_layouts.py. The build writes the resource script with --rc.
"""

import os
import shutil
import subprocess
import sys
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))

# A drop-down list's template height covers its open list; the closed box is this tall.
COMBO_HEIGHT_DU = 14

# The controls' ids: (C++ name, number, Qt object name). The numbers the pages' templates have
# always had, and a few of our own from 1042 on for controls the pages added later.
IDS = [
    ("IDC_STATUS", 1003, "status"),
    ("IDC_OPERATION", 1005, "comboOperation"),
    ("IDC_LOG", 1006, "log"),
    ("IDC_LIST", 1007, "list"),
    ("IDC_MESSAGE", 1008, "message"),
    ("IDC_PROGRESS", 1018, "progress"),
    ("IDC_PERCENT", 1019, "percent"),
    ("IDC_OPERATE", 1025, "labelOperate"),
    ("IDC_PORT", 1039, "comboPort"),
    ("IDC_BAUD", 1040, "comboBaud"),
    ("IDC_PARITY", 1041, "comboParity"),
    ("IDC_DEVICE", 1042, "labelDevice"),
    ("IDC_OPERATION_LABEL", 1043, "labelOperation"),
    ("IDC_DETAIL", 1044, "detail"),
    ("IDC_HINT", 1045, "labelHint"),
]
ID_OF = {qt: number for _, number, qt in IDS}
# The process page's status line has the id of the select page's label.
PROCESS_IDS = {"status": 1025}
# The popup menu of the select page's list.
MENU_ID = 135
MENU_TITLE = "Pop_List"
MENU_COMMANDS = [("ID_POP_OPEN_FILE", 32771, "Open File"), ("ID_POP_CANCEL_SELECT", 32772, "Cancel Select")]

# Each template's controls as the resource script writes them: filled by the page functions.
RC_DIALOGS = []
# The items each drop-down list starts with: (template number, control id, text), for the
# backends whose templates carry no items (control_ids.h).
COMBO_ITEMS = []
# The pages' templates, and how much higher edition 2.0.0's variants of them are numbered.
TEMPLATE_IDS = [("IDD_CONNECT", 107), ("IDD_SELECT", 108), ("IDD_PROCESS", 109)]
TEMPLATE_OFFSET_200 = 1000
TEMPLATE_NUMBERS = {"page_connect.ui": 107, "page_select.ui": 108, "page_process.ui": 109,
                    "page_select_200.ui": 1108, "page_process_200.ui": 1109}


def px(x, y, w, h):
    return (round(x * 7 / 4), round(y * 13 / 8), round(w * 7 / 4), round(h * 13 / 8))


def geometry(rect):
    x, y, w, h = px(*rect)
    return (f'<property name="geometry"><rect><x>{x}</x><y>{y}</y>'
            f'<width>{w}</width><height>{h}</height></rect></property>')


def prop(name, kind, value):
    return f'<property name="{name}"><{kind}>{value}</{kind}></property>'


def text(value):
    return prop("text", "string", escape(value))


_ids = {}  # the ids of the template being written (object name -> number)
_rc_controls = []  # the controls of the template being written, for the resource script


def widget(cls, name, rect, *props):
    number = _ids.get(name)
    if number is not None:
        # A dynamic property: uic sets it with setProperty.
        props = props + (f'<property name="controlId" stdset="0"><number>{number}</number></property>',)
    _rc_controls.append((cls, name, number, rect, props))
    return f'  <widget class="{cls}" name="{name}">{geometry(rect)}{"".join(props)}</widget>\n'


def picture(name, bitmap, rect):
    return widget("QLabel", name, rect, f'<property name="pixmap"><pixmap resource="upgrade.qrc">'
                  f':/pictures/bitmap{bitmap}.png</pixmap></property>',
                  prop("scaledContents", "bool", "true"))


def label(name, value, rect, *props):
    return widget("QLabel", name, rect, text(value), *props)


def combo(name, x, y, w, items=()):
    entries = "".join(f'<item>{text(i)}</item>' for i in items)
    body = widget("QComboBox", name, (x, y, w, COMBO_HEIGHT_DU))
    # The resource script's drop-down list covers its open list; its items come with the page.
    cls, _, number, rect, props = _rc_controls[-1]
    _rc_controls[-1] = (cls, name, number, (x, y, w, COMBO_HEIGHT_DU + 12 * max(len(items), 3)), props)
    return body.replace("</widget>", entries + "</widget>")


def log_edit(name, rect, wrap, scroll_bars=False, tab_stop=False):
    """A read-only multi-line edit. wrap=True: long lines wrap at the edit's width; wrap=False:
    they scroll sideways instead (automatic horizontal scrolling); scroll_bars: the vertical bar
    always shown, and the horizontal one too when lines do not wrap; without tab_stop the edit
    takes the focus only when clicked."""
    props = [prop("readOnly", "bool", "true"), prop("tabChangesFocus", "bool", "true")]
    if not tab_stop:
        props.append(prop("focusPolicy", "enum", "Qt::ClickFocus"))
    if not wrap:
        props.append(prop("lineWrapMode", "enum", "QPlainTextEdit::NoWrap"))
    bars = "Qt::ScrollBarAlwaysOn" if scroll_bars else "Qt::ScrollBarAlwaysOff"
    props.append(prop("verticalScrollBarPolicy", "enum", bars))
    props.append(prop("horizontalScrollBarPolicy", "enum", bars if not wrap else "Qt::ScrollBarAlwaysOff"))
    return widget("QPlainTextEdit", name, rect, *props)


def list_view(name, rect):
    return widget("QTreeWidget", name, rect,
                  prop("rootIsDecorated", "bool", "false"),
                  prop("headerHidden", "bool", "true"),
                  prop("columnCount", "number", "2"),
                  prop("selectionMode", "enum", "QAbstractItemView::SingleSelection"),
                  prop("contextMenuPolicy", "enum", "Qt::CustomContextMenu"),
                  prop("iconSize", "size", "<width>16</width><height>16</height>"))


def note_combo_items(file_name, children):
    for child in children:
        if not child.startswith('  <widget class="QComboBox"'):
            continue
        name = child.split('name="')[1].split('"')[0]
        for item in child.split("<item>")[1:]:
            value = item.split("<string>")[1].split("</string>")[0]
            COMBO_ITEMS.append((TEMPLATE_NUMBERS[file_name], _ids[name], value))


def begin_template(ids):
    """Starts a template whose controls have `ids` (object name -> number)."""
    _ids.clear()
    _ids.update(ids)
    _rc_controls.clear()


def ui_file(file_name, class_name, comment, width_du, height_du, children):
    RC_DIALOGS.append((file_name, comment, width_du, height_du, list(_rc_controls)))
    note_combo_items(file_name, children)
    _, _, w, h = px(0, 0, width_du, height_du)
    body = (f'<?xml version="1.0" encoding="UTF-8"?>\n<!-- {comment} -->\n'
            f'<ui version="4.0">\n <class>{class_name}</class>\n'
            f' <widget class="QWidget" name="{class_name}">\n'
            f'  <property name="geometry"><rect><x>0</x><y>0</y><width>{w}</width>'
            f'<height>{h}</height></rect></property>\n'
            + "".join(children) + ' </widget>\n <resources><include location="upgrade.qrc"/>'
            '</resources>\n <connections/>\n</ui>\n')
    with open(os.path.join(HERE, file_name), "w") as f:
        f.write(body)


BAUDS = ["110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400",
         "56000", "57600", "115200"]
PARITIES = ["None", "Even", "Odd", "Mark", "Space"]


def connect_page():
    begin_template(ID_OF)
    ui_file("page_connect.ui", "PageConnect", "Connect page, dialog template 107", 340, 193, [
        picture("picture", 131, (0, 0, 125, 193)),
        widget("QGroupBox", "groupComSetting", (128, 3, 198, 64), prop("title", "string", "Com Setting")),
        label("labelPort", "Port", (135, 24, 17, 12)),
        combo("comboPort", 160, 22, 49),
        label("labelBaud", "Bits Rate", (223, 24, 41, 12)),
        combo("comboBaud", 268, 22, 49, BAUDS),
        label("labelParity", "Parity", (135, 43, 24, 12)),
        combo("comboParity", 160, 43, 49, PARITIES),
        # Which device the chosen COM number stands for on this machine.
        label("labelDevice", "", (135, 55, 185, 9)),
        label("labelOperation", "Operate Mode:", (128, 102, 53, 8)),
        combo("comboOperation", 189, 102, 136, ["Upgrade", "Data dump"]),
        label("status", "", (128, 123, 196, 8)),
        log_edit("log", (128, 138, 196, 55), wrap=True),
    ])


def select_page(file_name, class_name, comment, list_rect, hint_rect, with_message):
    begin_template(ID_OF)
    children = [
        picture("picture", 129, (0, 0, 92, 193)),
        label("labelOperate", "Operate: Upgrade", (128, 7, 201, 8)),
        list_view("list", list_rect),
        # What to do until a file is chosen, under the list.
        label("labelHint", "", hint_rect),
    ]
    if with_message:
        children.append(log_edit("message", (126, 99, 203, 56), wrap=True))
    ui_file(file_name, class_name, comment, 340, 193, children)


def process_page(file_name, class_name, comment, log_rect):
    begin_template({**ID_OF, **PROCESS_IDS})
    ui_file(file_name, class_name, comment, 340, 193, [
        picture("picture", 130, (0, 0, 92, 193)),
        label("status", "Downloading..", (125, 10, 202, 8)),
        widget("QProgressBar", "progress", (125, 24, 163, 14),
               prop("minimum", "number", "0"), prop("maximum", "number", "100"),
               prop("value", "number", "0"), prop("textVisible", "bool", "false")),
        label("percent", "0%", (297, 29, 25, 8)),
        log_edit("log", log_rect, wrap=True, scroll_bars=True, tab_stop=True),
    ])


def write_ids_header():
    lines = ["// The ids of the pages' templates and controls, the drop-down lists' first rows and the",
             "// pop-up menu's commands, as the dialog templates give them. Written by",
             "// resources/make_layouts.py: change them there.",
             "#pragma once", ""]
    for name, number, qt in IDS:
        lines.append(f"inline constexpr int {name} = {number};  // {qt}")
    lines.append("inline constexpr int IDC_PROCESS_STATUS = 1025;  // the process page's status line")
    for name, number in TEMPLATE_IDS:
        lines.append(f"inline constexpr int {name} = {number};")
    lines.append("// The templates that edition 2.0.0 has a variant of, numbered this much higher.")
    lines.append(f"inline constexpr int kTemplateOffset200 = {TEMPLATE_OFFSET_200};")
    variants = ", ".join(name for name, number in TEMPLATE_IDS if number + TEMPLATE_OFFSET_200 in TEMPLATE_NUMBERS.values())
    lines.append(f"inline constexpr int kTemplatesWith200Variant[] = {{{variants}}};")
    lines.append(f"inline constexpr int IDR_POPUP_LIST = {MENU_ID};")
    for name, number, _ in MENU_COMMANDS:
        lines.append(f"inline constexpr int {name} = {number};")
    lines.append("// The sheet's own label of the library's version.")
    lines.append("inline constexpr int IDC_VERSION_TEXT = 0xFFFF;")
    lines.append("")
    lines.append("// The items a template's drop-down list starts with, in order, for the backends whose")
    lines.append("// templates carry none.")
    lines.append("struct TemplateComboItem {")
    lines.append("    int templateId;")
    lines.append("    int controlId;")
    lines.append("    const char* text;")
    lines.append("};")
    lines.append("inline constexpr TemplateComboItem kTemplateComboItems[] = {")
    template_names = {number: name for name, number in TEMPLATE_IDS}
    control_names = {number: name for name, number, _ in IDS}
    for template, control, value in COMBO_ITEMS:
        lines.append(f'    {{{template_names[template]}, {control_names[control]}, "{value}"}},')
    lines.append("};")
    lines.append("")
    lines.append("// The pop-up menus' commands, in order, each with its menu and the menu's title.")
    lines.append("struct TemplateMenuItem {")
    lines.append("    int menuId;")
    lines.append("    const char* title;")
    lines.append("    int command;")
    lines.append("    const char* text;")
    lines.append("};")
    lines.append("inline constexpr TemplateMenuItem kTemplateMenuItems[] = {")
    for name, _, caption in MENU_COMMANDS:
        lines.append(f'    {{IDR_POPUP_LIST, "{MENU_TITLE}", {name}, "{caption}"}},')
    lines.append("};")
    header = os.path.join(HERE, "control_ids.h")
    with open(header, "w") as f:
        f.write("\n".join(lines) + "\n")
    # In the repository's C++ style, where clang-format is at hand.
    if shutil.which("clang-format"):
        subprocess.run(["clang-format", "-i", header], check=True)


def rc_string(value):
    return '"' + value.replace('"', '""') + '"'


def rc_control(cls, name, number, rect, props):
    """One line of a DIALOGEX body for a control of the template."""
    x, y, w, h = rect
    ident = str(number) if number is not None else "-1"
    place = f"{x}, {y}, {w}, {h}"
    caption = ""
    for p in props:
        if p.startswith('<property name="text">') or p.startswith('<property name="title">'):
            caption = p.split("<string>")[1].split("</string>")[0]
    caption = caption.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
    if cls == "QLabel" and "pixmap" in "".join(props):
        bitmap = "".join(props).split(":/pictures/bitmap")[1].split(".png")[0]
        return f"    CONTROL {bitmap}, {ident}, \"Static\", SS_BITMAP | SS_REALSIZECONTROL, {place}"
    if cls == "QLabel":
        return f"    LTEXT {rc_string(caption)}, {ident}, {place}, SS_NOPREFIX"
    if cls == "QGroupBox":
        return f"    GROUPBOX {rc_string(caption)}, {ident}, {place}"
    if cls == "QComboBox":
        # Drawn by the program: the open list shows each row's long text, and separator rows.
        return (f"    COMBOBOX {ident}, {place}, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS"
                f" | WS_VSCROLL | WS_TABSTOP")
    if cls == "QPlainTextEdit":
        style = "ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_BORDER"
        joined = "".join(props)
        if "NoWrap" in joined:
            style += " | ES_AUTOHSCROLL"
        if "ScrollBarAlwaysOn" in joined:
            # An edit with a horizontal bar never wraps its lines.
            style += " | WS_VSCROLL | WS_HSCROLL" if "NoWrap" in joined else " | WS_VSCROLL"
        if "ClickFocus" not in joined:
            style += " | WS_TABSTOP"
        return f"    EDITTEXT {ident}, {place}, {style}"
    if cls == "QTreeWidget":
        return (f"    CONTROL \"\", {ident}, \"SysListView32\", LVS_REPORT | LVS_SINGLESEL | "
                f"LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER | WS_BORDER | WS_TABSTOP, {place}")
    if cls == "QProgressBar":
        return f"    CONTROL \"\", {ident}, \"msctls_progress32\", PBS_SMOOTH | WS_BORDER, {place}"
    raise ValueError(f"no resource statement for {cls} {name}")


def write_rc(path):
    """The templates as a Win32 resource script."""
    numbers = TEMPLATE_NUMBERS
    out = ["// The wizard's dialog templates. Written by make_layouts.py from the",
           "// templates there; do not edit.", "#include <windows.h>", "#include <commctrl.h>", ""]
    for name, number, _ in IDS:
        out.append(f"#define {name} {number}")
    out.append("")
    for file_name, comment, width, height, controls in RC_DIALOGS:
        out.append(f"// {comment}")
        out.append(f"{numbers[file_name]} DIALOGEX 0, 0, {width}, {height}")
        out.append("STYLE DS_SETFONT | DS_CONTROL | WS_CHILD | WS_DISABLED | WS_CAPTION")
        out.append('FONT 8, "MS Shell Dlg", 0, 0, 0x1')
        out.append("BEGIN")
        for control in controls:
            out.append(rc_control(*control))
        out.append("END")
        out.append("")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    rc_path = None
    if len(sys.argv) == 3 and sys.argv[1] == "--rc":
        rc_path = sys.argv[2]
    elif len(sys.argv) != 1:
        sys.exit("usage: make_layouts.py [--rc FILE]")
    # With --rc, the templates are read and only the resource script is written.
    if rc_path is not None:
        def ui_file(file_name, class_name, comment, width_du, height_du, children):  # noqa: F811
            RC_DIALOGS.append((file_name, comment, width_du, height_du, list(_rc_controls)))
    connect_page()
    select_page("page_select.ui", "PageSelect", "Select page, dialog template 108", (126, 21, 203, 66),
                (126, 89, 203, 8), True)
    select_page("page_select_200.ui", "PageSelect200", "Select page of edition 2.0.0, dialog template 108",
                (128, 21, 201, 156), (128, 181, 201, 8), False)
    process_page("page_process.ui", "PageProcess", "Process page, dialog template 109", (126, 52, 198, 138))
    process_page("page_process_200.ui", "PageProcess200", "Process page of edition 2.0.0, dialog template 109",
                 (126, 46, 198, 144))
    if rc_path is not None:
        write_rc(rc_path)
    else:
        write_ids_header()
