#include "app/frame_settle.hpp"

#include <imgui.h>

#include <cstring>
#include <span>

namespace selvaro {
namespace {

// FNV-1a over 64-bit words: fast enough for a few hundred kilobytes a frame.
class Hasher {
 public:
  void add_bytes(const void* data, std::size_t size) {
    if (size == 0) return;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= size; i += sizeof(std::uint64_t)) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + i, sizeof word);
      mix(word);
    }
    std::uint64_t tail = 0;
    if (i < size) std::memcpy(&tail, bytes + i, size - i);
    mix(tail ^ (static_cast<std::uint64_t>(size - i) << 56));
  }
  template <class T>
  void add(const T& value) {
    add_bytes(&value, sizeof value);
  }
  std::uint64_t value() const { return state_; }

 private:
  void mix(std::uint64_t word) {
    state_ ^= word;
    state_ *= 0x100000001b3ULL;
    state_ ^= state_ >> 29;
  }
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

}  // namespace

std::uint64_t draw_data_hash(const ImDrawData& data) {
  Hasher h;
  h.add(data.CmdListsCount);
  h.add(data.DisplaySize.x);
  h.add(data.DisplaySize.y);
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    h.add(list.VtxBuffer.Size);
    h.add_bytes(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.size_in_bytes()));
    h.add(list.IdxBuffer.Size);
    h.add_bytes(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.size_in_bytes()));
    for (const ImDrawCmd& cmd :
         std::span(list.CmdBuffer.Data, static_cast<std::size_t>(list.CmdBuffer.Size))) {
      h.add(cmd.ClipRect);
      h.add(cmd.TextureId);
      h.add(cmd.VtxOffset);
      h.add(cmd.IdxOffset);
      h.add(cmd.ElemCount);
    }
  }
  return h.value();
}

bool FrameSettle::frame_drawn(std::uint64_t hash) {
  ++drawn_;
  settled_ = has_last_ && hash == last_;
  has_last_ = true;
  last_ = hash;
  if (drawn_ < kMinFrames) return true;
  return !settled_ && drawn_ < kMaxFrames;
}

}  // namespace selvaro
