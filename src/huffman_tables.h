// Optimal Huffman tables for a frame encoded in strips: each strip counts
// the symbols its blocks code to, the counts are summed, and libjpeg builds
// the tables from the sums as it would from one encode's own statistics.
// Restart intervals do not change which symbols a frame codes to, so strips
// encoded with these tables join into the stream of one libjpeg encode with
// optimize_coding and the same restart interval.
#ifndef TAMSEL_SRC_HUFFMAN_TABLES_H_
#define TAMSEL_SRC_HUFFMAN_TABLES_H_

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on

namespace brennic {
namespace tamsel {
namespace detail {

// How often each symbol of each table occurs, as libjpeg's statistics pass
// counts them (a frequency per symbol 0-255, and one reserved entry).
struct SymbolCounts {
  static constexpr int kSymbols = 257;
  long dc[NUM_HUFF_TBLS][kSymbols];
  long ac[NUM_HUFF_TBLS][kSymbols];
  bool dcUsed[NUM_HUFF_TBLS];  // by a component of the frame
  bool acUsed[NUM_HUFF_TBLS];

  void clear();
  void add(const SymbolCounts& other);
};

// One strip's counting: where its blocks' symbols go, and the coding state
// that carries from block to block.
struct SymbolCounter {
  SymbolCounts* counts = nullptr;
  int lastDc[MAX_COMPS_IN_SCAN] = {};
  unsigned restartsToGo = 0;
};

// After jpeg_start_compress (single-scan, not optimize_coding): makes the
// compress object add the symbols of every MCU it codes to `counter`'s
// counts instead of writing them. `counter` must outlive the compress
// object's use; the object's client_data is taken for it. Only the headers
// reach the destination; the object is then aborted, not finished.
void countInsteadOfCoding(j_compress_ptr cinfo, SymbolCounter& counter);

// The tables libjpeg's jpeg_gen_optimal_table() builds from `counts` (which
// it changes), for the tables in use. Called in a guarded libjpeg call on a
// created compress object.
struct OptimalTables {
  JHUFF_TBL dc[NUM_HUFF_TBLS];
  JHUFF_TBL ac[NUM_HUFF_TBLS];
  bool dcUsed[NUM_HUFF_TBLS] = {};
  bool acUsed[NUM_HUFF_TBLS] = {};

  void build(j_compress_ptr cinfo, SymbolCounts& counts);
};

// On a compress object whose settings are made and not yet started: codes
// with `tables` instead of libjpeg's standard ones, in one pass.
void useTables(j_compress_ptr cinfo, const OptimalTables& tables);

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_HUFFMAN_TABLES_H_
