// The SLPP push stream as bytes: blocks of Shift-JIS text, each ended by an empty line
// ("\r\n\r\n"), and the cutting of one block into a message for the handler.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "client/server/server_message.h"

namespace dm {

// Parses one block (without its terminating empty line; modified in place) and calls the
// handler. A block without any CR is dropped (0, no call). Returns 0, or kErrRejected when
// the handler refused the message. `keys` and `values` are scratch lists kept by the caller
// so that a busy stream does not allocate for every block.
unsigned ParseStreamBlock(std::string& block, MessageHandler handler, void* user, std::vector<const char*>& keys,
                          std::vector<const char*>& values);

// Collects received stream bytes and hands out complete blocks in order. NUL bytes are
// dropped on arrival: they never occur in Shift-JIS text, and keeping them would cut every
// later string short.
class CSLPPBLOCKCUTTER {
public:
    explicit CSLPPBLOCKCUTTER(std::size_t limit = kMaxStreamBuffer) : limit_(limit) {}

    // Adds received bytes. Returns false, adding nothing, when the bytes not yet cut would
    // exceed the limit.
    bool Append(const char* data, std::size_t length);
    // Moves the next complete block (text before its "\r\n\r\n") into `block`. Returns false
    // when no complete block is buffered.
    bool NextBlock(std::string& block);
    void Clear();
    std::size_t Pending() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;  // first byte not yet cut
    std::size_t scan_ = 0;   // the terminator cannot start before this offset
    std::size_t limit_;
};

}  // namespace dm
