// The merge of several framers' characters: per character, the code their confidence backs most.
#include <algorithm>
#include <cmath>
#include <limits>

#include "modem/demod_layers.h"

namespace modem::layers {

void Diversity::Configure(int branches, double matchWindow, double unmatched) {
  branches_ = std::clamp(branches, 1, kMaxBranches);
  window_ = matchWindow;
  unmatched_ = unmatched;
  for (auto& q : queue_) q.clear();
  decidesAt_ = FirstDecision();
}

void Diversity::Add(int branch, const FramedCharacter& c) {
  queue_[branch].push_back(c);
  decidesAt_ = FirstDecision();
}

bool Diversity::pending() const {
  for (int i = 0; i < branches_; ++i) {
    if (!queue_[i].empty()) return true;
  }
  return false;
}

double Diversity::FirstDecision() const {
  double first = std::numeric_limits<double>::infinity();
  bool all = true;
  for (int i = 0; i < branches_; ++i) {
    if (queue_[i].empty()) {
      all = false;
    } else {
      first = std::min(first, queue_[i].front().start);
    }
  }
  // With every queue holding characters the earliest is decided at once; otherwise when the
  // framers still empty can no longer deliver a partner.
  if (all) return -std::numeric_limits<double>::infinity();
  return first + window_;
}

void Diversity::Release(double settled, std::vector<FramedCharacter>& out) {
  std::size_t next[kMaxBranches] = {};
  for (;;) {
    // The earliest of the queues' heads.
    int a = -1;
    for (int i = 0; i < branches_; ++i) {
      if (next[i] < queue_[i].size() && (a < 0 || queue_[i][next[i]].start < queue_[a][next[a]].start)) a = i;
    }
    if (a < 0) break;
    const FramedCharacter& c = queue_[a][next[a]];
    // The other framers' heads that frame the same character; a framer with nothing queued
    // may still deliver one until `settled` passes it.
    int members[kMaxBranches];
    int n = 0;
    bool wait = false;
    for (int i = 0; i < branches_; ++i) {
      if (i == a) {
        members[n++] = i;
      } else if (next[i] < queue_[i].size()) {
        if (std::fabs(queue_[i][next[i]].start - c.start) <= window_) members[n++] = i;
      } else if (c.start + window_ >= settled) {
        wait = true;
      }
    }
    if (wait) break;
    // The code whose framings' confidence adds up highest (those reading wrong side count
    // nothing), ties to the single best framing.
    int best = -1;
    double bestVotes = 0;
    for (int j = 0; j < n; ++j) {
      const FramedCharacter& x = queue_[members[j]][next[members[j]]];
      double votes = 0;
      for (int k = 0; k < n; ++k) {
        const auto& y = queue_[members[k]][next[members[k]]];
        if (y.code != x.code) continue;
        votes += std::max(0.0, y.confidence);
      }
      const FramedCharacter* b = best < 0 ? nullptr : &queue_[members[best]][next[members[best]]];
      if (!b || votes > bestVotes || (votes == bestVotes && x.confidence > b->confidence)) {
        best = j;
        bestVotes = votes;
      }
    }
    const FramedCharacter& chosen = queue_[members[best]][next[members[best]]];
    if (n > 1 || chosen.confidence >= unmatched_) out.push_back(chosen);
    for (int j = 0; j < n; ++j) ++next[members[j]];
  }
  for (int i = 0; i < branches_; ++i) {
    queue_[i].erase(queue_[i].begin(), queue_[i].begin() + static_cast<std::ptrdiff_t>(next[i]));
  }
  decidesAt_ = FirstDecision();
}

}  // namespace modem::layers
