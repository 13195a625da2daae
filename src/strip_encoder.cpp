// One frame in strips: each strip is its own compress object over whole
// restart intervals, encoded on whichever seat takes it; once all are done,
// every strip's bytes are copied to their place in the frame's stream, again
// in parallel.
#include "strip_encoder.h"

#include <atomic>
#include <cstdio>
#include <utility>

#include "compress_session.h"
#include "memory_destination.h"

namespace brennic {
namespace tamsel {
namespace detail {
namespace {

// A strip's messages are not logged where they arise: the call logs one line
// for the whole frame, whichever strips failed.
void holdMessage(j_common_ptr) {}

constexpr char kNoScan[] = "A strip's stream holds no scan to join.";

void keepMessage(char (&to)[JMSG_LENGTH_MAX], const char* message) {
  std::snprintf(to, sizeof to, "%s", message);
}

}  // namespace

struct StripEncoder::Call {
  StripEncoder& encoder;
  const CompressionPlan& plan;
  const StripLayout& layout;
  uint8_t* output;
  std::atomic<bool> failed{false};  // once set, strips not yet begun are skipped
};

StripEncoder::Seat::Seat() : session(holdMessage) {}

StripEncoder::StripEncoder() = default;

StripEncoder::~StripEncoder() = default;

bool StripEncoder::encode(const CompressionPlan& plan, const StripLayout& layout,
                          ByteBuffer& output, StripFailure& failure) {
  layout.split(starts_);
  const size_t strips = starts_.size() - 1;
  if (strips_.size() < strips) strips_.resize(strips);
  const size_t seats = pool_.reserve(layout.seats);
  if (seats_.size() < seats) seats_.resize(seats);
  for (size_t s = 0; s < strips; ++s) strips_[s].failed = false;

  Call call{*this, plan, layout, nullptr};
  if (plan.optimizeHuffman && !buildTables(call, strips, seats, failure)) return false;
  pool_.run(strips, seats, encodeItem, &call);
  if (firstFailure(strips, failure)) return false;

  size_t size = kEndOfImageSize;
  for (size_t s = 0; s < strips; ++s) {
    strips_[s].offset = size - kEndOfImageSize;
    size += strips_[s].piece.joinedSize;
  }
  output.resize(size);
  call.output = output.data();
  pool_.run(strips, seats, joinItem, &call);
  writeEndOfImage(output.data() + size - kEndOfImageSize);
  return true;
}

bool StripEncoder::buildTables(Call& call, size_t strips, size_t seats, StripFailure& failure) {
  for (auto& seat : seats_)
    if (seat) seat->counts.clear();
  pool_.run(strips, seats, countItem, &call);
  if (firstFailure(strips, failure)) return false;
  totals_.clear();
  for (auto& seat : seats_)
    if (seat) totals_.add(seat->counts);
  CompressSession session(holdMessage);
  j_compress_ptr cinfo = session.cinfo();
  if (callGuarded(cinfo, [&] {
        jpeg_create_compress(cinfo);
        tables_.build(cinfo, totals_);
      })) {
    return true;
  }
  keepMessage(strips_[0].message, session.message());
  failure = StripFailure{StripFailure::Kind::kLibjpegError, strips_[0].message, nullptr};
  return false;
}

void StripEncoder::countItem(void* context, size_t index, size_t seat) noexcept {
  runStrip(*static_cast<Call*>(context), index, seat, true);
}

void StripEncoder::encodeItem(void* context, size_t index, size_t seat) noexcept {
  runStrip(*static_cast<Call*>(context), index, seat, false);
}

void StripEncoder::runStrip(Call& call, size_t index, size_t seat, bool counting) noexcept {
  Strip& strip = call.encoder.strips_[index];
  if (call.failed.load(std::memory_order_relaxed)) return;  // the frame has failed already
  const CompressionPlan& plan = call.plan;
  const bool first = index == 0;
  const uint32_t firstInterval = call.encoder.starts_[index];
  const uint32_t endInterval = call.encoder.starts_[index + 1];
  strip.message[0] = '\0';
  strip.exception = nullptr;
  strip.kind = StripFailure::Kind::kLibjpegError;
  bool ok = false;
  std::unique_ptr<Seat>& made = call.encoder.seats_[seat];
  try {
    if (!made) {
      made = std::make_unique<Seat>();
      made->counts.clear();
    }
    Seat& own = *made;
    CompressSession& session = own.session;
    // A counting pass codes nothing, and an optimised frame installs its own tables.
    if (own.optimisedTables && !plan.optimizeHuffman) {
      session.release();
      own.optimisedTables = false;
    }
    j_compress_ptr cinfo = session.cinfo();
    SymbolCounter counter;
    counter.counts = &own.counts;
    ok = callGuarded(cinfo, [&] {
      if (!session.created()) {
        jpeg_create_compress(cinfo);
        setBufferDestination(cinfo, own.bytes);
      }
      applyPlan(cinfo, plan, call.layout.height(firstInterval, endInterval, plan.height));
      if (counting) {
        cinfo->optimize_coding = FALSE;
      } else if (plan.optimizeHuffman) {
        useTables(cinfo, call.encoder.tables_);
        own.optimisedTables = true;
      }
      if (!first) {  // only the first strip's header goes into the frame's stream
        cinfo->write_JFIF_header = FALSE;
        jpeg_suppress_tables(cinfo, TRUE);
      }
      jpeg_start_compress(cinfo, first ? TRUE : FALSE);
      if (counting) {
        countInsteadOfCoding(cinfo, counter);
      } else if (first) {
        writeMetadata(cinfo, plan.metadata);
      }
    });
    const FeedOutcome outcome =
        ok ? feedFrame(cinfo, plan.source, own.scratch, call.layout.firstMcuRow(firstInterval))
           : FeedOutcome::kLibjpegError;
    // A counting pass has counted every block once all rows are fed; its stream is not wanted.
    ok = outcome == FeedOutcome::kFed &&
         (counting || callGuarded(cinfo, [&] { jpeg_finish_compress(cinfo); }));
    if (outcome == FeedOutcome::kRefused) strip.kind = StripFailure::Kind::kRefusedBatch;
    if (session.failed()) keepMessage(strip.message, session.message());
    strip.exception = session.takePendingException();
    if (!ok) {
      session.release();
    } else if (counting) {
      jpeg_abort_compress(cinfo);
      cinfo->client_data = nullptr;  // the counter ends with this call; the object stays
    } else {
      std::swap(own.bytes, strip.bytes);  // the seat writes its next strip into the old storage
    }
  } catch (...) {  // the seat or the feeder's scratch could not be allocated
    strip.exception = std::current_exception();
    if (made) made->session.release();
  }
  if (strip.exception) {
    ok = false;
    strip.kind = StripFailure::Kind::kException;
  }
  if (ok && !counting && !findPiece(strip.bytes.data(), strip.bytes.size(), first, strip.piece)) {
    ok = false;
    keepMessage(strip.message, kNoScan);
  }
  strip.failed = !ok;
  if (!ok) call.failed.store(true, std::memory_order_relaxed);
}

void StripEncoder::joinItem(void* context, size_t index, size_t) noexcept {
  Call& call = *static_cast<Call*>(context);
  const Strip& strip = call.encoder.strips_[index];
  writePiece(call.output + strip.offset, strip.bytes.data(), strip.piece, index == 0,
             call.encoder.starts_[index], static_cast<uint16_t>(call.plan.height));
}

bool StripEncoder::firstFailure(size_t strips, StripFailure& failure) const {
  for (size_t s = 0; s < strips; ++s) {
    const Strip& strip = strips_[s];
    if (!strip.failed) continue;
    failure.kind = strip.kind;
    failure.message = strip.message;
    failure.exception = strip.exception;
    return true;
  }
  return false;
}

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic
