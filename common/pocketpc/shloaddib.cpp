#include "common/pocketpc/shloaddib.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

bool ReadFileBytes(LPCWSTR path, std::vector<unsigned char>& out) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
              static_cast<unsigned long long>(size.QuadPart) <= kMaxBitmapFileBytes;
    if (ok) {
        out.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        ok = ReadFile(file, out.data(), static_cast<DWORD>(out.size()), &got, nullptr) && got == out.size();
    }
    CloseHandle(file);
    return ok;
}

}  // namespace

HBITMAP SHLoadDIBitmap(LPCWSTR path) {
    if (!path) return nullptr;
    std::vector<unsigned char> bytes;
    if (!ReadFileBytes(path, bytes)) return nullptr;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    if (bytes.size() < sizeof file + sizeof info) return nullptr;
    std::memcpy(&file, bytes.data(), sizeof file);
    std::memcpy(&info, bytes.data() + sizeof file, sizeof info);
    if (file.bfType != 0x4D42 || info.biSize < sizeof info || info.biSize > bytes.size() - sizeof file) return nullptr;
    const LONG width = info.biWidth;
    const LONG height = info.biHeight < 0 ? -info.biHeight : info.biHeight;
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide || info.biPlanes != 1) return nullptr;
    const WORD bpp = info.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
    std::size_t masks = 0;
    if (info.biCompression == BI_BITFIELDS) {
        if (bpp != 16 && bpp != 32) return nullptr;
        masks = info.biSize == sizeof info ? 3 : 0;  // larger headers carry the masks inside
        if (masks == 0 && info.biSize < sizeof info + 12) return nullptr;
    } else if (info.biCompression != BI_RGB) {
        return nullptr;
    }
    std::size_t colours = 0;
    if (bpp <= 8) {
        colours = info.biClrUsed ? info.biClrUsed : (std::size_t{1} << bpp);
        if (colours > (std::size_t{1} << bpp)) return nullptr;
    }
    const std::size_t headerBytes = info.biSize + masks * 4 + colours * sizeof(RGBQUAD);
    if (sizeof file + headerBytes > bytes.size()) return nullptr;
    const std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
    const std::size_t imageBytes = stride * static_cast<std::size_t>(height);
    if (file.bfOffBits < sizeof file + headerBytes || file.bfOffBits > bytes.size() ||
        imageBytes > bytes.size() - file.bfOffBits) {
        return nullptr;
    }
    // A header of our own (40 bytes) with the file's masks and colour table behind it.
    std::vector<unsigned char> header(sizeof info + masks * 4 + colours * sizeof(RGBQUAD));
    BITMAPINFOHEADER own = info;
    own.biSize = sizeof info;
    own.biSizeImage = static_cast<DWORD>(imageBytes);
    own.biClrUsed = static_cast<DWORD>(colours);
    std::memcpy(header.data(), &own, sizeof own);
    std::memcpy(header.data() + sizeof own, bytes.data() + sizeof file + info.biSize, header.size() - sizeof own);
    if (info.biCompression == BI_BITFIELDS && masks == 0) {
        // The masks of a V4/V5 header sit right after the 40 bytes of the plain header.
        header.resize(sizeof own + 12);
        std::memcpy(header.data() + sizeof own, bytes.data() + sizeof file + sizeof info, 12);
    }
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(header.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        return nullptr;
    }
    std::memcpy(bits, bytes.data() + file.bfOffBits, imageBytes);
    GdiFlush();
    return bitmap;
}
