// Who listens on which channel. Each open, accepted stream is a peer owned by the network
// layer; the hub only keeps pointers, and the network layer removes a peer before it goes.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace bsv {

using SharedBytes = std::shared_ptr<const std::string>;

class IStreamPeer {
 public:
  virtual ~IStreamPeer() = default;
  // Queues a pushed block; the peer may drop itself (from the hub too) when its queue is full,
  // but never from inside this call.
  virtual void Push(const SharedBytes& block) = 0;
};

class StreamHub {
 public:
  void Add(IStreamPeer* peer, std::int64_t user);
  // Forgets the peer; returns the channels it had joined.
  std::set<std::string> Remove(IStreamPeer* peer);

  bool UserHasStream(std::int64_t user) const;
  bool UserJoined(std::int64_t user, const std::string& channel) const;
  // Replaces the joined channels of every stream of the user; returns the channels whose
  // membership changed, and fills the user's streams.
  std::set<std::string> SetChannels(std::int64_t user, const std::set<std::string>& channels,
                                    std::vector<IStreamPeer*>& streams);

  std::size_t Members(const std::string& channel) const;
  std::size_t PushToChannel(const std::string& channel, const SharedBytes& block);
  std::size_t StreamCount() const { return peers_.size(); }

 private:
  struct Entry {
    std::int64_t user = 0;
    std::set<std::string> channels;
  };
  std::unordered_map<IStreamPeer*, Entry> peers_;
  std::multimap<std::int64_t, IStreamPeer*> by_user_;
  std::map<std::string, std::vector<IStreamPeer*>> members_;  // in joining order
};

}  // namespace bsv
