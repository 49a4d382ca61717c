// Who listens on which channel. Each open, accepted stream is a peer owned by the network
// layer; the hub only keeps pointers. It lives on the server's main loop, while peers may be
// served by other event loops: blocks reach them through a Delivery, one call per loop with
// the peers of that loop, so a bottle for 1,000 streams on 4 loops costs 4 hand-overs.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace bsv {

using SharedBytes = std::shared_ptr<const std::string>;

class IStreamPeer {
 public:
  virtual ~IStreamPeer() = default;
  // The event loop that serves the peer (0 is the main loop). Fixed for the peer's life.
  virtual std::size_t loop() const = 0;
  // Queues a pushed block; called on the peer's own loop only. The peer may drop itself (and
  // leave the hub) when its queue is full, but never from inside this call.
  virtual void Push(const SharedBytes& block) = 0;
};

using PeerList = std::vector<IStreamPeer*>;
// Carries a block to peers that are all served by one loop. The network layer must keep
// every peer in the list alive until the call has run on that loop (it releases a peer only
// by a task queued on the peer's loop after the hub forgot it).
using Delivery = std::function<void(std::size_t loop, std::shared_ptr<const PeerList> peers, SharedBytes block)>;

class StreamHub {
 public:
  StreamHub();
  // Without one, Push is called on every peer at once (one loop, tests).
  void SetDelivery(Delivery delivery) { delivery_ = std::move(delivery); }

  void Add(IStreamPeer* peer, std::int64_t user);
  // Forgets the peer; returns the channels it had joined. A peer not in the hub gives {}.
  std::set<std::string> Remove(IStreamPeer* peer);
  // The user's oldest streams beyond the newest `keep` ones, oldest first.
  std::vector<IStreamPeer*> OldestBeyond(std::int64_t user, std::size_t keep) const;

  bool UserHasStream(std::int64_t user) const;
  std::size_t StreamsOf(std::int64_t user) const { return by_user_.count(user); }
  // The user of a peer in the hub, or 0.
  std::int64_t UserOf(IStreamPeer* peer) const {
    auto it = peers_.find(peer);
    return it == peers_.end() ? 0 : it->second.user;
  }
  bool UserJoined(std::int64_t user, const std::string& channel) const;
  // Replaces the joined channels of every stream of the user; returns the channels whose
  // membership changed, and fills the user's streams.
  std::set<std::string> SetChannels(std::int64_t user, const std::set<std::string>& channels,
                                    std::vector<IStreamPeer*>& streams);

  std::size_t Members(const std::string& channel) const;
  // Returns the number of streams the block goes to.
  std::size_t PushToChannel(const std::string& channel, const SharedBytes& block);
  void PushTo(const std::vector<IStreamPeer*>& peers, const SharedBytes& block);
  std::size_t StreamCount() const { return peers_.size(); }
  // Bytes of pushed blocks still queued on some stream or on their way there, each block
  // counted once however many streams share it. Read on any loop.
  std::size_t BytesHeld() const { return held_->load(std::memory_order_relaxed); }

 private:
  struct Entry {
    std::int64_t user = 0;
    std::set<std::string> channels;
  };
  struct Channel {
    std::unordered_set<IStreamPeer*> peers;
    // The members split by loop, made at the first push after a change.
    std::vector<std::shared_ptr<const PeerList>> by_loop;
    bool fresh = false;
  };
  void Deliver(const std::vector<std::shared_ptr<const PeerList>>& by_loop, const SharedBytes& block);
  SharedBytes Counted(const SharedBytes& block);
  static std::vector<std::shared_ptr<const PeerList>> SplitByLoop(const std::vector<IStreamPeer*>& peers);

  Delivery delivery_;
  // Shared with the counted blocks, which may outlive the hub on another loop.
  std::shared_ptr<std::atomic<std::size_t>> held_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::unordered_map<IStreamPeer*, Entry> peers_;
  std::multimap<std::int64_t, IStreamPeer*> by_user_;  // equal keys in the order of arrival
  std::map<std::string, Channel> channels_;
};

}  // namespace bsv
