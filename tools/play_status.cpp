/*
 * Turns a session event into one line of JSON and writes it to a file descriptor for a program
 * that follows playback. Write stamps the event with the wall clock, has StatusJson build the
 * object and sends it with a newline after it, so a reader can split the stream by lines. The
 * small helpers give numbers, totals and unit lists their JSON form. The first write that fails
 * ends the stream: later events are dropped without an error.
 */
#include "tools/play_status.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "opl2/opl2.h"
#include "song/units.h"
#include "tools/printable.h"
#include "tools/unit_list.h"

namespace {

const char* Name(PlayEvent::Kind kind) {
  switch (kind) {
    case PlayEvent::Kind::Start: return "start";
    case PlayEvent::Kind::Position: return "position";
    case PlayEvent::Kind::Pause: return "pause";
    case PlayEvent::Kind::Resume: return "resume";
    case PlayEvent::Kind::Seek: return "seek";
    case PlayEvent::Kind::Loop: return "loop";
    case PlayEvent::Kind::Volume: return "volume";
    case PlayEvent::Kind::Tempo: return "tempo";
    case PlayEvent::Kind::Mute: return "mute";
    case PlayEvent::Kind::End: return "end";
    case PlayEvent::Kind::Error: return "error";
  }
  return "";
}

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// UINT64_MAX stands for a song that plays for ever; it becomes a bare null, so a reader never
// takes it for a length.
std::string Total(uint64_t total) { return total == UINT64_MAX ? "null" : std::to_string(total); }

// The units muted as they are told (song/units.h): channels 1 to 9 as
// numbers, then the drums by name.
std::string MutedList(uint16_t muted) {
  std::string list;
  for (const std::string& name : UnitNames(PlainMuted(muted))) {
    if (!list.empty()) list += ",";
    // Names go between the quotes unescaped, so they must hold no quote or backslash. With no
    // names the list is [].
    list += name[0] >= '1' && name[0] <= '9' ? name : "\"" + name + "\"";
  }
  return "[" + list + "]";
}

}  // namespace

std::string StatusJson(const PlayEvent& e, const std::string& title, double unix_time) {
  std::string j = "{\"event\":\"" + std::string(Name(e.kind)) + "\",\"file\":" + JsonString(e.file) +
                  ",\"index\":" + std::to_string(e.index) + ",\"sample\":" + std::to_string(e.sample) +
                  ",\"seconds\":" + Fixed(static_cast<double>(e.sample) / opl2::kNativeRate, 3) +
                  ",\"time\":" + Fixed(unix_time, 3);
  switch (e.kind) {
    case PlayEvent::Kind::Start:
      j += ",\"total\":" + Total(e.total) + ",\"tempo\":" + std::to_string(e.tempo);
      if (!title.empty()) j += ",\"title\":" + JsonString(title);
      // Left out when nothing is muted, while a Mute event writes its list even then, which is how
      // a reader learns that all units are back.
      if (e.muted) j += ",\"muted\":" + MutedList(e.muted);
      break;
    case PlayEvent::Kind::Seek: j += ",\"from\":" + std::to_string(e.from); break;
    case PlayEvent::Kind::Loop: j += ",\"pass\":" + std::to_string(e.pass); break;
    case PlayEvent::Kind::Volume: j += ",\"volume_db\":" + Fixed(e.volume_db, 1); break;
    case PlayEvent::Kind::Tempo: j += ",\"tempo\":" + std::to_string(e.tempo) + ",\"total\":" + Total(e.total); break;
    case PlayEvent::Kind::Mute: j += ",\"muted\":" + MutedList(e.muted); break;
    case PlayEvent::Kind::End: j += ",\"reason\":" + JsonString(e.reason); break;
    case PlayEvent::Kind::Error: j += ",\"message\":" + JsonString(e.reason); break;
    // Position, Pause and Resume need no more than the common fields.
    default: break;
  }
  return j + "}";
}

// SIGPIPE is held back while writing, so that a reader that has gone ends
// the write with EPIPE; the signal that is then pending is taken here.
void StatusStream::Write(const PlayEvent& event, const std::string& title) {
  if (fd_ < 0) return;
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string line = StatusJson(event, title, now) + "\n";
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  size_t done = 0;
  bool broken = false;
  // A write may take only part of the line, so the rest is sent from `done` on; an interrupted
  // call is repeated from the same place.
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (broken && errno == EPIPE) {
    const timespec none{0, 0};
    // The zero timeout makes this return at once if no signal is pending. It has to come before
    // the old mask is restored, or the pending SIGPIPE would be delivered then.
    sigtimedwait(&pipe_signal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // The descriptor is forgotten here, not closed.
  if (broken) fd_ = -1;
}
