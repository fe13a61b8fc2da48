#include "wizard/wizard_framework.h"

#include <utility>
#include <vector>

WizardMessage WizardMessage::From(PostedMessage posted, CWizardPage* page) {
    WizardMessage m;
    m.page = page;
    m.message = posted.message;
    m.wParam = posted.wParam;
    m.lParam = posted.lParam;
    m.text = std::move(posted.text);
    return m;
}

bool CWizardPage::PreTranslateMessage(WizardMessage&) {
    return false;
}

bool CWizardPage::PostCloseOnEscape(const WizardMessage& message) {
    if (!message.IsKey(WizardKey::kEscape) || m_sheet == nullptr) {
        return false;
    }
    m_sheet->PostMessage(WizardMessage{nullptr, kWizardClose, 0, 0, {}});
    return true;
}

CWizardSheet::CWizardSheet(const std::string& caption)
    : m_window(GetWizardBackend().CreateSheet(*this)) {
    m_window->SetCaption(caption);
    m_window->SetButtonText(WizardButton::kBack, "< Back");
    m_window->SetButtonText(WizardButton::kNext, "Next >");
    m_window->SetButtonText(WizardButton::kCancel, "Cancel");
}

CWizardSheet::~CWizardSheet() = default;

void CWizardSheet::AddPage(CWizardPage* page) {
    page->m_sheet = this;
    m_pages.push_back(page);
    page->m_window = m_window->CreatePage(*page);
    page->OnCreate();
}

CWizardPage* CWizardSheet::GetPage(int index) const {
    if (index < 0 || index >= GetPageCount())
        return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

CWizardPage* CWizardSheet::GetActivePage() const {
    return GetPage(m_active);
}

bool CWizardSheet::SetActivePage(int index) {
    CWizardPage* next = GetPage(index);
    if (next == nullptr)
        return false;
    if (CWizardPage* current = GetActivePage())
        current->OnKillActive();
    if (!next->m_created) {
        next->m_created = true;
        next->OnInitDialog();
    }
    m_active = index;
    m_window->ShowPage(index);
    next->OnSetActive();
    return true;
}

void CWizardSheet::SetWindowText(const std::string& caption) {
    m_window->SetCaption(caption);
}

void CWizardSheet::SetButtonText(WizardButton button, const std::string& text) {
    m_window->SetButtonText(button, text);
}

int CWizardSheet::EnableButton(WizardButton button, bool enable) {
    const int wasDisabled = m_window->IsButtonEnabled(button) ? 0 : 1;
    m_window->EnableButton(button, enable);
    return wasDisabled;
}

bool CWizardSheet::IsButtonEnabled(WizardButton button) const {
    return m_window->IsButtonEnabled(button);
}

void CWizardSheet::PressButton(WizardButton button) {
    CWizardPage* page = GetActivePage();
    if (page == nullptr)
        return;
    switch (button) {
        case WizardButton::kNext:
            if (page->OnWizardNext() == 0)
                SetActivePage(m_active + 1);
            break;
        case WizardButton::kBack:
            if (page->OnWizardBack() == 0)
                SetActivePage(m_active - 1);
            break;
        case WizardButton::kCancel:
            // The pages decide what Cancel means; the sheet itself closes only through OnClose.
            for (CWizardPage* p : m_pages) {
                if (p->m_created)
                    p->OnCancel();
            }
            break;
    }
}

void CWizardSheet::PostMessage(WizardMessage message) {
    m_window->Post(std::move(message));
}

bool CWizardSheet::Post(PostedMessage message) {
    PostMessage(WizardMessage::From(std::move(message)));
    return true;
}

void CWizardSheet::SendMessage(WizardMessage message) {
    WindowProc(message);
}

void CWizardSheet::DoModal() {
    m_window->RunModal();
}

bool CWizardSheet::PreTranslateMessage(WizardMessage& message) {
    // Without a sheet of its own above it, the close box means "close".
    if (message.message == kWizardCloseBox) {
        PostMessage(WizardMessage{nullptr, kWizardClose, 0, 0, {}});
        return true;
    }
    return false;
}

void CWizardSheet::WindowProc(WizardMessage& message) {
    // Once the sheet is ending, a close request still queued has nothing left to close.
    if (message.page == nullptr && message.message == kWizardClose && !m_ending)
        OnClose();
}

void CWizardSheet::OnClose() {
    EndSheet();
}

void CWizardSheet::EndSheet() {
    m_ending = true;
    m_window->End();
}

bool CWizardSheet::OnInitDialog() {
    return SetActivePage(0);
}

bool CWizardSheet::RunChain(WizardMessage& message) {
    if (message.page != nullptr && message.page->PreTranslateMessage(message))
        return true;
    return PreTranslateMessage(message);
}

void CWizardSheet::Deliver(WizardMessage& message) {
    if (!RunChain(message))
        WindowProc(message);
}

bool CWizardSheet::OnKey(CWizardPage* page, WizardKey key) {
    // A key on a control of the active page passes that page and then the sheet; a key on the
    // sheet's own controls (the buttons) or on another page passes the sheet alone.
    if (page != GetActivePage())
        page = nullptr;
    WizardMessage message{page, kWizardKeyDown, static_cast<uintptr_t>(key), 0, {}};
    return RunChain(message);
}

void CWizardSheet::OnCloseBox() {
    // The window's close box: the chain decides, and the sheet closes only through OnClose.
    WizardMessage click{nullptr, kWizardCloseBox, 0, 0, {}};
    Deliver(click);
}

void CWizardSheet::OnShown() {
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
}

namespace {

// Where each character of a UTF-8 text begins, and its end.
std::vector<size_t> CharacterStarts(const std::string& text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

}  // namespace

std::string ElidePathMiddle(const std::string& path, int room,
                            const std::function<int(const std::string&)>& width) {
    if (width(path) <= room)
        return path;
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos)
        return path;  // a name alone: nothing to leave out
    const std::string folder = path.substr(0, cut);
    const std::string name = path.substr(cut);  // with its separator
    const std::string ellipsis = "\u2026";
    const std::vector<size_t> starts = CharacterStarts(folder);
    const size_t characters = starts.size() - 1;
    // `kept` characters of the folder: the first half from its start, the rest from its end.
    auto shown = [&](size_t kept) {
        const size_t head = (kept + 1) / 2;
        const size_t tail = kept - head;
        return folder.substr(0, starts[head]) + ellipsis +
               folder.substr(starts[characters - tail]) + name;
    };
    // The text grows with every character kept: the most that fit, by halving.
    size_t low = 0;
    size_t high = characters;  // the whole folder does not fit with the ellipsis either
    while (low < high) {
        const size_t middle = (low + high + 1) / 2;
        if (width(shown(middle)) <= room)
            low = middle;
        else
            high = middle - 1;
    }
    return shown(low);
}
