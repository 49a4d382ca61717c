// CLOGINTAKEQUEUE: intake calls kept to be made later, a slice at a time. A download's reply
// or a log file hands its bottles over at once; the log panel takes them in from a timer, a
// few milliseconds' worth per tick, so that the window answers throughout and a long load can
// show its progress and be cancelled.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

struct LogIntakeContext;

// Intake calls made only when the queue comes to them: a download's lines, each converted
// just before its call.
class ILogIntakeSource {
public:
    virtual ~ILogIntakeSource() = default;
    // Makes the next intake call with `context` (whose queue is null meanwhile). False when
    // no call was left.
    virtual bool MakeNext(LogIntakeContext& context) = 0;
    // Calls that may still come (an upper bound).
    virtual std::size_t Left() const = 0;
};

class CLOGINTAKEQUEUE {
public:
    // Keeps a copy of one LogIntake call: its texts (a null text stays null), and the owner
    // text and append flag that the caller had set around it.
    void Push(const char16_t* kind, const char16_t* date, const char16_t* channel, const char16_t* ghost,
              const char16_t* votes, const char16_t* agrees, const char16_t* script, const char16_t* mid,
              const char16_t* owner, int append);
    // Keeps `source`, whose calls come after those kept so far and before any kept later.
    void Push(std::unique_ptr<ILogIntakeSource> source);
    // Makes the calls in order with `context` (its queue is set aside meanwhile, its owner
    // and append set around each call and reset after) until none waits or `stop` answers
    // true; `stop` is asked after every kStopCheck calls. Returns the calls made.
    std::size_t Run(LogIntakeContext& context, const std::function<bool()>& stop);
    // Moves the calls waiting in `other` to the end of this queue.
    void Append(CLOGINTAKEQUEUE& other);
    // Drops the calls still waiting (a cancelled load).
    void Clear();
    // Kept calls and sources not yet used up.
    std::size_t Waiting() const { return items_.size(); }
    // Calls made since the queue was last empty, and those made plus those waiting (a
    // source's calls counted by its Left).
    std::size_t Taken() const { return taken_; }
    std::size_t Total() const;

    static constexpr std::size_t kStopCheck = 32;

private:
    static constexpr int kTexts = 9;  // kind, date, channel, ghost, votes, agrees, script, mid, owner
    struct Item {
        std::unique_ptr<char16_t[]> text;  // the texts one after another, each ended by a zero
        std::uint32_t start[kTexts] = {};
        std::uint16_t present = 0;  // bit i: text i was given
        int append = 0;
        std::unique_ptr<ILogIntakeSource> source;  // set: the item stands for the source's calls
        const char16_t* Text(int i) const { return (present >> i) & 1 ? text.get() + start[i] : nullptr; }
    };
    std::deque<Item> items_;
    std::size_t taken_ = 0;
    std::size_t sources_ = 0;  // items that stand for a source
};
