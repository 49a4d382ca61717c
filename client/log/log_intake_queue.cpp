/*
 * Stores intake calls and replays them in order, each either as one block of copied texts or as a
 * source that produces calls on demand. Run takes items from the front and clears the context's
 * queue pointer meanwhile, because LogIntake would otherwise push each call straight back. The
 * counters taken_ and sources_ must follow each change of items_, since Total derives the progress
 * from all three.
 */
#include "client/log/log_intake_queue.h"

#include <string>

#include "client/log/log_intake.h"

void CLOGINTAKEQUEUE::Push(const char16_t* kind, const char16_t* date, const char16_t* channel, const char16_t* ghost,
                           const char16_t* votes, const char16_t* agrees, const char16_t* script, const char16_t* mid,
                           const char16_t* owner, int append) {
    const char16_t* texts[kTexts] = {kind, date, channel, ghost, votes, agrees, script, mid, owner};
    std::size_t lengths[kTexts] = {};
    std::size_t total = 0;
    for (int i = 0; i < kTexts; ++i) {
        lengths[i] = texts[i] ? std::char_traits<char16_t>::length(texts[i]) : 0;
        // The extra unit is the closing zero. A null text takes it too, so the starts stay
        // regular; only the bit in present tells null from empty.
        total += lengths[i] + 1;
    }
    Item item;
    item.text = std::make_unique<char16_t[]>(total);
    std::size_t at = 0;
    for (int i = 0; i < kTexts; ++i) {
        item.start[i] = static_cast<std::uint32_t>(at);
        if (texts[i]) {
            item.present = static_cast<std::uint16_t>(item.present | (1u << i));
            std::char_traits<char16_t>::copy(item.text.get() + at, texts[i], lengths[i]);
        }
        at += lengths[i];
        item.text[at++] = u'\0';
    }
    item.append = append;
    items_.push_back(std::move(item));
}

void CLOGINTAKEQUEUE::Push(std::unique_ptr<ILogIntakeSource> source) {
    if (!source) return;
    Item item;
    item.source = std::move(source);
    items_.push_back(std::move(item));
    ++sources_;
}

std::size_t CLOGINTAKEQUEUE::Total() const {
    // A source item counts by its Left instead of as one call: 10 taken and 5 items, one of them a
    // source with 100 left, give 10 + 5 - 1 + 100 = 114.
    std::size_t total = taken_ + items_.size() - sources_;
    if (sources_) {
        for (const Item& item : items_) {
            if (item.source) total += item.source->Left();
        }
    }
    return total;
}

std::size_t CLOGINTAKEQUEUE::Run(LogIntakeContext& context, const std::function<bool()>& stop) {
    CLOGINTAKEQUEUE* const queue = context.queue;
    context.queue = nullptr;  // the calls are made now, not kept again
    const bool loading = context.loading;
    context.loading = true;
    std::size_t made = 0;
    while (!items_.empty()) {
        if (ILogIntakeSource* source = items_.front().source.get()) {
            const bool madeOne = source->MakeNext(context);
            // A source is dropped right after its last call, so a queue holding nothing else is
            // empty at once and taken_ can be reset.
            if (!madeOne || source->Left() == 0) {
                // This destroys the source; after it only madeOne may be used.
                items_.pop_front();  // the source's calls are made
                --sources_;
            }
            if (!madeOne) continue;
            ++made;
            ++taken_;
            if (made % kStopCheck == 0 && stop && stop()) break;
            continue;
        }
        // The item is moved into a local because the texts passed to LogIntake, and the owner
        // pointer in the context, point into its block until the call returns.
        const Item item = std::move(items_.front());
        items_.pop_front();
        context.owner = item.Text(8);
        context.append = item.append;
        LogIntake(&context, item.Text(0), item.Text(1), item.Text(2), item.Text(3), item.Text(4), item.Text(5),
                  item.Text(6), item.Text(7));
        context.owner = nullptr;
        context.append = 0;
        ++made;
        ++taken_;
        if (made % kStopCheck == 0 && stop && stop()) break;
    }
    // After a stop the count stays, so the next slice goes on with the same progress.
    if (items_.empty()) taken_ = 0;
    context.queue = queue;
    context.loading = loading;
    return made;
}

void CLOGINTAKEQUEUE::Append(CLOGINTAKEQUEUE& other) {
    for (Item& item : other.items_) items_.push_back(std::move(item));
    sources_ += other.sources_;
    other.items_.clear();
    // The items are already moved; this resets the other queue's counters to match.
    other.Clear();
}

void CLOGINTAKEQUEUE::Clear() {
    items_.clear();
    taken_ = 0;
    sources_ = 0;
}
