// The type finders of audio/x-hsc (HSC modules): one by the module's shape,
// one by the name *.hsc (gstreamer/type_find.cpp says when each claims a
// file).
#pragma once
#include <gst/gst.h>

// The caps a module is found as, and the element that takes them.
inline constexpr const char* kModuleCaps = "audio/x-hsc";

gboolean RegisterTypeFinders(GstPlugin* plugin);
