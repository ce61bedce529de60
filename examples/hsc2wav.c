/* hsc2wav MODULE OUT.wav [RATE]: a module to a 16-bit stereo WAV through
 * libhsc, its loop played once more and faded as hsctool render does.
 *   cc hsc2wav.c -o hsc2wav $(pkg-config --cflags --libs hsc) */
#include <hsc/hsc.h>
#include <stdio.h>
#include <stdlib.h>

static void put(FILE* f, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) fputc((int)(v >> (8 * i)) & 0xFF, f);
}

int main(int argc, char** argv) {
  char message[256];
  if (argc < 3) return fprintf(stderr, "usage: hsc2wav MODULE OUT.wav [RATE]\n"), 2;
  hsc_song* song = hsc_open_file(argv[1], NULL, message, sizeof message);
  if (!song) return fprintf(stderr, "hsc2wav: %s\n", message), 1;
  if (hsc_set_repeats(song, 1) || hsc_set_channels(song, 2) || hsc_set_rate(song, argc > 3 ? atoi(argv[3]) : 44100))
    return fprintf(stderr, "hsc2wav: %s\n", hsc_error_message(song)), 1;
  const uint32_t rate = (uint32_t)hsc_rate(song), bytes = (uint32_t)hsc_duration(song) * 4;
  FILE* out = fopen(argv[2], "wb");
  if (!out) return perror(argv[2]), 1;
  fputs("RIFF", out), put(out, 36 + bytes, 4), fputs("WAVEfmt ", out), put(out, 16, 4), put(out, 1, 2);
  put(out, 2, 2), put(out, rate, 4), put(out, rate * 4, 4), put(out, 4, 2), put(out, 16, 2);
  fputs("data", out), put(out, bytes, 4);
  int16_t frames[2 * 4096];
  for (size_t n; (n = hsc_read_s16(song, frames, 4096)) > 0;)
    for (size_t i = 0; i < 2 * n; ++i) put(out, (uint16_t)frames[i], 2);
  hsc_close(song);
  return fclose(out) ? perror(argv[2]), 1 : 0;
}
