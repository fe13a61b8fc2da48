/*
 * Lets tests replace the message box and the file chooser, and otherwise uses the backend's. Each
 * replacement sits in a function-local static that starts empty, so an empty function means the
 * backend's real one. The file also builds the "Save Log..." flow from the chooser, the run log's
 * framing and a whole-file replace, and turns the program's "|"-separated filter text into the
 * chooser's entries.
 */
#include "wizard/wizard_dialogs.h"

#include <utility>

#include "platform/edition.h"
#include "platform/files.h"
#include "platform/replace_file.h"
#include "tasks/front_end_text.h"
#include "wizard/page_log.h"
#include "wizard/wizard_framework.h"

namespace {

MessageBoxFn& BoxFn() {
    static MessageBoxFn fn;
    return fn;
}

ChooseFileFn& ChooserFn() {
    static ChooseFileFn fn;
    return fn;
}

// A text of only blanks, tabs and line ends gives an empty text, which makes ChooserFilters drop
// that entry.
std::string Trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end + 1 - begin);
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

void SetMessageBoxFn(MessageBoxFn fn) {
    BoxFn() = std::move(fn);
}
void SetChooseFileFn(ChooseFileFn fn) {
    ChooserFn() = std::move(fn);
}

// An installed test box gets the text and icon only, without the owner or caption.
void ShowMessageBox(const CWizardSheet* owner, const std::string& text, BoxIcon icon) {
    if (BoxFn()) {
        BoxFn()(text, icon);
    } else {
        GetWizardBackend().MessageBox(owner, ApplicationCaption(), text, icon);
    }
}

std::string AdviceParagraph(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : " ") + ProgramTextToUtf8(line);
    return text;
}

std::string ChooseFile(const CWizardSheet* owner, const FileChoice& choice) {
    return ChooserFn() ? ChooserFn()(choice) : GetWizardBackend().ChooseFile(owner, choice);
}

void SaveLogText(const CWizardSheet* owner, std::string text) {
    FileChoice choice;
    choice.save = true;
    choice.defaultSuffix = "txt";
    choice.filters = {"Text file (*.txt)", "All files (*)"};
    const std::string path = ChooseFile(owner, choice);
    // An empty path is how both chooser kinds report a cancelled choice.
    if (path.empty())
        return;
    // The line end is added before framing, so the footer starts on a line of its own.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    // The run's header and footer around it, as the run log has them; the system's line ends.
    text = PlatformTextFileLines(WizardRunLog().Framed(text));
    std::string error;
    if (PlatformReplaceFile(path, text.data(), text.size(), &error) != ReplaceFileResult::kOk)
        ShowMessageBox(owner, "Can not save the log to " + path + ": " + ProgramTextToUtf8(error));
}

std::string ApplicationCaption() {
    return std::string("STB Upgrade ") + kEditionText;
}

std::vector<std::string> ChooserFilters(const std::string& filter) {
    std::vector<std::string> parts;
    const std::string text = ProgramTextToUtf8(filter);
    // Splitting keeps empty pieces: "A(*.a)|*.a|B|*.*|" gives "A(*.a)", "*.a", "B", "*.*" and a
    // last empty piece after the trailing bar.
    for (size_t begin = 0;;) {
        const size_t bar = text.find('|', begin);
        parts.push_back(
            text.substr(begin, bar == std::string::npos ? std::string::npos : bar - begin));
        if (bar == std::string::npos)
            break;
        begin = bar + 1;
    }
    std::vector<std::string> out;
    // Pieces are taken in description and pattern pairs; an odd last piece, such as the empty one
    // after a trailing bar, has no partner and is skipped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string& description = parts[i];
        const std::string pattern = Trimmed(parts[i + 1]);
        if (pattern.empty())
            continue;
        // The chooser reads the patterns from the parentheses that end an entry, so an entry
        // that ends in its own pattern is shown as it is. "*.*" means any file, also one without
        // a dot, which is "*".
        const std::string own = "(" + pattern + ")";
        if (pattern == "*.*") {
            out.push_back(description + " (*)");
        } else if (EndsWith(description, own)) {
            out.push_back(description);
        } else {
            out.push_back(description + " " + own);
        }
    }
    return out;
}
