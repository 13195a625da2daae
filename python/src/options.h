// The encode options as keyword arguments.
#ifndef TAMSEL_PYTHON_OPTIONS_H_
#define TAMSEL_PYTHON_OPTIONS_H_

#include <optional>

#include "request.h"

namespace tamsel_python {

// Fills request.options from `quality` and the keywords accurate_dct,
// optimize, restart_rows, icc_profile, exif, threads, subsampling; returns the `range`
// keyword ("full" or "limited"), if given. icc_profile and exif are
// bytes-like and kept in request.held. Raises TypeError for an unknown
// keyword or a value of the wrong type, ValueError for one out of range.
std::optional<brennic::tamsel::SampleRange> readOptions(Request& request, int quality,
                                                        const py::dict& keywords);

// Every keyword readOptions() takes, for docstrings.
extern const char* const kOptionsDoc;

}  // namespace tamsel_python

#endif  // TAMSEL_PYTHON_OPTIONS_H_
