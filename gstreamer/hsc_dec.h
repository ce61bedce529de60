// hscdec: the decoder element. An HSC module in (audio/x-hsc), the song as
// libhsc plays it out as raw audio, with duration, exact seeks and the
// properties repeats, fade, volume, raw and mute.
#pragma once
#include <gst/gst.h>

G_BEGIN_DECLS
#define GST_TYPE_HSC_DEC (gst_hsc_dec_get_type())
G_DECLARE_FINAL_TYPE(GstHscDec, gst_hsc_dec, GST, HSC_DEC, GstElement)
G_END_DECLS

gboolean RegisterHscDec(GstPlugin* plugin);
