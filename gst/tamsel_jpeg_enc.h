// tamseljpegenc: a GstVideoEncoder that encodes each raw video frame into a
// baseline JPEG with the tamsel library, reading the frame's planes in place.
//
// Properties (read and written under the object lock; a change applies from
// the next frame): quality, dct, optimize, restart-rows, threads,
// subsampling, snapshot. A failed encode posts an element error carrying
// the library's message and stops the stream.
#ifndef TAMSEL_GST_TAMSEL_JPEG_ENC_H_
#define TAMSEL_GST_TAMSEL_JPEG_ENC_H_

#include <gst/gst.h>
#include <gst/video/gstvideoencoder.h>

G_BEGIN_DECLS

#define TAMSEL_TYPE_JPEG_ENC (tamsel_jpeg_enc_get_type())
G_DECLARE_FINAL_TYPE(TamselJpegEnc, tamsel_jpeg_enc, TAMSEL, JPEG_ENC, GstVideoEncoder)

// Registers the element as "tamseljpegenc" with `plugin`.
gboolean tamsel_jpeg_enc_register(GstPlugin* plugin);

G_END_DECLS

#endif  // TAMSEL_GST_TAMSEL_JPEG_ENC_H_
