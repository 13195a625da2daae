// Sample arrays (numpy or anything with the buffer protocol) described as
// the library's planes, in place.
#ifndef TAMSEL_PYTHON_ARRAYS_H_
#define TAMSEL_PYTHON_ARRAYS_H_

#include <cstdint>
#include <string>

#include "request.h"

namespace tamsel_python {

// A plane of `rows` rows of `samples` samples, `rowStride` bytes from row to
// row and `sampleStride` from sample to sample, starting at `first`. Raises
// ValueError naming `name` when the library cannot read it that way: rows
// at one address, samples that run backwards or repeat, rows that overlap.
brennic::tamsel::Plane describePlane(const uint8_t* first, ssize_t rows, ssize_t samples,
                                     ssize_t rowStride, ssize_t sampleStride,
                                     const std::string& name);

// A dimension for Frame: sizes beyond int are left for the library to refuse.
int dimensionOf(ssize_t size);

// Frames over uint8 arrays of any strides, each plane of the size
// planeSize() gives for the format; interleaved chroma as (h, w, 2) or
// (h, 2*w) arrays of pairs. The buffers are kept in request.held. Raise
// ValueError naming the argument at fault.
void describeGrey(Request& request, py::handle plane);
void describePlanar(Request& request, brennic::tamsel::FrameFormat format, py::handle y,
                    py::handle u, py::handle v);
void describeInterleaved(Request& request, brennic::tamsel::FrameFormat format, py::handle y,
                         py::handle chroma, const char* chromaName, bool crFirst);

// Where Y0, U and V lie in each four bytes of packed 4:2:2.
struct PackedOrder {
  int y, cb, cr;
};

// Packed 4:2:2 rows as an (h, w, 2) or (h, 2*w) array of whole pixel pairs;
// `width` (None: all w pixels) may leave out the last pixel of every row,
// for an odd width.
void describePacked422(Request& request, const PackedOrder& order, py::handle image,
                       py::handle width);

// The colorspace of an image when the call names none.
extern const char* const kDefaultColorspace;

// An (h, w, 3) or (h, w, 4) array of pixels in `colorspace` ("RGB", "BGRA",
// ...; the A/X channel is never read), or a grey (h, w) or (h, w, 1) one
// ("GRAY", or the default "RGB"). Raises TypeError for a colorspace that is
// no str.
void describeImage(Request& request, py::handle image, py::handle colorspace);

}  // namespace tamsel_python

#endif  // TAMSEL_PYTHON_ARRAYS_H_
