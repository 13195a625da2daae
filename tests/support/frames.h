// The tests' names for the shared support: frame builders, guarded memory
// and the rest of namespace tamsel_support, used unqualified in tamsel_test.
#ifndef TAMSEL_TESTS_FRAMES_H_
#define TAMSEL_TESTS_FRAMES_H_

#include "frame_builders.h"

namespace tamsel_test {
using namespace tamsel_support;
}  // namespace tamsel_test

#endif  // TAMSEL_TESTS_FRAMES_H_
