/*
 * Cuts a received byte stream into blocks at each empty line and splits one block into a name and
 * parallel key and value lists for a handler. Bytes enter through Append and leave through
 * NextBlock until it returns false; its output has the form ParseStreamBlock takes. Two offsets
 * into the shared buffer, start_ and scan_, mark what has been cut and where the search resumes.
 */
#include "client/server/stream_blocks.h"

#include <cstring>

namespace dm {

namespace {
// The first "\r\n\r\n" in [p, p + n), found with memchr (fast, and present everywhere).
const char* FindBlockEnd(const char* p, std::size_t n) {
    const char* end = p + n;
    while (end - p >= 4) {
        // Leaving the last three bytes out of the search keeps cr[1] to cr[3] inside the range.
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', (end - p) - 3));
        if (!cr) return nullptr;
        if (cr[1] == '\n' && cr[2] == '\r' && cr[3] == '\n') return cr;
        p = cr + 1;
    }
    return nullptr;
}
}  // namespace

unsigned ParseStreamBlock(std::string& block, MessageHandler handler, void* user, std::vector<const char*>& keys,
                          std::vector<const char*>& values) {
    char* p = block.data();
    char* end = p + block.size();
    while (end - p >= 2 && p[0] == '\r' && p[1] == '\n') p += 2;
    char* cr = static_cast<char*>(std::memchr(p, '\r', end - p));
    if (!cr) return kOk;  // a lone first line carries nothing

    keys.clear();
    values.clear();
    const char* name = p;
    *cr = '\0';
    char* line = cr + 2;
    while (line <= end) {
        char* lineEnd = static_cast<char*>(std::memchr(line, '\r', end - line));
        if (!lineEnd) lineEnd = end;
        *lineEnd = '\0';  // at `end` this is the string's own NUL
        keys.push_back(line);
        char* colon = static_cast<char*>(std::memchr(line, ':', lineEnd - line));
        if (!colon) {
            // Null marks a line without a colon; "K:" gives an empty string instead.
            values.push_back(nullptr);
        } else {
            *colon = '\0';
            // The value starts two characters after the colon, never past the line end.
            char* value = colon + 1;
            if (value < lineEnd) ++value;
            values.push_back(value);
        }
        if (lineEnd == end) break;
        line = lineEnd + 2;
    }
    // Both lists end in null, and their pointers lead into `block`, so they hold only until it
    // changes.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    return handler(name, keys.data(), values.data(), user) != 0 ? kErrRejected : kOk;
}

bool CSLPPBLOCKCUTTER::Append(const char* data, std::size_t length) {
    if (start_ > 0) {
        // One move per receive: the blocks cut from the last one are dropped together.
        buffer_.erase(0, start_);
        scan_ = scan_ > start_ ? scan_ - start_ : 0;
        start_ = 0;
    }
    // Testing length first keeps limit_ - length from wrapping: with limit 100 and 60 bytes
    // buffered, 50 more are refused since 60 > 50.
    if (length > limit_ || buffer_.size() > limit_ - length) return false;
    const char* nul = static_cast<const char*>(std::memchr(data, '\0', length));
    if (!nul) {
        buffer_.append(data, length);
        return true;
    }
    const char* stop = data + length;
    const char* from = data;
    while (from < stop) {
        const char* z = static_cast<const char*>(std::memchr(from, '\0', stop - from));
        if (!z) z = stop;
        buffer_.append(from, z - from);
        from = z + 1;
    }
    return true;
}

bool CSLPPBLOCKCUTTER::NextBlock(std::string& block) {
    std::size_t from = scan_ > start_ ? scan_ : start_;
    const char* base = buffer_.data();
    const char* hit = nullptr;
    if (buffer_.size() >= from + 4) {
        hit = FindBlockEnd(base + from, buffer_.size() - from);
    }
    if (!hit) {
        // The last three bytes may begin a terminator split between receives. After "AB\r\n\r"
        // scan_ is 2, so a following "\n" completes the match there.
        scan_ = buffer_.size() >= 3 ? buffer_.size() - 3 : 0;
        if (scan_ < start_) scan_ = start_;
        return false;
    }
    std::size_t at = static_cast<std::size_t>(hit - base);
    block.assign(base + start_, at - start_);
    start_ = at + 4;
    scan_ = start_;
    return true;
}

void CSLPPBLOCKCUTTER::Clear() {
    // Swapping with an empty string gives the memory back, which clear() may keep.
    std::string().swap(buffer_);
    start_ = scan_ = 0;
}

}  // namespace dm
