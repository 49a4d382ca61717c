#include "server/stream_hub.h"

#include <algorithm>

namespace bsv {

void StreamHub::Add(IStreamPeer* peer, std::int64_t user) {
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
  for (const std::string& ch : left) {
    auto& list = members_[ch];
    list.erase(std::remove(list.begin(), list.end(), peer), list.end());
  }
  peers_.erase(it);
  return left;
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
    for (const std::string& ch : e.channels) {
      if (channels.count(ch)) continue;
      auto& list = members_[ch];
      list.erase(std::remove(list.begin(), list.end(), peer), list.end());
      changed.insert(ch);
    }
    for (const std::string& ch : channels) {
      if (e.channels.count(ch)) continue;
      members_[ch].push_back(peer);
      changed.insert(ch);
    }
    e.channels = channels;
  }
  return changed;
}

std::size_t StreamHub::Members(const std::string& channel) const {
  auto it = members_.find(channel);
  return it == members_.end() ? 0 : it->second.size();
}

std::size_t StreamHub::PushToChannel(const std::string& channel, const SharedBytes& block) {
  auto it = members_.find(channel);
  if (it == members_.end()) return 0;
  // A copy: a peer's Push must not remove itself, but be safe against list changes anyway.
  std::vector<IStreamPeer*> targets = it->second;
  for (IStreamPeer* p : targets) p->Push(block);
  return targets.size();
}

}  // namespace bsv
