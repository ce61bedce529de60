// hsctool play on the session bus (sd-bus, no main loop of its own: its
// descriptor joins the play loop's poll). The media keys' interface, MPRIS:
// org.mpris.MediaPlayer2.hsctool (".instance<pid>" when another play holds
// that name) at /org/mpris/MediaPlayer2, with its methods (PlayPause, Play,
// Pause, Stop, Next, Previous, Seek, SetPosition, OpenUri with a file URI,
// Quit), its properties (PlaybackStatus, Metadata, Position, Volume,
// LoopStatus: Track is the loop for ever, Playlist the list repeated;
// Shuffle, and the Can* ones), PropertiesChanged and Seeked; beside them
// org.hsctool.Player, with Muted (the units muted by name, as --mute takes
// them; writable, told by PropertiesChanged). And, over the
// same connection, a desktop notification for each new song
// (org.freedesktop.Notifications, each replacing the one before).
//
// Without a session bus Open gives null and says nothing; a bus without a
// notification daemon loses only the notifications.
#pragma once
#include <poll.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tools/play_session.h"

class BusService {
 public:
  struct Options {
    bool mpris = true;
    bool notify = false;
    bool shuffle = false;  // the list was shuffled
  };
  static std::unique_ptr<BusService> Open(PlaySession& session, const Options& options);
  ~BusService();

  // What to poll for, and when at the latest to come back (ms; -1: no limit).
  pollfd Poll() const;
  int TimeoutMs() const;
  // Handles what came in; then tells what changed since the last call.
  void Process();
  // An event of the session: a new song (Metadata, a notification), a seek
  // (Seeked), a tempo (Metadata, Seeked), a mute (Muted).
  void Tell(const PlayEvent& event);
  // Quit was called.
  bool QuitAsked() const { return quit_; }
  const std::string& Name() const { return name_; }

 private:
  struct Bus;
  BusService(PlaySession& session, const Options& options);
  void Refresh();
  void Notify(const PlayEvent& event);
  std::string PlaybackStatus() const;
  std::string LoopStatus() const;

  PlaySession& session_;
  Options options_;
  std::unique_ptr<Bus> bus_;
  std::string name_;
  bool quit_ = false, stopped_ = false;
  // What was last told, to tell changes.
  std::string status_told_, loop_told_;
  double volume_told_ = 0;
  bool shuffle_told_ = false;
  uint64_t track_ = 0;  // songs started, for the track id
  uint32_t notification_ = 0;

  friend struct BusCallbacks;
};
