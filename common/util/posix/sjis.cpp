// iconv's CP932 for the native build. Each thread keeps its own pair of converters.
#include <iconv.h>

#include <cerrno>
#include <vector>

#include "common/util/platform_hooks.h"

namespace dm::platform {
namespace {

class ICONVHANDLE {
public:
    ICONVHANDLE(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~ICONVHANDLE() {
        if (Valid()) iconv_close(cd_);
    }
    ICONVHANDLE(const ICONVHANDLE&) = delete;
    ICONVHANDLE& operator=(const ICONVHANDLE&) = delete;
    // iconv_open's failure value is the handle (iconv_t)-1.
    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }  // NOLINT(performance-no-int-to-ptr)

    // Converts all of `in`; false when iconv refuses any of it.
    bool Convert(const char* in, std::size_t inBytes, std::vector<char>& out) {
        if (!Valid()) return false;
        // Puts the converter back into its initial state, because an earlier call may have stopped
        // in the middle of its input.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // Gives both directions ample room: 3 input bytes get 3 * 4 + 8 = 20.
        out.resize(inBytes * 4 + 8);
        char* src = const_cast<char*>(in);
        std::size_t srcLeft = inBytes;
        char* dst = out.data();
        std::size_t dstLeft = out.size();
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) return false;
        // A call without input writes out anything the converter still holds back.
        if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1)) return false;
        // dstLeft is the unused tail: with 14 of 20 bytes left, 6 are kept.
        out.resize(out.size() - dstLeft);
        return srcLeft == 0;
    }

private:
    iconv_t cd_;
};

}  // namespace

bool DecodeSjis(std::string_view sjis, std::u16string& out) {
    // An iconv descriptor carries conversion state, so threads must not use one at the same time.
    // It is opened on a thread's first call and closed when the thread ends.
    thread_local ICONVHANDLE decoder("UTF-16LE", "CP932");
    std::vector<char> bytes;
    if (!decoder.Convert(sjis.data(), sjis.size(), bytes)) return false;
    // Joins little-endian pairs: bytes 0x42 0x30 give 0x3042.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return true;
}

bool EncodeSjis(std::u16string_view text, std::string& out) {
    thread_local ICONVHANDLE encoder("CP932", "UTF-16LE");
    std::string in;
    in.reserve(text.size() * 2);
    // Writes the low byte first to match the encoder's UTF-16LE, whatever the machine's own byte
    // order: 0x3042 becomes 0x42 0x30.
    for (char16_t c : text) {
        in.push_back(static_cast<char>(c & 0xFF));
        in.push_back(static_cast<char>(c >> 8));
    }
    std::vector<char> bytes;
    if (!encoder.Convert(in.data(), in.size(), bytes)) return false;
    out.append(bytes.begin(), bytes.end());
    return true;
}

}  // namespace dm::platform
