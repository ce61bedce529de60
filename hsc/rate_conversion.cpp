#include "hsc/rate_conversion.h"

#include <algorithm>
#include <cmath>

#include "opl2/opl2.h"
#include "platform/audio/resampler.h"
#include "soundfile/chunked_resampler.h"

namespace hsc {

namespace {

using soundfile::ChunkedResampler;

// Input is let go in stretches of at least this many samples.
constexpr uint64_t kTrim = 1 << 16;

}  // namespace

// Chunk k's stream starts at input k * chunk_in_, which is frame
// k * chunk_out_; it gives frames [k chunk_out_ + run-in, (k + 1) chunk_out_
// + run-in) (chunk 0 from frame 0), the last chunk up to the song's end.
RateConversion::RateConversion(int rate)
    : rate_(rate),
      chunk_in_(ChunkedResampler::ChunkInput(rate)),
      chunk_out_(ChunkedResampler::ChunkOutput(rate)),
      run_in_out_(ChunkedResampler::kRunIn * chunk_out_ / chunk_in_),
      piece_out_(ChunkedResampler::PieceRoom(rate)) {
  Begin(0);
}

RateConversion::~RateConversion() = default;

uint64_t RateConversion::FramesFor(uint64_t samples) const {
  return static_cast<uint64_t>(std::llround(static_cast<double>(samples) * rate_ / opl2::kNativeRate));
}

uint64_t RateConversion::ChunkOf(uint64_t frame) const {
  return frame < chunk_out_ + run_in_out_ ? 0 : (frame - run_in_out_) / chunk_out_;
}

uint64_t RateConversion::InputFor(uint64_t frame) const { return ChunkOf(frame) * chunk_in_; }

void RateConversion::Start(uint64_t frame) {
  input_.clear();
  input_at_ = InputFor(frame);
  song_end_ = UINT64_MAX;
  skip_to_ = frame;
  Begin(ChunkOf(frame));
}

void RateConversion::Begin(uint64_t chunk) {
  chunk_ = chunk;
  stream_ = std::make_unique<platform::audio::Resampler>(opl2::kNativeRate, rate_);
  if (!stream_->Ok()) error_ = stream_->Error();
  made_ = 0;
  fed_ = chunk * chunk_in_;
  drained_ = false;
  // What no stream needs any more: input before this chunk's.
  if (fed_ > input_at_) {
    const size_t drop = static_cast<size_t>(std::min<uint64_t>(fed_ - input_at_, input_.size()));
    input_.erase(input_.begin(), input_.begin() + static_cast<ptrdiff_t>(drop));
    input_at_ += drop;
  }
  ready_.clear();
  ready_taken_ = 0;
}

void RateConversion::Fill(uint64_t end, const Source& source) {
  while (input_at_ + input_.size() < end && song_end_ == UINT64_MAX) {
    const size_t at = input_.size();
    input_.resize(static_cast<size_t>(end - input_at_));
    const size_t got = source(input_.data() + at, input_.size() - at);
    input_.resize(at + got);
    if (!got) song_end_ = input_at_ + input_.size();
  }
}

bool RateConversion::Convert(const Source& source) {
  const uint64_t start_in = chunk_ * chunk_in_, next_in = start_in + chunk_in_;
  const uint64_t lookahead_end = next_in + ChunkedResampler::kRunIn + ChunkedResampler::kLookahead;
  const uint64_t first = chunk_ ? run_in_out_ : 0;
  const auto end = [&] {
    const uint64_t whole = chunk_out_ + run_in_out_;
    if (song_end_ == UINT64_MAX) return whole;
    const uint64_t frames = FramesFor(song_end_), from = chunk_ * chunk_out_;
    return std::min(whole, frames > from ? frames - from : 0);
  };
  if (made_ >= end()) return false;
  // The piece: from where the stream is to the next piece's boundary, in
  // its own chunk's input or in the next one's.
  const uint64_t part_end = fed_ < next_in ? next_in : lookahead_end;
  uint64_t piece_end = std::min(fed_ + ChunkedResampler::kPiece, part_end);
  Fill(piece_end, source);
  piece_end = std::min(piece_end, song_end_);
  size_t made = 0;
  if (piece_end > fed_) {
    size_t used = 0;
    made = stream_->Process(input_.data() + (fed_ - input_at_), static_cast<size_t>(piece_end - fed_), &used,
                            piece_out_.data(), piece_out_.size());
    fed_ += used;
    // What neither this stream nor the next one takes again goes.
    const uint64_t needed = std::min(fed_, next_in);
    if (needed - input_at_ >= kTrim) {
      input_.erase(input_.begin(), input_.begin() + static_cast<ptrdiff_t>(needed - input_at_));
      input_at_ = needed;
    }
  } else if (fed_ < lookahead_end && !drained_) {
    // The song ends within what the stream takes: its filter's tail, then
    // silence if that falls short.
    made = stream_->Drain(piece_out_.data(), piece_out_.size());
    if (!made) {
      drained_ = true;
      std::fill(piece_out_.begin(), piece_out_.end(), int16_t{0});
      made = static_cast<size_t>(std::min<uint64_t>(piece_out_.size(), end() - made_));
    }
  } else if (drained_) {
    made = static_cast<size_t>(std::min<uint64_t>(piece_out_.size(), end() - made_));
  } else {
    error_ = "resampler: a chunk's stream ended early";
  }
  if (!stream_->Ok()) error_ = stream_->Error();
  if (!error_.empty()) return false;
  // Of what the stream made, the frames of this chunk from the one to give.
  const uint64_t keep_from = std::max({made_, first, skip_to_ > chunk_ * chunk_out_ ? skip_to_ - chunk_ * chunk_out_ : 0});
  const uint64_t keep_to = std::min(made_ + made, end());
  if (keep_from < keep_to)
    ready_.insert(ready_.end(), piece_out_.begin() + static_cast<ptrdiff_t>(keep_from - made_),
                  piece_out_.begin() + static_cast<ptrdiff_t>(keep_to - made_));
  made_ += made;
  return true;
}

size_t RateConversion::Read(int16_t* out, size_t n, const Source& source) {
  size_t done = 0;
  while (done < n && error_.empty()) {
    if (ready_taken_ < ready_.size()) {
      const size_t take = std::min(n - done, ready_.size() - ready_taken_);
      std::copy_n(ready_.begin() + static_cast<ptrdiff_t>(ready_taken_), take, out + done);
      ready_taken_ += take;
      done += take;
      continue;
    }
    ready_.clear();
    ready_taken_ = 0;
    if (Convert(source)) continue;
    if (!error_.empty()) break;
    // This chunk is done; the next one, unless the song ends before its
    // frames would begin.
    const uint64_t next_first = (chunk_ + 1) * chunk_out_ + run_in_out_;
    if (song_end_ != UINT64_MAX && next_first >= FramesFor(song_end_)) break;
    Begin(chunk_ + 1);
  }
  return done;
}

}  // namespace hsc
