/*
 * Reads the whole bitmap file into memory, has its headers checked, and only then lets GDI
 * allocate a section to copy the pixels into. The caller owns the returned bitmap and frees it
 * with DeleteObject.
 */
#include "common/pocketpc/shloaddib.h"

#include <cstring>
#include <string>

namespace {

bool ReadFileBytes(LPCWSTR path, std::string& out) {
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    // An empty file fails here, and one above the limit is refused before the buffer is sized.
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
              static_cast<unsigned long long>(size.QuadPart) <= kMaxBitmapFileBytes;
    if (ok) {
        out.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        // A read that delivers fewer bytes than the file's size counts as a failure.
        ok = ReadFile(file, out.data(), static_cast<DWORD>(out.size()), &got, nullptr) && got == out.size();
    }
    CloseHandle(file);
    return ok;
}

}  // namespace

HBITMAP SHLoadDIBitmap(LPCWSTR path) {
    if (!path) return nullptr;
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) return nullptr;
    BITMAPFILELAYOUT layout;
    if (!ReadBitmapFileLayout(bytes, layout)) return nullptr;
    void* bits = nullptr;
    HBITMAP bitmap =
        CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(layout.info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        return nullptr;
    }
    std::memcpy(bits, bytes.data() + layout.pixelOffset, layout.imageBytes);
    GdiFlush();
    return bitmap;
}
