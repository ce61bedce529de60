// The GStreamer plugin "hsc" (libgsthsc.so): the type finders of
// audio/x-hsc and the decoder hscdec, so that playbin, decodebin and the
// players on them play HSC modules.
#include <gst/gst.h>

#include "gstreamer/hsc_dec.h"
#include "gstreamer/type_find.h"

static gboolean PluginInit(GstPlugin* plugin) { return RegisterTypeFinders(plugin) && RegisterHscDec(plugin); }

// The plugin's source module, which GST_PLUGIN_DEFINE takes from PACKAGE.
#define PACKAGE "hscplay"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, hsc,
                  "HSC modules (FM music for the Yamaha OPL2) found and played through libhsc", PluginInit, HSC_VERSION,
                  "MIT/X11", "hscplay", "the hscplay source tree")
