#include "cli/progress.h"

#include <cstdio>

#include "cli/console_text.h"

std::string FormatProgressLine(std::string_view step, int percent, double bytesPerSecond,
                               size_t width) {
    constexpr int kBarCells = 20;
    const int shown = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    const int filled = shown * kBarCells / 100;
    std::string line = "[" + std::string(filled, '#') + std::string(kBarCells - filled, ' ') + "]";
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, " %3d%%", shown);
    line += buffer;
    if (bytesPerSecond >= 0) {
        std::snprintf(buffer, sizeof buffer, " %8.0f B/s", bytesPerSecond);
        line += buffer;
    }
    line += "  ";
    // The step text may hold anything the STB named its chunks; it is shown on one line.
    for (char c : TerminalText(step)) {
        line += c == '\n' ? ' ' : c;
    }
    // Cut by characters, never inside a UTF-8 sequence.
    size_t columns = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && columns++ == width) {
            line.resize(i);
            break;
        }
    }
    return line;
}

void ProgressLine::Step(size_t index) {
    m_beganBytes = index < m_plan.steps.size() ? m_plan.steps[index].bytes : 0;
}

void ProgressLine::Status(std::string_view status, uint64_t nowMs) {
    m_step.assign(status);
    m_stepBytes = m_beganBytes;
    m_beganBytes = 0;
    m_haveBase = false;
    m_baseMs = nowMs;
    m_lastMs = nowMs;
    m_basePercent = 0;
    m_percent = 0;
}

void ProgressLine::Percent(int percent, uint64_t nowMs) {
    m_percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    m_lastMs = nowMs;
    // The clock starts with the step's first report: before it the task pauses and compresses.
    if (!m_haveBase) {
        m_haveBase = true;
        m_baseMs = nowMs;
        m_basePercent = m_percent;
    }
}

std::string ProgressLine::Render(size_t width) const {
    double rate = -1;
    const uint64_t elapsedMs = m_lastMs - m_baseMs;
    if (m_stepBytes > 0 && m_haveBase && elapsedMs >= 200 && m_percent >= m_basePercent) {
        rate = static_cast<double>(m_stepBytes) * (m_percent - m_basePercent) / 100.0 * 1000.0 /
               static_cast<double>(elapsedMs);
    }
    return FormatProgressLine(m_step, m_percent, rate, width);
}
