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

// Frames over 2-D uint8 arrays of any strides; chroma of ceil(h/2) x ceil(w/2)
// samples, interleaved chroma as (h2, w2, 2) or (h2, 2*w2). The buffers are
// kept in request.held. Raise ValueError naming the argument at fault.
void describeGrey(Request& request, py::handle plane);
void describeYuv420(Request& request, py::handle y, py::handle u, py::handle v);
void describeInterleaved(Request& request, py::handle y, py::handle chroma, const char* chromaName,
                         bool crFirst);

}  // namespace tamsel_python

#endif  // TAMSEL_PYTHON_ARRAYS_H_
