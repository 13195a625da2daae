// Where an encoder's log lines go: the element's debug category, through the
// library's per-object log sink.
#ifndef TAMSEL_GST_LOG_ROUTE_H_
#define TAMSEL_GST_LOG_ROUTE_H_

#include <gst/gst.h>

#include <type_traits>

namespace tamsel_gst {

// Logs one of the library's lines for `element` (a GstElement*): priority
// 6 as an error, anything else as info.
void logLibraryLine(void* element, int priority, const char* line);

// Whether Encoder takes a log sink of its own. A library without one writes
// its lines through the platform's log call, which the element leaves alone:
// other users in the same process may receive them there.
template <typename Encoder, typename = void>
struct TakesLogSink : std::false_type {};
template <typename Encoder>
struct TakesLogSink<Encoder, std::void_t<decltype(std::declval<Encoder&>().setLogSink(
                                 &logLibraryLine, static_cast<void*>(nullptr)))>> : std::true_type {
};

// Sends `encoder`'s lines to `element`'s debug category where the library allows it.
template <typename Encoder>
void routeLogLines([[maybe_unused]] Encoder& encoder, [[maybe_unused]] GstElement* element) {
  if constexpr (TakesLogSink<Encoder>::value) encoder.setLogSink(&logLibraryLine, element);
}

}  // namespace tamsel_gst

#endif  // TAMSEL_GST_LOG_ROUTE_H_
