/*
 * Keeps three linked views of the accepted streams: by peer, by user and by channel. Add, Remove
 * and SetChannels change them together, and each membership change clears the channel's fresh
 * flag. PushToChannel then rebuilds the per-loop lists once and reuses them until the next change.
 * Every pushed block passes through Deliver, which wraps it for byte counting and makes one
 * delivery call per loop that has peers.
 */
#include "server/stream_hub.h"

#include <algorithm>

namespace bsv {

StreamHub::StreamHub()
    : delivery_([](std::size_t, const std::shared_ptr<const PeerList>& peers, const SharedBytes& block) {
        for (IStreamPeer* p : *peers) p->Push(block);
      }) {}

void StreamHub::Add(IStreamPeer* peer, std::int64_t user) {
  // A second Add would leave two by_user_ entries for one peer, and Remove erases just one.
  if (peers_.count(peer)) return;
  peers_[peer].user = user;
  by_user_.emplace(user, peer);
}

std::set<std::string> StreamHub::Remove(IStreamPeer* peer) {
  auto it = peers_.find(peer);
  if (it == peers_.end()) return {};
  std::set<std::string> left = std::move(it->second.channels);
  auto range = by_user_.equal_range(it->second.user);
  for (auto u = range.first; u != range.second; ++u) {
    if (u->second == peer) {
      by_user_.erase(u);
      break;
    }
  }
  for (const std::string& name : left) {
    Channel& ch = channels_[name];
    ch.peers.erase(peer);
    // by_loop still holds the removed pointer; clearing the flag keeps the next push from using
    // it.
    ch.fresh = false;
  }
  peers_.erase(it);
  return left;
}

std::vector<IStreamPeer*> StreamHub::OldestBeyond(std::int64_t user, std::size_t keep) const {
  std::vector<IStreamPeer*> all;
  auto range = by_user_.equal_range(user);
  for (auto u = range.first; u != range.second; ++u) all.push_back(u->second);
  if (all.size() <= keep) return {};
  // The range runs from oldest to newest, so cutting the tail spares the newest: 5 streams with
  // keep = 3 return the first 2.
  all.resize(all.size() - keep);
  return all;
}

bool StreamHub::UserHasStream(std::int64_t user) const { return by_user_.count(user) > 0; }

bool StreamHub::UserJoined(std::int64_t user, const std::string& channel) const {
  auto range = by_user_.equal_range(user);
  for (auto u = range.first; u != range.second; ++u) {
    auto p = peers_.find(u->second);
    if (p != peers_.end() && p->second.channels.count(channel)) return true;
  }
  return false;
}

std::set<std::string> StreamHub::SetChannels(std::int64_t user, const std::set<std::string>& channels,
                                             std::vector<IStreamPeer*>& streams) {
  std::set<std::string> changed;
  streams.clear();
  auto range = by_user_.equal_range(user);
  for (auto u = range.first; u != range.second; ++u) {
    IStreamPeer* peer = u->second;
    streams.push_back(peer);
    Entry& e = peers_[peer];
    // Only differences are touched: going from {a, b} to {b, c} leaves a, joins c and returns {a,
    // c}. The list of b stays fresh.
    for (const std::string& name : e.channels) {
      if (channels.count(name)) continue;
      Channel& ch = channels_[name];
      ch.peers.erase(peer);
      ch.fresh = false;
      changed.insert(name);
    }
    for (const std::string& name : channels) {
      if (e.channels.count(name)) continue;
      Channel& ch = channels_[name];
      ch.peers.insert(peer);
      ch.fresh = false;
      changed.insert(name);
    }
    e.channels = channels;
  }
  return changed;
}

std::size_t StreamHub::Members(const std::string& channel) const {
  auto it = channels_.find(channel);
  return it == channels_.end() ? 0 : it->second.peers.size();
}

std::vector<std::shared_ptr<const PeerList>> StreamHub::SplitByLoop(const std::vector<IStreamPeer*>& peers) {
  std::vector<std::shared_ptr<PeerList>> lists;
  for (IStreamPeer* p : peers) {
    std::size_t loop = p->loop();
    // The index is the loop number, so peers on loops 0 and 2 give three entries with a null one
    // between, which Deliver skips.
    if (lists.size() <= loop) lists.resize(loop + 1);
    if (!lists[loop]) lists[loop] = std::make_shared<PeerList>();
    lists[loop]->push_back(p);
  }
  return {lists.begin(), lists.end()};
}

namespace {

// A pushed block that counts its bytes while any stream still holds it.
struct CountedBlock {
  CountedBlock(SharedBytes b, std::shared_ptr<std::atomic<std::size_t>> t) : block(std::move(b)), total(std::move(t)) {
    // Relaxed order is enough because the counter guards no other data.
    total->fetch_add(block->size(), std::memory_order_relaxed);
  }
  ~CountedBlock() { total->fetch_sub(block->size(), std::memory_order_relaxed); }
  CountedBlock(const CountedBlock&) = delete;
  CountedBlock& operator=(const CountedBlock&) = delete;
  SharedBytes block;
  std::shared_ptr<std::atomic<std::size_t>> total;
};

}  // namespace

SharedBytes StreamHub::Counted(const SharedBytes& block) {
  auto holder = std::make_shared<CountedBlock>(block, held_);
  // When the last copy of this pointer goes, on whichever loop, the holder's destructor takes the
  // bytes off the total.
  return SharedBytes(holder, holder->block.get());  // points at the bytes, owns the holder
}

void StreamHub::Deliver(const std::vector<std::shared_ptr<const PeerList>>& by_loop, const SharedBytes& block) {
  // Wrapped once for all loops; wrapping inside the loop would count the same bytes several times.
  SharedBytes counted = Counted(block);
  for (std::size_t loop = 0; loop < by_loop.size(); ++loop)
    if (by_loop[loop]) delivery_(loop, by_loop[loop], counted);
}

std::size_t StreamHub::PushToChannel(const std::string& channel, const SharedBytes& block) {
  // find instead of [] keeps a push to an unknown name from creating a channel.
  auto it = channels_.find(channel);
  if (it == channels_.end() || it->second.peers.empty()) return 0;
  Channel& ch = it->second;
  if (!ch.fresh) {
    ch.by_loop = SplitByLoop(std::vector<IStreamPeer*>(ch.peers.begin(), ch.peers.end()));
    ch.fresh = true;
  }
  Deliver(ch.by_loop, block);
  return ch.peers.size();
}

void StreamHub::PushTo(const std::vector<IStreamPeer*>& peers, const SharedBytes& block) {
  Deliver(SplitByLoop(peers), block);
}

}  // namespace bsv
