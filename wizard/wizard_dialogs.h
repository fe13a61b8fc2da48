// The message boxes and the file chooser of the wizard, replaceable for tests. The program uses
// the backend's real ones: a modal box with an OK button captioned with the application's name,
// and the system's or the toolkit's chooser for one file.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CWizardSheet;

// What the file chooser is asked for.
struct FileChoice {
    bool save = false;          // a file to write (dump) instead of one to read (upgrade)
    std::string defaultSuffix;  // appended to a typed name without an extension
    // The entries, the chunk's own kind first, each a description ending in its patterns in
    // parentheses: "Logo file(*.m2v)", "All File(*.*) (*)".
    std::vector<std::string> filters;
};

// The picture a message box shows beside its text: none, or the system's error icon (a failure
// the user must act on).
enum class BoxIcon { kNone, kError };

// Shows `text` (UTF-8) in a modal box with an OK button and `icon`.
using MessageBoxFn = std::function<void(const std::string& text, BoxIcon icon)>;
// Lets the user pick one file; its path in UTF-8, or an empty text when the choice was
// cancelled.
using ChooseFileFn = std::function<std::string(const FileChoice& choice)>;

// Replace the box or the chooser (an empty function puts the real one back).
void SetMessageBoxFn(MessageBoxFn fn);
void SetChooseFileFn(ChooseFileFn fn);

// The box and the chooser over `owner` (null: no owner).
void ShowMessageBox(const CWizardSheet* owner, const std::string& text,
                    BoxIcon icon = BoxIcon::kNone);
std::string ChooseFile(const CWizardSheet* owner, const FileChoice& choice);

// "Save Log...": asks for a file (over `owner`) and writes `text` into it as UTF-8 text ending in
// a line end, framed by the run log's header and footer (wizard/page_log.h), with the system's
// line ends, replacing it whole (a failure leaves an existing file as it was); a failure is
// shown in a message box. Nothing happens when the choice is cancelled.
void SaveLogText(const CWizardSheet* owner, std::string text);

// Advice lines joined into one paragraph, for a box's text.
std::string AdviceParagraph(const std::vector<std::string>& lines);

// The caption of the boxes: the caption resource "STB Upgrade 2.0.1" ("STB Upgrade 2.0.0").
std::string ApplicationCaption();

// Turns a chooser filter of the form "Name(*.ext)|*.ext|...|" (the program's 8-bit text) into
// the chooser's entries: a description that ends in its own pattern in parentheses as it is, any
// other with the pattern behind it; "*.*" becomes "*" behind its description (any file, with or
// without a dot). An entry without a pattern is dropped.
std::vector<std::string> ChooserFilters(const std::string& filter);
