// Compares a recording of a song with our render of it by what is heard
// rather than by samples (the recording may come from another emulation of
// the chip): `wav_compare REFERENCE.wav RECORDING.wav` finds the note
// onsets (peaks of spectral flux) and the strongest pitch of each 10 ms
// frame in both, aligns the recording with the reference where the most
// pitches agree, and prints how many of the reference's onsets the recording has within 30
// ms and in how many frames the two pitches lie within half a semitone.
// Exit 0 when at least 70% of the onsets and 60% of the pitched frames
// agree, else 1; 2 when a file cannot be read.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

#include "tests/opl2/signal.h"

namespace {

constexpr size_t kWindow = 2048;
constexpr size_t kHop = 441;             // 10 ms at 44.1 kHz
constexpr int kOnsetTolerance = 3;       // frames
constexpr int kLongestLag = 300;         // frames either way
constexpr double kEdgeSeconds = 0.5;     // left out at both ends of the overlap

struct Analysis {
  std::vector<double> flux, pitch, level;
  std::vector<int> onsets;
  double rate = 0;
};

bool Read(const char* path, opl2test::Samples* mono, double* rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path, SFM_READ, &info);
  if (!f) return false;
  std::vector<short> frames(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  sf_readf_short(f, frames.data(), info.frames);
  sf_close(f);
  mono->assign(static_cast<size_t>(info.frames), 0);
  for (size_t i = 0; i < mono->size(); ++i) {
    int sum = 0;
    for (int c = 0; c < info.channels; ++c) sum += frames[i * info.channels + c];
    (*mono)[i] = static_cast<int16_t>(sum / info.channels);
  }
  *rate = info.samplerate;
  return true;
}

Analysis Analyse(const opl2test::Samples& x, double rate) {
  Analysis a;
  a.rate = rate;
  std::vector<double> previous(kWindow / 2, 0.0);
  for (size_t at = 0; at + kWindow <= x.size(); at += kHop) {
    const std::vector<double> power = opl2test::PowerSpectrum(x, at, kWindow);
    std::vector<double> bins(power.size());
    for (size_t k = 0; k < power.size(); ++k) bins[k] = std::sqrt(power[k]);
    double flux = 0, energy = 0, best = 0;
    size_t peak = 0;
    const size_t low = static_cast<size_t>(60 * kWindow / rate), high = static_cast<size_t>(2500 * kWindow / rate);
    for (size_t k = 1; k < kWindow / 2; ++k) {
      const double m = bins[k], c = std::log1p(100 * m / 32768);
      flux += std::max(0.0, c - previous[k]);
      previous[k] = c;
      energy += power[k];
      if (k >= low && k <= high && m > best) best = m, peak = k;
    }
    double f = 0;
    if (peak > 0) {  // the peak between bins, by a parabola through three
      const double l = bins[peak - 1], c = bins[peak], r = bins[peak + 1];
      const double d = (l - 2 * c + r) != 0 ? 0.5 * (l - r) / (l - 2 * c + r) : 0;
      f = (static_cast<double>(peak) + d) * rate / kWindow;
    }
    a.flux.push_back(flux);
    a.pitch.push_back(f);
    a.level.push_back(10 * std::log10(energy + 1e-12));
  }
  // Onsets: flux peaks above the local mean by half its spread, 50 ms apart.
  const int n = static_cast<int>(a.flux.size());
  for (int k = 1; k + 1 < n; ++k) {
    const int from = std::max(0, k - 10), to = std::min(n, k + 10);
    const double mean = std::accumulate(a.flux.begin() + from, a.flux.begin() + to, 0.0) / (to - from);
    const double top = *std::max_element(a.flux.begin() + from, a.flux.begin() + to);
    if (a.flux[k] == top && a.flux[k] > mean + 0.5 * (top - mean) && a.flux[k] > 1.5 * mean &&
        (a.onsets.empty() || k - a.onsets.back() >= 5))
      a.onsets.push_back(k);
  }
  return a;
}

bool Pitched(const Analysis& a, size_t k, double loudest) { return a.level[k] >= loudest - 30 && a.pitch[k] > 0; }
bool SamePitch(double f, double g) { return std::abs(12 * std::log2(g / f)) < 0.5; }

// The lag (recording frame = reference frame + lag) at which the most
// pitched frames agree: music repeats its rhythm bar after bar, its notes
// less often.
int Align(const Analysis& ref, const Analysis& rec) {
  const double loud_ref = *std::max_element(ref.level.begin(), ref.level.end());
  const double loud_rec = *std::max_element(rec.level.begin(), rec.level.end());
  double best = -1;
  int lag = 0;
  for (int l = -kLongestLag; l <= kLongestLag; ++l) {
    int pitched = 0, agree = 0;
    for (size_t k = 0; k < ref.pitch.size(); ++k) {
      const long j = static_cast<long>(k) + l;
      if (j < 0 || j >= static_cast<long>(rec.pitch.size())) continue;
      if (!Pitched(ref, k, loud_ref) || !Pitched(rec, static_cast<size_t>(j), loud_rec)) continue;
      ++pitched;
      agree += SamePitch(ref.pitch[k], rec.pitch[j]);
    }
    const double score = pitched >= 50 ? static_cast<double>(agree) / pitched : 0;
    if (score > best) best = score, lag = l;
  }
  return lag;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wav_compare REFERENCE.wav RECORDING.wav\n");
    return 2;
  }
  opl2test::Samples x, y;
  double rx, ry;
  if (!Read(argv[1], &x, &rx) || !Read(argv[2], &y, &ry) || rx != ry) {
    std::fprintf(stderr, "wav_compare: cannot read both files at one rate\n");
    return 2;
  }
  const Analysis ref = Analyse(x, rx), rec = Analyse(y, ry);
  const int lag = Align(ref, rec);
  // Where both are: the recording's sound (the guest's silence before and
  // after left out), inside the reference.
  const double loud = *std::max_element(rec.level.begin(), rec.level.end());
  int heard_from = 0, heard_to = static_cast<int>(rec.level.size());
  while (heard_from < heard_to && rec.level[heard_from] < loud - 40) ++heard_from;
  while (heard_to > heard_from && rec.level[heard_to - 1] < loud - 40) --heard_to;
  const int edge = static_cast<int>(kEdgeSeconds * rx / kHop);
  const int first = std::max(0, heard_from - lag) + edge;
  const int last = std::min<int>(static_cast<int>(ref.flux.size()), heard_to - lag) - edge;
  int onsets = 0, matched = 0;
  for (int k : ref.onsets) {
    if (k < first || k >= last) continue;
    ++onsets;
    for (int j : rec.onsets)
      if (std::abs(j - lag - k) <= kOnsetTolerance) {
        ++matched;
        break;
      }
  }
  const double loud_ref = *std::max_element(ref.level.begin(), ref.level.end());
  const double loud_rec = *std::max_element(rec.level.begin(), rec.level.end());
  int pitched = 0, agree = 0;
  for (int k = first; k < last; ++k) {
    if (!Pitched(ref, k, loud_ref) || !Pitched(rec, k + lag, loud_rec)) continue;
    ++pitched;
    agree += SamePitch(ref.pitch[k], rec.pitch[k + lag]);
  }
  const double onset_share = onsets ? static_cast<double>(matched) / onsets : 0;
  const double pitch_share = pitched ? static_cast<double>(agree) / pitched : 0;
  std::printf("lag %.0f ms; onsets: %d of %d within %d ms (%.0f%%); ", lag * static_cast<double>(kHop) * 1000.0 / rx,
              matched, onsets, static_cast<int>(kOnsetTolerance * kHop * 1000 / rx), 100 * onset_share);
  std::printf("pitch: %d of %d frames within half a semitone (%.0f%%)\n", agree, pitched, 100 * pitch_share);
  return onsets >= 5 && pitched >= 50 && onset_share >= 0.7 && pitch_share >= 0.6 ? 0 : 1;
}
