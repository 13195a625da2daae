// Encodes one frame as strips on the object's own workers, and joins them.
#ifndef TAMSEL_SRC_STRIP_ENCODER_H_
#define TAMSEL_SRC_STRIP_ENCODER_H_

#include <exception>
#include <memory>
#include <vector>

#include "compress_session.h"
#include "compression_plan.h"
#include "huffman_tables.h"
#include "strip_join.h"
#include "strip_layout.h"
#include "worker_pool.h"

namespace brennic {
namespace tamsel {
namespace detail {

// Why an encode in strips failed: the first failed strip's cause.
struct StripFailure {
  enum class Kind {
    kLibjpegError,  // `message` is libjpeg's
    kRefusedBatch,  // libjpeg took other than the rows offered
    kException,     // `exception` ended the strip; `message` is libjpeg's if it raised one, else ""
  };
  Kind kind = Kind::kLibjpegError;
  const char* message = "";  // valid until the next encode
  std::exception_ptr exception;
};

class StripEncoder {
 public:
  StripEncoder();
  ~StripEncoder();
  StripEncoder(const StripEncoder&) = delete;
  StripEncoder& operator=(const StripEncoder&) = delete;

  // Encodes `plan` in the strips of `layout` (seats > 1) and writes the
  // frame's stream into `output`, replacing what it held. Nothing is logged.
  // False, with `failure` describing the first strip that failed, when any
  // strip fails; `output` is then untouched. Throws std::bad_alloc when the
  // joined stream or the per-strip state cannot be allocated.
  bool encode(const CompressionPlan& plan, const StripLayout& layout, ByteBuffer& output,
              StripFailure& failure);

 private:
  struct Strip {
    ByteBuffer bytes;  // the strip's own stream, kept for the next frame
    StripPiece piece;
    size_t offset = 0;  // where its piece goes in the frame's stream
    bool failed = false;
    StripFailure::Kind kind = StripFailure::Kind::kLibjpegError;
    char message[JMSG_LENGTH_MAX] = {};
    std::exception_ptr exception;
  };
  // What a seat keeps from strip to strip and frame to frame: a compress
  // object, made once and reused for every image it encodes, the buffer its
  // destination writes (its stream moves to the strip when done), the
  // feeder's batch rows and its share of the symbol counts.
  struct Seat {
    CompressSession session;
    ByteBuffer bytes;
    ByteBuffer scratch;
    SymbolCounts counts;
    // Whether the object holds a frame's optimised tables: libjpeg's defaults
    // leave tables already allocated as they are, so only a new object gives
    // the standard ones back.
    bool optimisedTables = false;
    Seat();
  };
  struct Call;

  // With optimised tables: counts every strip's symbols on the seats, then
  // builds the frame's tables from their sums. False when a strip failed.
  bool buildTables(Call& call, size_t strips, size_t seats, StripFailure& failure);
  static void countItem(void* call, size_t strip, size_t seat) noexcept;
  static void encodeItem(void* call, size_t strip, size_t seat) noexcept;
  // Runs one strip's pass on `seat`: counts its symbols, or encodes it.
  static void runStrip(Call& call, size_t strip, size_t seat, bool counting) noexcept;
  static void joinItem(void* call, size_t strip, size_t seat) noexcept;
  // The first failed strip's cause; false when none failed.
  bool firstFailure(size_t strips, StripFailure& failure) const;

  std::vector<uint32_t> starts_;  // the strips' first intervals, then the frame's interval count
  std::vector<Strip> strips_;
  std::vector<std::unique_ptr<Seat>> seats_;  // each made by the seat's first strip
  SymbolCounts totals_;
  OptimalTables tables_;  // built from totals_, the seats' counts summed, for the encode pass
  WorkerPool pool_;       // last: its workers stop before the rest goes
};

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_STRIP_ENCODER_H_
