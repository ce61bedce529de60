// The listening session of `hsctool play`: a list of modules played in turn
// on the virtual PC, each its intro, N passes of its loop and the engine's
// fade (as render plays it, song/song_player.h), through the output stage.
// A VGM file in the list plays as render plays it (tools/vgm/vgm_player.h):
// its intro, N passes of its loop, the key-offs and the tail; it has no
// order list and no timer, so , . [ and ] leave it as it is.
// Either is a seekable song (song/seekable_song.h). The session is the
// sample source the audio output pulls; the foreground acts on it by keys.
// Pulls and the foreground's actions take turns on one lock, which a pull
// only tries: while the foreground seeks, the output gets silence and the
// machine stands still, as it does while paused (no tick, no sample). A
// seek (a key, or --start) replays the song to the exact sample in steps of
// at most 84 s of the song, one a call of Update, so that the foreground
// shows how far it has got and reads keys between them.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/output_stage.h"
#include "platform/sample_source.h"
#include "song/module_player.h"
#include "song/seekable_song.h"
#include "song/song_player.h"
#include "song/song_scan.h"
#include "tools/vgm/vgm_player.h"

struct PlaySettings {
  uint64_t loops = 2;
  bool forever = false;
  double fade = 3;        // longest release tail, seconds
  double start = 0;       // where each song starts, seconds
  double end = 0;         // where each song stops, seconds (0: at its end)
  bool repeat_list = false;  // after the last file the first again
  unsigned tempo = platform::kNormalTempo;  // the timer's rate, percent
  uint16_t muted = 0;     // the units left out (song/units.h)
  platform::OutputSettings output;
  WriteTap* tap = nullptr;  // sees every song's writes (a device plays them)
};

// What the keys do.
enum class PlayKey {
  None, Pause, Back5, Forward5, Back60, Forward60, PreviousPosition, NextPosition,
  PreviousFile, NextFile, VolumeUp, VolumeDown, Forever, Slower, Faster, Help, Quit,
  Mute, UnmuteAll, Solo,  // 1-9 (the channel: KeyChannel), 0, s
};
// What [ and ] change the tempo by, in percent.
constexpr unsigned kTempoStep = 5;
// A PC key as the keyboard buffer gives it: a character, or (extended) the
// scan code after 0.
PlayKey KeyFor(int key, bool extended);
// The channel 1-9 a digit key names, else 0.
int KeyChannel(int key);

struct PlayStatus {
  size_t index = 0, count = 0;  // file index + 1 of count
  std::string name;             // the file's name, as given
  std::string title;            // the list's title for it (empty: none)
  uint64_t position = 0;        // samples played of this song
  uint64_t total = 0;           // intro + loops + fade + release tail; UINT64_MAX: for ever
  bool loops = false;           // the song has a loop
  uint64_t pass = 0;            // 0: intro, else the loop pass playing
  uint64_t passes = 0;          // passes planned (0: for ever)
  bool fading = false;
  uint8_t order = 0, pattern = 0, row = 0;
  double volume_db = 0;
  unsigned tempo = platform::kNormalTempo;
  uint16_t muted = 0;           // the units left out
  bool solo_next = false;       // s was pressed: the next digit solos
  bool paused = false, clipping = false, forever = false;
  bool vgm = false;             // a VGM file: no fade, order position, pattern or row
  bool seeking = false;         // a seek is on its way to seek_target
  uint64_t seek_target = 0;
};

// What happened, for those who follow the session (a status stream, the
// media keys' service): each with the file it happened to and the exact
// sample of the song where it did.
struct PlayEvent {
  enum class Kind { Start, Position, Pause, Resume, Seek, Loop, Volume, Tempo, Mute, End, Error };
  Kind kind = Kind::Start;
  size_t index = 0;     // file index + 1
  std::string file;     // the path, as given
  std::string title;    // the list's title for it (empty: none)
  uint64_t sample = 0;  // samples of the song at the chip's rate
  uint64_t from = 0;    // Seek: where it was
  uint64_t pass = 0;    // Loop: the pass that begins
  uint64_t total = 0;   // the song's length as planned (UINT64_MAX: for ever)
  double volume_db = 0;
  unsigned tempo = platform::kNormalTempo;
  uint16_t muted = 0;   // Mute: the units muted
  std::string reason;   // End: "ended", "skipped" or "quit"; Error: what went wrong
};

class PlaySession : public platform::SampleSource {
 public:
  PlaySession(std::vector<std::string> paths, const PlaySettings& settings);
  ~PlaySession() override;

  // The output's side.
  void Pull(int16_t* out, size_t n) override;

  // The foreground's side. Begin opens the first file that can be read;
  // Update moves on when a song has ended. Both are false when the list is
  // done (or nothing could be played).
  bool Begin();
  bool Update();
  // Acts on a key (Mute: with the channel 1-9 it names); false for Quit. A
  // digit toggles its channel's mute, or after Solo plays that channel
  // alone (all heard again if it was so already); 0 unmutes all.
  bool Act(PlayKey key, int channel = 0);

  bool Seeking() const { return seeking_.load(); }
  // The whole seek, at once.
  void SeekTo(uint64_t sample);
  // The seek's first step (from where a seek on its way goes).
  void SeekBy(double seconds);
  void SetPaused(bool paused);
  void SetVolumeDb(double db);
  // A list's titles for the files, by index.
  void SetTitles(std::vector<std::string> titles);
  // Plays `path` now, and then the rest of the list; false, and a message,
  // when it cannot be read.
  bool PlayNow(const std::string& path);
  // Plays the files after this one in a random order.
  void ShuffleRest(uint32_t seed);
  void SetRepeatList(bool repeat) { settings_.repeat_list = repeat; }
  bool RepeatList() const { return settings_.repeat_list; }
  bool Forever() const { return forever_; }
  void SetForever(bool forever);
  // The whole song at another tempo, from the same point of the music.
  void SetTempo(unsigned percent);
  // The units left out of what is heard from the next sample on, this song
  // and the next ones; each is computed all the same, so it comes back
  // seamlessly.
  void SetMuted(uint16_t muted);
  uint16_t Muted() const { return muted_; }
  bool Paused() const { return paused_.load(); }
  PlayStatus Status();
  size_t Played() const { return played_; }  // files that could be opened
  // Lines to show: files skipped, and the like.
  std::vector<std::string> TakeMessages();
  // What happened since the last call, in order.
  std::vector<PlayEvent> TakeEvents();
  // An event of this kind about the song and sample playing now.
  PlayEvent Now(PlayEvent::Kind kind);
  // The song playing (foreground only).
  const SongScan& Scan() const { return song_.scan; }
  const VgmSong* Vgm() const { return song_.vgm.get(); }  // a VGM file's song, else null
  size_t ModuleBytes() const { return song_.module ? song_.module->size() : 0; }

 private:
  bool OpenFrom(size_t index, int step);  // the first readable file from index on, by step
  bool OpenNext();                        // the next readable one (from the first again with repeat_list)
  bool OpenLocked(size_t index);
  bool SkipLocked(size_t index, const std::string& why);  // false
  uint64_t TotalLocked() const;
  void NewSongLocked();
  void RestartLocked();
  // Seeks to `sample`: its first step.
  void SeekLocked(uint64_t sample);
  void SeekStepLocked();
  void StartAtLocked(uint64_t start);
  void PlayLocked(int16_t* out, size_t n);
  void PublishLocked();
  SongPlan PlanFor(bool forever, uint64_t from_tick) const;
  SongPlan Fading(uint64_t fade_tick) const;
  SongPlan Capped(SongPlan plan) const;
  VgmPlan CappedVgm(VgmPlan plan) const;
  PlayEvent EventLocked(PlayEvent::Kind kind, PlayEvent event = {}) const;
  void Say(PlayEvent::Kind kind, PlayEvent event = {});
  void SayPassesLocked();
  void ReplanLocked(const SongPlan& plan);
  uint64_t PatternStartAfter(uint64_t tick, int direction) const;
  void MeasureTailLocked();
  void ClearClipLocked();
  // The song playing, a module's or a VGM file's, and its player.
  bool LoadedLocked() const { return song_player_ != nullptr; }
  uint64_t PositionLocked() const { return song_player_->Position(); }
  bool EndedLocked() const { return song_player_->Ended(); }
  ModulePlayer* ModuleLocked();
  VgmPlayer* VgmLocked();
  uint64_t MusicEndLocked();
  bool OpenVgmLocked(size_t index, struct SongInput& input);
  void SetVgmForever(bool forever);

  struct Song {
    std::string path;
    std::shared_ptr<const std::vector<uint8_t>> module;
    SongScan scan;
    std::unique_ptr<VgmSong> vgm;  // a VGM file's song (then bytes and scan are empty)
  };

  std::vector<std::string> paths_, titles_;
  PlaySettings settings_;
  platform::OutputStage stage_;
  std::mutex control_;
  std::atomic<bool> paused_{false}, ended_{false}, seeking_{false};
  std::atomic<uint64_t> position_{0}, ticks_{0}, seek_target_{0};
  uint64_t seek_from_ = 0;
  bool start_seek_ = false;  // the seek on its way is the song's --start
  size_t index_ = 0;
  size_t played_ = 0;
  bool forever_;
  unsigned tempo_;
  uint16_t muted_;
  bool solo_next_ = false;
  Song song_;
  SongPlan plan_;
  VgmPlan vgm_plan_;
  std::unique_ptr<SeekableSong> song_player_;
  std::vector<std::string> messages_;
  std::vector<PlayEvent> events_;
  uint64_t pass_said_ = 0;  // the last loop pass told
  bool finished_ = false;  // n was pressed on the last file that can be read
  static constexpr uint64_t kUnknown = UINT64_MAX;
  uint64_t tail_ = kUnknown;  // the release tail's samples, once the music's end is reached
  uint64_t clipped_seen_ = 0;
  uint64_t clip_shown_until_ = 0;
};
