/*
 * Captures a screen rectangle into a PNG file. ClientOnScreen turns a window's client area into
 * screen coordinates. GrabScreen copies those screen pixels into a top-down 32-bit DIB section,
 * repacks them as RGB rows for WritePng, and returns how many distinct colours it saw, capped at
 * 64.
 */
#include "tests/wizard/win32_grab.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/wizard/win32_png.h"

RECT ClientOnScreen(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    // The RECT is read as two POINTs, top-left and bottom-right, so one call maps both corners
    // from client to screen coordinates.
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

int GrabScreen(const RECT& rect, const std::string& path) {
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return -1;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // Flushes pending GDI drawing so that the copied pixels are in `bits` before the loop reads
    // them.
    GdiFlush();
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    std::vector<uint32_t> colours;
    const auto* pixels = static_cast<const uint8_t*>(bits);
    for (size_t i = 0; bits != nullptr && i < static_cast<size_t>(width) * height; ++i) {
        const uint8_t* p = pixels + i * 4;  // blue, green, red, unused
        rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        const uint32_t colour = p[0] | p[1] << 8 | p[2] << 16;
        // New colours are collected only while fewer than 64 are held, which keeps the linear find
        // short. A picture of 1000 colours returns 64.
        if (colours.size() < 64 &&
            std::find(colours.begin(), colours.end(), colour) == colours.end())
            colours.push_back(colour);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (bits == nullptr || !WritePng(path, width, height, rgb))
        return -1;
    return static_cast<int>(colours.size());
}
