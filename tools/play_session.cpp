/*
 * Plays a list of songs as one stream of samples while another side steers it. The output calls
 * Pull, which plays the current song under the lock control_ and gives silence when it cannot have
 * it. The foreground calls Begin once, then Update again and again, with Act for keys; Update also
 * carries on a seek and opens the next song. Position, ticks and the end are published as atomics
 * after playing, so the foreground can read them without the lock. What happens is gathered as
 * events and messages until the caller takes them.
 */
#include "tools/play_session.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "engine/engine.h"
#include "opl2/opl2.h"
#include "platform/machine_clock.h"
#include "song/units.h"
#include "tools/printable.h"
#include "tools/read_file.h"
#include "tools/time_text.h"

namespace {

using platform::MachineClock;
// A seek's step: at most this many samples replayed (84 s of the song, about
// a twentieth of a second at render speed).
constexpr uint64_t kSeekStep = uint64_t{1} << 22;
// The clipping marker stays this long after the last clipped sample.
constexpr double kClipShownSeconds = 1.0;

// Rounds to the nearest sample; a negative time counts as 0.
uint64_t Samples(double seconds) {
  return static_cast<uint64_t>(std::llround(std::max(0.0, seconds) * opl2::kNativeRate));
}

// A VGM file's player for a seekable song.
class VgmSeekable : public SeekablePlayer {
 public:
  VgmSeekable(const VgmSong& song, const VgmPlan& plan, uint16_t heard)
      : song_(song), plan_(plan), heard_(heard), player_(song, plan) {
    player_.SetHeard(heard);
  }
  size_t Play(int16_t* out, size_t n) override { return player_.Play(out, n); }
  bool Ended() const override { return player_.Ended(); }
  bool InTail() const override { return player_.InTail(); }
  std::unique_ptr<Checkpoint> Save() override {
    auto saved = std::make_unique<Saved>();
    saved->player = player_.Save();
    return saved;
  }
  // The cast relies on a checkpoint being given back only to the kind of player that saved it.
  void Restore(const Checkpoint& c) override { player_.Restore(*static_cast<const Saved&>(c).player); }
  std::unique_ptr<SeekablePlayer> Again() const override {
    // A fresh player starts with the plan and muting of now, which is why both setters update the
    // copies here as well as the player.
    return std::make_unique<VgmSeekable>(song_, plan_, heard_);
  }
  VgmPlayer& Player() { return player_; }
  void SetHeard(uint16_t heard) {
    heard_ = heard;
    player_.SetHeard(heard);
  }
  void SetPlan(const VgmPlan& plan) {
    plan_ = plan;
    player_.SetPlan(plan);
  }

 private:
  struct Saved : Checkpoint {
    std::unique_ptr<VgmPlayer::Checkpoint> player;
  };
  // Held by reference: the session's song owns it, so this player must be gone before that song is
  // replaced.
  const VgmSong& song_;
  VgmPlan plan_;
  uint16_t heard_;
  VgmPlayer player_;
};

}  // namespace

PlayKey KeyFor(int key, bool extended) {
  // The two kinds of key need separate tables because their numbers overlap: 0x50 is Down as an
  // extended key and the letter P as a plain one, and 0x48 is Up or H.
  if (extended) {
    switch (key) {
      case 0x4B: return PlayKey::Back5;      // Left
      case 0x4D: return PlayKey::Forward5;   // Right
      case 0x50: return PlayKey::Back60;     // Down
      case 0x48: return PlayKey::Forward60;  // Up
      default: return PlayKey::None;
    }
  }
  switch (key) {
    case ' ': return PlayKey::Pause;
    case ',': return PlayKey::PreviousPosition;
    case '.': return PlayKey::NextPosition;
    case 'n': case 'N': return PlayKey::NextFile;
    case 'p': case 'P': return PlayKey::PreviousFile;
    case '+': case '=': return PlayKey::VolumeUp;
    case '-': case '_': return PlayKey::VolumeDown;
    case 'l': case 'L': return PlayKey::Forever;
    case '[': return PlayKey::Slower;
    case ']': return PlayKey::Faster;
    case 'h': case 'H': case '?': return PlayKey::Help;
    case '0': return PlayKey::UnmuteAll;
    case 's': case 'S': return PlayKey::Solo;
    case 'q': case 'Q': case 27: return PlayKey::Quit;
    // Digits 1 to 9 always arrive as Mute; Act decides whether one means solo, from the key before
    // it.
    default: return KeyChannel(key) ? PlayKey::Mute : PlayKey::None;
  }
}

// '3' gives 3. The 0 stands for no channel, so the key '0' is not one either.
int KeyChannel(int key) { return key >= '1' && key <= '9' ? key - '0' : 0; }

// Only stores the settings, with the tempo held to its range and the mask to real units. No file
// is opened before Begin.
PlaySession::PlaySession(std::vector<std::string> paths, const PlaySettings& settings)
    : paths_(std::move(paths)), settings_(settings), stage_(settings.output), forever_(settings.forever),
      tempo_(std::clamp(settings.tempo, platform::kLowestTempo, platform::kHighestTempo)),
      muted_(settings.muted & opl2::kEveryUnit) {}

PlaySession::~PlaySession() {
  // A Pull under way holds this lock, so the player is not freed while it is playing.
  std::lock_guard<std::mutex> lock(control_);
  song_player_.reset();
}

// Null when no song is loaded or it is a VGM file. The cast is right because NewSongLocked picks
// the kind of player by the same song_.vgm.
ModulePlayer* PlaySession::ModuleLocked() {
  return song_player_ && !song_.vgm ? static_cast<ModulePlayer*>(&song_player_->Player()) : nullptr;
}

VgmPlayer* PlaySession::VgmLocked() {
  return song_player_ && song_.vgm ? &static_cast<VgmSeekable&>(song_player_->Player()).Player() : nullptr;
}

// For a VGM file the player itself is asked, so a song must be loaded.
uint64_t PlaySession::MusicEndLocked() { return song_.vgm ? VgmLocked()->MusicSamples() : plan_.music_samples; }

void PlaySession::PublishLocked() {
  // A VGM file leaves ticks_ as it was; only the code for modules may go by it.
  position_.store(PositionLocked());
  if (ModulePlayer* m = ModuleLocked()) ticks_.store(m->TicksRaised());
  ended_.store(EndedLocked());
}

// Plays up to n samples and fills the rest with silence once the song has ended. With a null
// buffer the song moves on all the same and nothing is stored.
void PlaySession::PlayLocked(int16_t* out, size_t n) {
  size_t done = 0;
  const uint64_t music = MusicEndLocked();
  const bool tail = song_.vgm ? !vgm_plan_.exact_samples : plan_.tail;
  while (done < n && !EndedLocked()) {
    const uint64_t at = PositionLocked();
    size_t piece = n - done;
    // A piece stops exactly at the music's end, so that the next round can measure the tail before
    // any of it is played. With 300 samples of music left, a request for 1024 plays 300, measures,
    // then goes on with the remaining 724.
    if (at < music) piece = static_cast<size_t>(std::min<uint64_t>(piece, music - at));
    else if (at == music && tail && tail_ == kUnknown && !song_player_->InTail()) MeasureTailLocked();
    done += song_player_->Play(out ? out + done : nullptr, piece);
  }
  if (out) std::fill(out + done, out + n, int16_t{0});
  PublishLocked();
}

// The tail lasts until the chip has been quiet a while, which only playing
// it tells: from the music's end the song's length is found by playing a
// twin of it (after a fade usually two steps of ReleaseTail, at most --fade
// seconds).
void PlaySession::MeasureTailLocked() { tail_ = song_player_->Length() - MusicEndLocked(); }

void PlaySession::Pull(int16_t* out, size_t n) {
  // Does not wait: the foreground may hold the lock for a whole seek step or file load, and a
  // moment of silence is better than a stalled output. The tests after the first one read the
  // song, so they must come only once the lock is held.
  std::unique_lock<std::mutex> lock(control_, std::try_to_lock);
  if (!lock.owns_lock() || paused_.load() || seeking_.load() || !LoadedLocked() || EndedLocked()) {
    if (out) std::fill_n(out, n, int16_t{0});
    return;
  }
  // The song heard is the one a device plays (a new plan may have made it).
  if (settings_.tap) {
    if (ModulePlayer* m = ModuleLocked()) m->TapWrites(settings_.tap);
    if (VgmPlayer* v = VgmLocked()) v->TapWrites(settings_.tap);
  }
  PlayLocked(out, n);
}

SongPlan PlaySession::PlanFor(bool forever, uint64_t from_tick) const {
  if (forever) return Capped(PlanForever(tempo_));
  // Past the planned fade (for ever was on): fade at the end of this pass.
  return Capped(PlanLoopsFrom(song_.scan, settings_.loops, settings_.fade, from_tick, tempo_));
}

SongPlan PlaySession::Fading(uint64_t fade_tick) const {
  // Starts from the usual plan, then puts the fade on the given tick. SetTempo needs this: the
  // tick stays the same at another tempo, but the sample it falls on does not.
  SongPlan plan = PlanLoops(song_.scan, settings_.loops, settings_.fade, tempo_);
  plan.fade_tick = fade_tick;
  plan.music_samples = FadeEndSample(fade_tick, tempo_);
  return Capped(plan);
}

// --end: the music cut there, or the tail, if it would go on past it.
SongPlan PlaySession::Capped(SongPlan plan) const {
  const uint64_t end = Samples(settings_.end);
  if (!end) return plan;
  // With an end at 60 s, music that lasts 62 s is cut there without a tail, while music of 58 s
  // keeps at most 2 s of tail. Music of UINT64_MAX samples is cut in the same way.
  if (plan.music_samples >= end) {
    plan.music_samples = end;
    plan.tail = false;
  } else if (plan.tail) {
    plan.longest_tail = std::min(plan.longest_tail, end - plan.music_samples);
  }
  return plan;
}

// --end for a VGM file: the music cut there (no tail), or the tail.
VgmPlan PlaySession::CappedVgm(VgmPlan plan) const {
  const uint64_t end = Samples(settings_.end), music = VgmMusicSamples(*song_.vgm, plan);
  if (!end) return plan;
  // Setting exact_samples also marks the plan as having no tail for PlayLocked and TotalLocked.
  if (music >= end) plan.exact_samples = end;
  else plan.longest_tail = std::min(plan.longest_tail, end - music);
  return plan;
}

// Fills in the fields common to all events from the current song. What is particular, such as
// reason, pass or from, must already be in the event passed in.
PlayEvent PlaySession::EventLocked(PlayEvent::Kind kind, PlayEvent event) const {
  event.kind = kind;
  event.index = index_ + 1;
  event.file = song_.path;
  event.title = index_ < titles_.size() ? titles_[index_] : "";
  // A loop event keeps the sample its caller worked out, the start of the pass, which may lie
  // behind the present position. An error keeps its default.
  if (kind != PlayEvent::Kind::Error && kind != PlayEvent::Kind::Loop) event.sample = LoadedLocked() ? PositionLocked() : 0;
  event.volume_db = stage_.VolumeDb();
  event.tempo = tempo_;
  event.muted = muted_;
  event.total = TotalLocked();
  return event;
}

void PlaySession::Say(PlayEvent::Kind kind, PlayEvent event) { events_.push_back(EventLocked(kind, std::move(event))); }

// Makes an event without adding it to events_, for a caller that sends it on itself.
PlayEvent PlaySession::Now(PlayEvent::Kind kind) {
  std::lock_guard<std::mutex> lock(control_);
  return EventLocked(kind);
}

// Each loop pass begun since the last told, at the sample before which the
// tick that reads its first row is raised.
void PlaySession::SayPassesLocked() {
  if (song_.vgm) {
    const VgmSong& v = *song_.vgm;
    uint64_t pass = VgmPassAt(v, position_.load());
    // Without this limit, positions in the tail could count as one more pass.
    if (!forever_) pass = std::min(pass, vgm_plan_.passes);
    // Several passes may have begun since the last call, so each gets its own event. pass_said_
    // then keeps them from being told twice.
    for (uint64_t k = pass_said_ + 1; k <= pass; ++k) {
      PlayEvent e;
      e.pass = k;
      // With the loop at 1000 and the end at 5000, pass 3 starts at 1000 + 2 * 4000 = 9000 in the
      // file's samples, which is then converted to the chip's.
      e.sample = PeriodOfVgmSample(v.loop_sample + (k - 1) * (v.total_samples - v.loop_sample));
      Say(PlayEvent::Kind::Loop, e);
    }
    pass_said_ = std::max(pass_said_, pass);
    return;
  }
  const SongScan& s = song_.scan;
  const uint64_t tick = ticks_.load();
  // Before the loop there is no pass to tell, and the unsigned subtraction below would wrap.
  if (!s.loops || tick < s.loop_start_tick) return;
  const uint64_t length = s.loop_end_tick - s.loop_start_tick;
  // With a loop from tick 100 to 300, tick 500 gives (500 - 100) / 200 + 1 = 3.
  uint64_t pass = (tick - s.loop_start_tick) / length + 1;
  // With the fade at tick 500 in that loop the limit is 2, so the ticks played during the fade are
  // not told as a third pass.
  if (!forever_ && plan_.fade_tick) pass = std::min(pass, (plan_.fade_tick - s.loop_start_tick) / length);
  for (uint64_t k = pass_said_ + 1; k <= pass; ++k) {
    PlayEvent e;
    e.pass = k;
    e.sample = MachineClock::TickPosition(s.loop_start_tick + (k - 1) * length, tempo_);
    Say(PlayEvent::Kind::Loop, e);
  }
  pass_said_ = std::max(pass_said_, pass);
}

// A new song for the plan: the checkpoints go.
void PlaySession::NewSongLocked() {
  seeking_.store(false);
  song_player_.reset();
  stage_.Reset();
  std::unique_ptr<SeekablePlayer> player;
  if (song_.vgm) player = std::make_unique<VgmSeekable>(*song_.vgm, vgm_plan_, HeardUnits(muted_));
  else player = std::make_unique<ModulePlayer>(song_.module, plan_, false, HeardUnits(muted_));
  song_player_ = std::make_unique<SeekableSong>(std::move(player), &stage_);
  // ended_ may still hold the last song's end; left so, Update would skip the new song at once.
  PublishLocked();
  ClearClipLocked();
}

void PlaySession::RestartLocked() {
  seeking_.store(false);
  song_player_->Restart();
  PublishLocked();
  ClearClipLocked();
}

void PlaySession::ClearClipLocked() {
  // The stage's count runs on, so what it has reached now becomes the base that Status compares
  // with.
  clipped_seen_ = stage_.Clipped();
  clip_shown_until_ = 0;
}

void PlaySession::SeekLocked(uint64_t sample) {
  if (!LoadedLocked()) return;
  // A seek that replaces one still under way keeps the first starting point, the place last heard,
  // and not the spot the replay had reached.
  if (!seeking_.load()) seek_from_ = PositionLocked();
  seek_target_.store(sample);
  // Set before the first step, because that step may already arrive and clear it again.
  seeking_.store(true);
  SeekStepLocked();
}

void PlaySession::SeekStepLocked() {
  // Does a limited amount of work and says whether the target is reached. If not, seeking_ stays
  // set and the next Update takes another step.
  const bool there = song_player_->SeekTo(seek_target_.load(), kSeekStep);
  PublishLocked();
  if (!there) return;
  seeking_.store(false);
  ClearClipLocked();  // what the replay clipped was not heard
  // The passes a seek lands in or goes back over are not begun by playing.
  const SongScan& s = song_.scan;
  const uint64_t tick = ticks_.load();
  if (song_.vgm)
    pass_said_ = VgmPassAt(*song_.vgm, position_.load());
  else
    pass_said_ = s.loops && tick >= s.loop_start_tick
                     ? (tick - s.loop_start_tick) / (s.loop_end_tick - s.loop_start_tick) + 1
                     : 0;
  // The seek that --start asks for is told as the song's start and not as a seek.
  if (start_seek_) {
    start_seek_ = false;
    Say(PlayEvent::Kind::Start);
    return;
  }
  PlayEvent e;
  e.from = seek_from_;
  Say(PlayEvent::Kind::Seek, e);
}

// The song from --start: the first step of its seek; the song is told as
// started once there.
void PlaySession::StartAtLocked(uint64_t start) {
  // Also clears a mark left by an earlier song whose opening seek was never finished.
  start_seek_ = start > 0;
  if (start > 0) SeekLocked(start);
  else Say(PlayEvent::Kind::Start);
}

// Always returns false, so that an opening function can return it directly as its own failure.
bool PlaySession::SkipLocked(size_t index, const std::string& why) {
  messages_.push_back(Printable(why) + "; skipped");
  PlayEvent e;
  e.reason = why;
  Say(PlayEvent::Kind::Error, e);
  // The event was filled in from the song still loaded, so its index, file and title are replaced
  // by those of the skipped file.
  events_.back().index = index + 1;
  events_.back().file = paths_[index];
  events_.back().title = index < titles_.size() ? titles_[index] : "";
  return false;
}

// Until the music's end the tail counts as the shortest it can be.
uint64_t PlaySession::TotalLocked() const {
  const uint64_t music = song_.vgm ? VgmMusicSamples(*song_.vgm, vgm_plan_) : plan_.music_samples;
  const bool tail = song_.vgm ? !vgm_plan_.exact_samples : plan_.tail;
  // Music without an end must be caught here, as adding a tail would wrap round to a small number.
  if (music == UINT64_MAX) return UINT64_MAX;
  const uint64_t longest = song_.vgm ? vgm_plan_.longest_tail : plan_.longest_tail;
  return music + (tail_ != kUnknown ? tail_ : ReleaseTail::Shortest(tail ? longest : 0));
}

// The new song is built in a local and takes the place of the current one only after the last
// test. A file that fails therefore leaves the song, its index and its player as they were.
bool PlaySession::OpenLocked(size_t index) {
  Song song;
  SongInput input;
  std::string error;
  if (!LoadSongFile(paths_[index], &input, &error)) return SkipLocked(index, error);
  if (input.is_vgm) return OpenVgmLocked(index, input);
  if (const std::string note = NotVgmNote(paths_[index], input); !note.empty()) messages_.push_back(Printable(note));
  song.path = paths_[index];
  song.module = std::make_shared<const std::vector<uint8_t>>(std::move(input.file.bytes));
  song.scan = ScanSong(song.module->data(), song.module->size());
  const uint64_t start = Samples(settings_.start);
  // A start at or after the music's end would leave nothing to hear, so the file is skipped. The
  // test is left out for ever, when the planned end does not apply.
  if (const uint64_t end = PlanLoops(song.scan, settings_.loops, settings_.fade, tempo_).music_samples;
      !forever_ && start > 0 && start >= end) {
    return SkipLocked(index, "'" + paths_[index] + "' ends at " + MinutesSeconds(end / opl2::kNativeRate) +
                                 ", before the start at " + MinutesSeconds(settings_.start));
  }
  // The player goes before song_ changes: a VGM player refers to the song it was made from, and
  // the casts to the two kinds go by song_.
  song_player_.reset();
  song_ = std::move(song);
  tail_ = kUnknown;
  index_ = index;
  ++played_;
  plan_ = PlanFor(forever_, 0);
  NewSongLocked();
  // Cleared before StartAtLocked, whose seek may arrive at once and set it to the pass it lands
  // in.
  pass_said_ = 0;
  StartAtLocked(start);
  return true;
}

// The same steps as for a module: all tests on locals first, then the exchange.
bool PlaySession::OpenVgmLocked(size_t index, SongInput& input) {
  auto song = std::make_unique<VgmSong>();
  std::string error;
  if (!ReadVgm(input.vgm, song.get(), &error)) return SkipLocked(index, "'" + paths_[index] + "': " + error);
  if (song->total_samples > kLongestVgm) return SkipLocked(index, TooLongVgm(paths_[index], *song));
  VgmPlan plan;
  plan.passes = forever_ ? VgmPlan::kForever : settings_.loops;
  plan.longest_tail = Samples(settings_.fade);
  const uint64_t start = Samples(settings_.start);
  // The plan itself already says whether the loop goes on for ever, so there is no separate test
  // of forever_ here.
  if (const uint64_t end = VgmMusicSamples(*song, plan); start > 0 && start >= end)
    return SkipLocked(index, "'" + paths_[index] + "' ends at " + MinutesSeconds(end / opl2::kNativeRate) +
                                 ", before the start at " + MinutesSeconds(settings_.start));
  const std::string shown = Printable(paths_[index]);
  for (const std::string& w : song->warnings) messages_.push_back("'" + shown + "': " + Printable(w));
  if (tempo_ != platform::kNormalTempo)
    messages_.push_back("'" + shown + "' is a VGM file, with no timer to change: it plays at its own tempo");
  song_player_.reset();
  // Empties the module's data and scan too, so nothing of the last song is left beside the VGM.
  song_ = Song();
  song_.path = paths_[index];
  song_.vgm = std::move(song);
  vgm_plan_ = CappedVgm(plan);
  tail_ = kUnknown;
  index_ = index;
  ++played_;
  NewSongLocked();
  pass_said_ = 0;
  StartAtLocked(start);
  return true;
}

bool PlaySession::OpenFrom(size_t index, int step) {
  // A step of -1 becomes the largest size_t, and adding it wraps to i - 1. From 0 it wraps to a
  // huge index, which ends the loop. The lock is taken anew for each file, so Pull can get in
  // between two tries.
  for (size_t i = index; i < paths_.size(); i += static_cast<size_t>(step)) {
    std::lock_guard<std::mutex> lock(control_);
    if (OpenLocked(i)) return true;
  }
  return false;
}

bool PlaySession::OpenNext() {
  if (OpenFrom(index_ + 1, 1)) return true;
  // The second round starts at the top and can reach the file that has just played, so a list of
  // one song repeats.
  return settings_.repeat_list && OpenFrom(0, 1);
}

bool PlaySession::Begin() { return OpenFrom(0, 1); }

bool PlaySession::Update() {
  // One step a call, so the caller can look at keys in between. The song's end is not considered
  // until the seek has arrived.
  if (seeking_.load()) {
    std::lock_guard<std::mutex> lock(control_);
    if (LoadedLocked() && seeking_.load()) SeekStepLocked();
    return true;
  }
  // Passes are told before the end is looked at, so a pass begun just before the end still comes
  // ahead of the end event.
  if (!finished_) {
    std::lock_guard<std::mutex> lock(control_);
    if (LoadedLocked()) SayPassesLocked();
  }
  if (!finished_ && !ended_.load()) return true;
  // With finished_ set, the key that skipped the last file has already told its end, so it is not
  // told again.
  if (!finished_) {
    PlayEvent e;
    e.reason = "ended";
    std::lock_guard<std::mutex> lock(control_);
    Say(PlayEvent::Kind::End, e);
  }
  if (finished_ || !OpenNext()) {
    std::lock_guard<std::mutex> lock(control_);
    // The player is dropped at the end of the list; Pull then finds no song and gives silence.
    song_player_.reset();
    return false;
  }
  return true;
}

void PlaySession::SeekTo(uint64_t sample) {
  std::lock_guard<std::mutex> lock(control_);
  // Unlike the seek by a key, this one runs to its target before it returns, holding the lock
  // throughout.
  SeekLocked(sample);
  while (LoadedLocked() && seeking_.load()) SeekStepLocked();
}

void PlaySession::SeekBy(double seconds) {
  std::lock_guard<std::mutex> lock(control_);
  const int64_t delta = std::llround(seconds * opl2::kNativeRate);
  // During a seek a further step counts from the target and not from where the replay has got to:
  // pressing +5 twice at 60 s goes to 70 s.
  const uint64_t at = seeking_.load() ? seek_target_.load() : position_.load();
  // A step back past the start stops at 0. Otherwise a negative delta wraps in the unsigned sum
  // and still gives the right sample.
  SeekLocked(delta < 0 && static_cast<uint64_t>(-delta) > at ? 0 : at + delta);
}

// Under the lock, so that the position told is the one the machine stops at.
void PlaySession::SetPaused(bool paused) {
  std::lock_guard<std::mutex> lock(control_);
  // Setting the same state again tells nothing. Without a song the new state is still kept, for
  // the next one.
  if (paused_.exchange(paused) == paused || !LoadedLocked()) return;
  Say(paused ? PlayEvent::Kind::Pause : PlayEvent::Kind::Resume);
}

void PlaySession::SetVolumeDb(double db) {
  // Set before the event is made, as the event reads the volume back from the stage.
  stage_.SetVolume(db);
  std::lock_guard<std::mutex> lock(control_);
  Say(PlayEvent::Kind::Volume);
}

void PlaySession::SetTitles(std::vector<std::string> titles) {
  titles_ = std::move(titles);
  // Evens out the two lists: missing titles become empty and surplus ones are dropped.
  titles_.resize(paths_.size());
}

bool PlaySession::PlayNow(const std::string& path) {
  SongInput input;
  std::string error;
  // Read once before anything changes, so a file that cannot be loaded leaves the current song
  // playing and the list as it was.
  if (!LoadSongFile(path, &input, &error)) {
    messages_.push_back(Printable(error) + "; skipped");
    return false;
  }
  // The file goes right after the current song, or at the end of the list when none is loaded.
  const size_t at = LoadedLocked() ? index_ + 1 : paths_.size();
  titles_.resize(paths_.size());
  paths_.insert(paths_.begin() + static_cast<ptrdiff_t>(at), path);
  titles_.insert(titles_.begin() + static_cast<ptrdiff_t>(at), "");
  if (LoadedLocked()) {
    PlayEvent e;
    e.reason = "skipped";
    std::lock_guard<std::mutex> lock(control_);
    Say(PlayEvent::Kind::End, e);
  }
  // A list that had run out goes on again with the new file.
  finished_ = false;
  return OpenFrom(at, 1) || OpenNext();
}

void PlaySession::ShuffleRest(uint32_t seed) {
  titles_.resize(paths_.size());
  std::vector<size_t> order;
  // Only the places after the current song take part, so index_ goes on naming the song that is
  // playing.
  for (size_t i = index_ + 1; i < paths_.size(); ++i) order.push_back(i);
  std::vector<size_t> shuffled = order;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(seed));
  // Copies to read from, because the loop below overwrites entries that it still needs. Paths and
  // titles move by the same permutation.
  std::vector<std::string> paths = paths_, titles = titles_;
  for (size_t k = 0; k < order.size(); ++k) {
    paths_[order[k]] = paths[shuffled[k]];
    titles_[order[k]] = titles[shuffled[k]];
  }
}

// The machine's samples between ticks differ at another tempo, so the song
// is played again from its start (its checkpoints no longer hold) to where
// the music is: the same time scaled by the two tempos.
void PlaySession::SetTempo(unsigned percent) {
  std::lock_guard<std::mutex> lock(control_);
  percent = std::clamp(percent, platform::kLowestTempo, platform::kHighestTempo);
  // Compared after the range is applied, so a key press at either limit changes nothing. A VGM
  // file has no module player and is left alone too.
  if (!ModuleLocked() || percent == tempo_) return;
  const uint64_t at = seeking_.load() ? seek_target_.load() : PositionLocked();
  // From 100 to 125 percent, sample 500000 becomes 400000. Half the divisor is added to round to
  // the nearest, and the 128-bit product cannot overflow for any target.
  const uint64_t to = static_cast<uint64_t>((static_cast<unsigned __int128>(at) * tempo_ + percent / 2) / percent);
  tempo_ = percent;
  // The fade stays on its tick, so a change of tempo does not alter how many passes are played.
  plan_ = forever_ ? PlanFor(true, 0) : Fading(plan_.fade_tick);
  tail_ = kUnknown;
  const bool start_seek = start_seek_;
  NewSongLocked();
  SeekLocked(to);
  start_seek_ = start_seek;
  Say(PlayEvent::Kind::Tempo);
}

// The checkpoints hold the output stage's memory of the sound as it was
// heard, so they go (the machine's alone would hold): a seek then gives what
// is heard now.
void PlaySession::SetMuted(uint16_t muted) {
  std::lock_guard<std::mutex> lock(control_);
  muted &= opl2::kEveryUnit;
  if (muted == muted_) return;
  muted_ = muted;
  // With no song loaded the mask is only remembered; NewSongLocked gives it to the next player.
  if (!LoadedLocked()) return;
  if (ModulePlayer* m = ModuleLocked()) m->SetHeard(HeardUnits(muted_));
  else static_cast<VgmSeekable&>(song_player_->Player()).SetHeard(HeardUnits(muted_));
  song_player_->KeepUntil(0);
  Say(PlayEvent::Kind::Mute);
}

// Pattern starts in play order: those the scan saw up to the repeat, then
// the loop's again and again, each pass one loop length later.
uint64_t PlaySession::PatternStartAfter(uint64_t tick, int direction) const {
  const SongScan& s = song_.scan;
  const size_t count = s.starts.size();
  // 0 tells the caller that there is nowhere to go, and Act then does not seek.
  if (count == 0) return 0;
  // The tick of the k-th pattern start, past the scanned ones too. With starts at 0, 100, 200 and
  // 300 and a loop from the second one to tick 400, k = 4 gives 100 + 300 = 400 and k = 5 gives
  // 200 + 300 = 500.
  const auto at = [&](uint64_t k) -> uint64_t {
    if (k < count) return s.starts[k].tick;
    if (!s.loops) return s.starts[count - 1].tick;
    const uint64_t in_loop = count - s.loop_start_index, r = k - count;
    return s.starts[s.loop_start_index + r % in_loop].tick + (r / in_loop + 1) * (s.loop_end_tick - s.loop_start_tick);
  };
  uint64_t k = 0;  // the pattern playing at `tick`
  while ((s.loops || k + 1 < count) && at(k + 1) <= tick) ++k;
  // In a song without a loop the last start repeats itself, so the next one is not later than the
  // tick and the answer is 0.
  if (direction > 0) return at(k + 1) > tick ? at(k + 1) : 0;
  // Goes to the pattern before the one playing, not to the start of the present one. From the
  // first it stays at the first.
  return at(k > 0 ? k - 1 : 0);
}

// A new plan keeps the checkpoints before the earlier of the two fades, the
// machine being the same there under both (song/module_player.h).
void PlaySession::ReplanLocked(const SongPlan& plan) {
  plan_ = plan;
  // The tail was measured under the old plan; it is measured again when the new end is reached.
  tail_ = kUnknown;
  Replan(*song_player_, plan_);
  PublishLocked();
}

void PlaySession::SetForever(bool forever) {
  if (song_.vgm) return SetVgmForever(forever);
  std::lock_guard<std::mutex> lock(control_);
  ModulePlayer* module = ModuleLocked();
  if (!module) return;
  forever_ = forever;
  ReplanLocked(PlanFor(forever, module->TicksRaised()));
}

// Off again, the song ends after the pass playing, or the planned passes.
// A new plan keeps the checkpoints before the earlier of the two ends.
void PlaySession::SetVgmForever(bool forever) {
  std::lock_guard<std::mutex> lock(control_);
  VgmPlayer* vgm = VgmLocked();
  if (!vgm) return;
  forever_ = forever;
  const uint64_t at = PositionLocked();
  VgmPlan plan = vgm_plan_;
  // The earlier cut is cleared first, because CappedVgm sets one but does not take one away.
  plan.exact_samples = 0;
  plan.longest_tail = Samples(settings_.fade);
  // With 2 planned passes, switching off in pass 5 ends the song after pass 5. The 1 covers the
  // intro, where the pass is 0.
  plan.passes = forever ? VgmPlan::kForever : std::max({settings_.loops, VgmPassAt(*song_.vgm, at), uint64_t{1}});
  plan = CappedVgm(plan);
  // Read before the plan changes, since SetPlan may move the player's end.
  const uint64_t before = vgm->MusicSamples();
  vgm_plan_ = plan;
  tail_ = kUnknown;
  // In the tail the player is already past the end of the music, so a fresh one with the new plan
  // takes its place. Before that the plan can change under the running player.
  if (vgm->InTail()) {
    song_player_->Replace(std::make_unique<VgmSeekable>(*song_.vgm, plan, HeardUnits(muted_)), before);
  } else {
    static_cast<VgmSeekable&>(song_player_->Player()).SetPlan(plan);
    song_player_->KeepUntil(std::min(before, vgm->MusicSamples()));
  }
  PublishLocked();
}

bool PlaySession::Act(PlayKey key, int channel) {
  // Every key handled here takes the solo mark away, so it holds for the very next one alone.
  // Pressing s twice therefore cancels it.
  const bool solo = std::exchange(solo_next_, false);
  switch (key) {
    case PlayKey::Pause: SetPaused(!Paused()); break;
    case PlayKey::Back5: SeekBy(-5); break;
    case PlayKey::Forward5: SeekBy(5); break;
    case PlayKey::Back60: SeekBy(-60); break;
    case PlayKey::Forward60: SeekBy(60); break;
    case PlayKey::PreviousPosition:
    case PlayKey::NextPosition: {
      std::lock_guard<std::mutex> lock(control_);
      ModulePlayer* module = ModuleLocked();
      if (!module) break;
      // The tick about to be raised is the one whose row is heard next.
      const uint64_t tick = module->TicksRaised() + 1;
      const uint64_t to = PatternStartAfter(tick, key == PlayKey::NextPosition ? 1 : -1);
      if (to) SeekLocked(MachineClock::TickPosition(to, tempo_));
      break;
    }
    case PlayKey::NextFile:
    case PlayKey::PreviousFile: {
      if (!LoadedLocked()) break;
      {
        PlayEvent e;
        e.reason = "skipped";
        std::lock_guard<std::mutex> lock(control_);
        // Told while index_ and song_ still name the song being left; opening another changes
        // both.
        Say(PlayEvent::Kind::End, e);
      }
      if (key == PlayKey::NextFile) {
        // Nothing more is opened here; the next Update sees the mark, drops the player and ends
        // the session.
        if (!OpenNext()) finished_ = true;
      } else if (index_ == 0 || !OpenFrom(index_ - 1, -1)) {
        // At the first file, or when no earlier one opens, the current song starts over.
        std::lock_guard<std::mutex> lock(control_);
        if (!LoadedLocked()) break;
        RestartLocked();
        // The passes are told again from the first.
        pass_said_ = 0;
        Say(PlayEvent::Kind::Start);
      }
      break;
    }
    case PlayKey::VolumeUp:
    case PlayKey::VolumeDown: {
      stage_.SetVolume(stage_.VolumeDb() + (key == PlayKey::VolumeUp ? 1 : -1));
      std::lock_guard<std::mutex> lock(control_);
      Say(PlayEvent::Kind::Volume);
      break;
    }
    case PlayKey::Forever: SetForever(!forever_); break;
    // The tempo is unsigned, so a plain subtraction could wrap. The 0 is raised to the lowest
    // tempo by SetTempo.
    case PlayKey::Slower: SetTempo(tempo_ > kTempoStep ? tempo_ - kTempoStep : 0); break;
    case PlayKey::Faster: SetTempo(tempo_ + kTempoStep); break;
    case PlayKey::Mute: {
      if (channel < 1 || channel > 9) break;
      const uint16_t alone = MutedForSolo(static_cast<uint16_t>(1u << (channel - 1)));
      // Channel 3 is bit 2 of the mask. Solo on the channel that already sounds alone brings them
      // all back; without solo the digit flips just its own bit, the shift being done before the
      // ^.
      if (solo) SetMuted(muted_ == alone ? 0 : alone);
      else SetMuted(static_cast<uint16_t>(muted_ ^ 1u << (channel - 1)));
      break;
    }
    case PlayKey::UnmuteAll: SetMuted(0); break;
    case PlayKey::Solo: solo_next_ = !solo; break;
    case PlayKey::Quit: return false;
    case PlayKey::Help:
    case PlayKey::None: break;
  }
  return true;
}

// Takes a snapshot for display, mostly from the published atomics. It also moves the clipping mark
// on, so it is not free of side effects.
PlayStatus PlaySession::Status() {
  PlayStatus st;
  st.index = index_ + 1;
  st.count = paths_.size();
  st.name = song_.path;
  st.title = index_ < titles_.size() ? titles_[index_] : "";
  st.position = position_.load();
  st.total = TotalLocked();
  st.volume_db = stage_.VolumeDb();
  st.paused = paused_.load();
  st.forever = forever_;
  st.muted = muted_;
  st.solo_next = solo_next_;
  const uint64_t clipped = stage_.Clipped();
  if (clipped > clipped_seen_) {
    clipped_seen_ = clipped;
    // The time shown is measured in song position and not by the clock, so the mark stays up while
    // the song is paused.
    clip_shown_until_ = st.position + Samples(kClipShownSeconds);
  }
  st.clipping = st.position < clip_shown_until_;
  st.seeking = seeking_.load();
  st.seek_target = seek_target_.load();
  if (song_.vgm) {  // the plan is the foreground's own: read without the lock
    st.vgm = true;
    st.loops = song_.vgm->loops;
    st.pass = VgmPassAt(*song_.vgm, st.position);
    // Left at its default for ever or without a loop, when there is no number of passes to show.
    if (!forever_ && st.loops) st.passes = vgm_plan_.passes;
    return st;
  }
  const SongScan& s = song_.scan;
  const uint64_t tick = ticks_.load();
  st.loops = s.loops;
  if (s.loops && tick >= s.loop_start_tick)
    st.pass = (tick - s.loop_start_tick) / (s.loop_end_tick - s.loop_start_tick) + 1;
  // The same count as in SayPassesLocked: a loop from tick 100 to 300 with the fade at 500 gives 2
  // passes.
  if (!forever_ && s.loops)
    st.passes = (plan_.fade_tick - s.loop_start_tick) / (s.loop_end_tick - s.loop_start_tick);
  // A fade_tick of 0 means that the plan has no fade.
  st.fading = !forever_ && plan_.fade_tick && tick >= plan_.fade_tick;
  uint8_t block[kStatusBlockSize] = {};
  // Without a module the block stays all zero, so order, pattern and row read 0.
  if (ModulePlayer* module = ModuleLocked()) module->Status(block);
  st.order = block[36];
  st.pattern = block[37];
  st.row = block[38];
  st.tempo = song_.vgm ? platform::kNormalTempo : tempo_;  // a VGM file keeps its own time
  return st;
}

std::vector<std::string> PlaySession::TakeMessages() {
  std::vector<std::string> m;
  // The swap leaves the member empty, so each message is handed out once.
  m.swap(messages_);
  return m;
}

std::vector<PlayEvent> PlaySession::TakeEvents() {
  std::vector<PlayEvent> e;
  e.swap(events_);
  return e;
}

