#include "soundfile/chunked_resampler.h"

#include <algorithm>
#include <numeric>

#include "opl2/opl2.h"
#include "platform/audio/resampler.h"
#include "soundfile/ordered_pool.h"
#include "soundfile/worker_threads.h"

namespace soundfile {

namespace {

// The native rate is kMasterClock / 72 Hz; its grid and that of `rate` meet
// every kMasterClock / g input samples and 72 rate / g output samples.
uint64_t Meet(int rate) {
  return std::gcd(uint64_t{opl2::kMasterClock}, 72 * static_cast<uint64_t>(rate));
}

constexpr uint64_t kMemory = 64 << 20;

}  // namespace

uint64_t ChunkedResampler::ChunkInput(int rate) { return opl2::kMasterClock / Meet(rate); }
uint64_t ChunkedResampler::ChunkOutput(int rate) { return 72 * static_cast<uint64_t>(rate) / Meet(rate); }
size_t ChunkedResampler::PieceRoom(int rate) {
  return static_cast<size_t>(kPiece * ChunkOutput(rate) / ChunkInput(rate) + 4096);
}

ChunkedResampler::ChunkedResampler(int rate)
    : rate_(rate),
      chunk_in_(ChunkInput(rate)),
      chunk_out_(ChunkOutput(rate)),
      run_in_out_(kRunIn * chunk_out_ / chunk_in_) {
  // The stream's settings are checked once here, so that a chunk fails only
  // for what goes wrong in it.
  platform::audio::Resampler probe(opl2::kNativeRate, rate);
  if (!probe.Ok()) error_ = probe.Error();
}

void ChunkedResampler::SetThreads(unsigned n) { threads_ = UsableThreads(n); }

ChunkedResampler::~ChunkedResampler() = default;

void ChunkedResampler::Convert(Job& job) const {
  // The stream starts at input k * chunk_in_, which is output k * chunk_out_;
  // positions below are its own.
  const uint64_t first = job.k ? run_in_out_ : 0;
  uint64_t end = chunk_out_ + run_in_out_;
  if (job.last_input) end = std::min(end, job.frames - job.k * chunk_out_);
  job.out.assign(end - first, 0);
  platform::audio::Resampler stream(opl2::kNativeRate, rate_);
  uint64_t made = 0;
  std::vector<int16_t> buffer(PieceRoom(rate_));
  auto keep = [&](size_t n) {
    const uint64_t from = std::max(made, first), to = std::min(made + n, end);
    if (from < to) std::copy(buffer.begin() + (from - made), buffer.begin() + (to - made), job.out.begin() + (from - first));
    made += n;
  };
  for (const auto* input : {job.own.get(), job.next.get()}) {
    if (!input) break;
    for (size_t at = 0; at < input->size() && made < end;) {
      size_t used = 0;
      const size_t n = stream.Process(input->data() + at, std::min(kPiece, input->size() - at), &used, buffer.data(),
                                      buffer.size());
      if (!stream.Ok()) break;
      keep(n);
      at += used;
    }
  }
  while (job.last_input && stream.Ok() && made < end) {
    const size_t n = stream.Drain(buffer.data(), buffer.size());
    if (!n) break;  // what is left of the chunk stays silent
    keep(n);
  }
  if (!stream.Ok()) job.error = stream.Error();
  else if (made < end && !job.last_input) job.error = "resampler: a chunk's stream ended early";
}

bool ChunkedResampler::Deliver(Job& job, const Sink& out) {
  if (!job.error.empty()) {
    error_ = job.error;
    return false;
  }
  return out(job.out.data(), job.out.size());
}

bool ChunkedResampler::Submit(std::unique_ptr<Job> job, const Sink& out) {
  if (!pool_) {
    // Chunks on their way hold their input and output: the threads are as
    // many as about kMemory of chunks allow (a chunk is 3 MB at 44.1 kHz,
    // 63 MB at 383,999 Hz, whose chunks are 72 s); one thread converts in
    // the caller's.
    const uint64_t chunk_bytes = 2 * (chunk_in_ + kRunIn + kLookahead + chunk_out_ + run_in_out_);
    const unsigned workers = static_cast<unsigned>(std::clamp<uint64_t>(kMemory / chunk_bytes, 1, threads_));
    pool_ = std::make_unique<Pool>(workers > 1 ? workers : 0, [this](std::unique_ptr<Job>& j, unsigned) { Convert(*j); });
  }
  return pool_->Submit(std::move(job), [&](std::unique_ptr<Job>& j) { return Deliver(*j, out); });
}

bool ChunkedResampler::Write(const int16_t* samples, size_t n, const Sink& out) {
  if (!Ok()) return false;
  while (n) {
    if (filling_.capacity() < chunk_in_) filling_.reserve(chunk_in_);
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, chunk_in_ - filling_.size()));
    filling_.insert(filling_.end(), samples, samples + take);
    samples += take;
    n -= take;
    if (whole_ && filling_.size() >= kRunIn + kLookahead) {
      // The chunk before this one can be converted now: its stream needs
      // no more of this one's input than that.
      auto job = std::make_unique<Job>();
      job->k = next_job_++;
      job->own = std::move(whole_);
      job->next = std::make_shared<const std::vector<int16_t>>(filling_.begin(), filling_.begin() + kRunIn + kLookahead);
      if (!Submit(std::move(job), out)) return false;
    }
    if (filling_.size() < chunk_in_) break;
    whole_ = std::make_shared<const std::vector<int16_t>>(std::move(filling_));
    filling_ = {};
  }
  return true;
}

bool ChunkedResampler::Finish(uint64_t frames, const Sink& out) {
  if (!Ok()) return false;
  // What is left: at most the last complete chunk (when the song ends
  // within the input its stream needs past it) and the one being filled,
  // each converted up to the song's end.
  std::vector<std::shared_ptr<const std::vector<int16_t>>> left;
  if (whole_) left.push_back(std::move(whole_));
  if (!filling_.empty()) left.push_back(std::make_shared<const std::vector<int16_t>>(std::move(filling_)));
  filling_ = {};
  for (size_t i = 0; i < left.size(); ++i) {
    const uint64_t k = next_job_;
    // A chunk whose outputs would start at or past the end has none: the
    // one before it reaches the end.
    if ((k ? k * chunk_out_ + run_in_out_ : 0) >= frames) break;
    auto job = std::make_unique<Job>();
    job->k = next_job_++;
    job->own = left[i];
    if (i + 1 < left.size()) job->next = left[i + 1];
    job->last_input = true;
    job->frames = frames;
    if (!Submit(std::move(job), out)) return false;
  }
  return !pool_ || pool_->Finish([&](std::unique_ptr<Job>& j) { return Deliver(*j, out); });
}

}  // namespace soundfile
