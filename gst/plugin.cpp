// The plugin "tamsel": its one element, tamseljpegenc.
#include <gst/gst.h>

#include "tamsel_jpeg_enc.h"

namespace {

gboolean initPlugin(GstPlugin* plugin) { return tamsel_jpeg_enc_register(plugin); }

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tamsel,
                  "Raw video frames to baseline JPEG through the tamsel library", initPlugin,
                  TAMSEL_VERSION, "unknown", "tamsel", "tamsel")
