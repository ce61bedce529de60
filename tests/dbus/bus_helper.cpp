// What the session-bus tests need besides busctl and gdbus:
//
//   bus_helper notifier           a notification daemon of the least kind:
//                                 prints each Notify call as one line
//                                 "notify APP ID SUMMARY|BODY" and answers
//                                 with a new id, until killed
//   bus_helper latency NAME N     N rounds of PlayPause to the MPRIS player
//                                 NAME, each timed from the call to the
//                                 PropertiesChanged that tells the new
//                                 PlaybackStatus; prints the median, the
//                                 90th percentile and the longest in ms
#include <systemd/sd-bus.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The counter is raised before use, so the first new id is 1; 0 in a Notify call means that
// nothing is replaced.
uint32_t next_id = 0;

// Reads just the first five arguments, "susss", of the longer signature in the table; actions,
// hints and timeout stay unread. The strings point into the message, so they are printed while it
// is still held.
int Notify(sd_bus_message* m, void*, sd_bus_error*) {
  const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  uint32_t replaces = 0;
  if (sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body) < 0) return -EINVAL;
  // A first call with replaces 0 gets 1, an update with replaces 1 gets 1 again and leaves the
  // counter alone, and the next new one gets 2.
  const uint32_t id = replaces ? replaces : ++next_id;
  std::printf("notify %s %u %s|%s\n", app, id, summary, body);
  // Into a pipe or file stdout is block buffered, and the process ends by being killed, so an
  // unflushed line would be lost.
  std::fflush(stdout);
  return sd_bus_reply_method_return(m, "u", id);
}

int Capabilities(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "as", 1, "body"); }

int Information(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "ssss", "bus_helper", "hscplay tests", "1", "1.2");
}

const sd_bus_vtable kNotifications[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", Notify, 0),
    SD_BUS_METHOD("GetCapabilities", "", "as", Capabilities, 0),
    SD_BUS_METHOD("GetServerInformation", "", "ssss", Information, 0),
    SD_BUS_VTABLE_END};

int Serve() {
  sd_bus* bus = nullptr;
  // The object goes on the bus before the name is requested, so whoever sees the name can already
  // call it. With flags 0 the request fails if another daemon owns the name.
  if (sd_bus_open_user(&bus) < 0 ||
      sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                               kNotifications, nullptr) < 0 ||
      sd_bus_request_name(bus, "org.freedesktop.Notifications", 0) < 0) {
    std::fprintf(stderr, "bus_helper: no session bus to serve on\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  while (true) {
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 1;
    // A positive result means that work was done and more may be queued, so it sleeps only once
    // processing returns 0.
    if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
  }
}

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Set by the handler and polled by Latency. The handler runs inside sd_bus_process on the same
// thread, so a plain bool is enough.
bool changed = false;
int PropertiesChanged(sd_bus_message* m, void*, sd_bus_error*) {
  const char* interface = nullptr;
  if (sd_bus_message_read(m, "s", &interface) < 0) return 0;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* name = nullptr;
    if (sd_bus_message_read(m, "s", &name) >= 0 && std::strcmp(name, "PlaybackStatus") == 0) changed = true;
    // The value has to be skipped even when the name matched: a container with unread content
    // cannot be left, and the walk would stop there.
    sd_bus_message_skip(m, "v");
    sd_bus_message_exit_container(m);
  }
  return 0;
}

int Latency(const char* name, int rounds) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return 1;
  const std::string match = std::string("type='signal',sender='") + name +
                            "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'";
  if (sd_bus_add_match(bus, nullptr, match.c_str(), PropertiesChanged, nullptr) < 0) return 1;
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    // Cleared before the call, not after it: a signal that arrives ahead of the reply is queued by
    // sd-bus and handed over in the loop below.
    changed = false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const double start = NowMs();
    if (sd_bus_call_method(bus, name, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player", "PlayPause",
                           &error, nullptr, "") < 0) {
      std::fprintf(stderr, "bus_helper: PlayPause: %s\n", error.message ? error.message : "failed");
      return 1;
    }
    while (!changed) {
      const int r = sd_bus_process(bus, nullptr);
      if (r < 0) return 1;
      if (r == 0 && sd_bus_wait(bus, 2000000) <= 0) {
        std::fprintf(stderr, "bus_helper: no PropertiesChanged within 2 s\n");
        return 1;
      }
    }
    ms.push_back(NowMs() - start);
  }
  std::sort(ms.begin(), ms.end());
  // Both ranks are plain indexes into the sorted times: 20 rounds give ms[10] and ms[18], 10
  // rounds give ms[5] and ms[9], the latter also the longest.
  std::printf("%d round trips: median %.2f ms, 90%% %.2f ms, longest %.2f ms\n", rounds, ms[ms.size() / 2],
              ms[ms.size() * 9 / 10], ms.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "notifier") == 0) return Serve();
  if (argc == 4 && std::strcmp(argv[1], "latency") == 0) return Latency(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: bus_helper notifier | bus_helper latency NAME ROUNDS\n");
  return 2;
}
