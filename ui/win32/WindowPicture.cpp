/*
 * Copies a window's rectangle from the screen into a memory bitmap, reads the pixels back as
 * 24-bit rows and writes them after the two BMP headers. Because the source is the screen and not
 * the window, anything lying over the window is in the picture too. Small owner classes release
 * the GDI handles on every return path, and each failure returns its own text.
 */
#include "WindowPicture.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/windows/WindowsText.h"

namespace quillmar::win32 {
namespace {

class ScreenContext {
public:
    ScreenContext() : context_(GetDC(nullptr)) {}
    ~ScreenContext() {
        if (context_ != nullptr) {
            ReleaseDC(nullptr, context_);
        }
    }
    ScreenContext(const ScreenContext&) = delete;
    ScreenContext& operator=(const ScreenContext&) = delete;
    HDC Get() const { return context_; }

private:
    HDC context_;
};

// Owns one handle and frees it with the function given as a template argument, whose signature
// must match the handle type exactly.
template <typename Handle, BOOL(WINAPI* Free)(Handle)>
class GdiObject {
public:
    explicit GdiObject(Handle handle) : handle_(handle) {}
    ~GdiObject() {
        if (handle_ != nullptr) {
            Free(handle_);
        }
    }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    Handle Get() const { return handle_; }

private:
    Handle handle_;
};

// DeleteObject takes a generic HGDIOBJ, so this wrapper supplies the HBITMAP signature that
// GdiObject needs.
BOOL WINAPI DeleteBitmap(HBITMAP bitmap) {
    return DeleteObject(bitmap);
}

}  // namespace

std::string SaveWindowPicture(HWND window, const std::string& path) {
    RECT area;
    if (window == nullptr || !GetWindowRect(window, &area)) {
        return "no window to picture";
    }
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const ScreenContext screen;
    if (screen.Get() == nullptr || width <= 0 || height <= 0) {
        return "the screen cannot be read";
    }
    const GdiObject<HDC, DeleteDC> memory(CreateCompatibleDC(screen.Get()));
    const GdiObject<HBITMAP, DeleteBitmap> bitmap(
        CreateCompatibleBitmap(screen.Get(), width, height));
    if (memory.Get() == nullptr || bitmap.Get() == nullptr) {
        return "no memory for a picture of " + std::to_string(width) + "x" + std::to_string(height);
    }
    const HGDIOBJ previous = SelectObject(memory.Get(), bitmap.Get());
    const BOOL copied = BitBlt(memory.Get(), 0, 0, width, height, screen.Get(), area.left, area.top,
                               SRCCOPY | CAPTUREBLT);
    // GetDIBits requires that the bitmap is not selected into a device context, and a selected
    // bitmap could not be deleted either.
    SelectObject(memory.Get(), previous);
    if (!copied) {
        return "cannot copy the screen: " + SystemErrorText(GetLastError());
    }

    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;  // bottom-up, as BMP files store rows
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes of pixels, and
    // (15 + 3) & ~3 makes 16.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    std::vector<char> pixels(stride * static_cast<std::size_t>(height));
    if (GetDIBits(memory.Get(), bitmap.Get(), 0, static_cast<UINT>(height), pixels.data(),
                  reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS) == 0) {
        return "cannot read the picture's pixels";
    }

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    // Pixels follow the headers directly, since 24-bit images need no colour table.
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
    std::ofstream out(std::filesystem::path(Widen(path)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&header), sizeof(header));
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    // Closing flushes the buffer, so the test below catches a failed open, write or flush alike.
    out.close();
    if (!out) {
        return "cannot write " + path;
    }
    return {};
}

}  // namespace quillmar::win32
