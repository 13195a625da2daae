// The statistics pass of libjpeg's Huffman encoder, as a replacement of its
// MCU coder, and the tables built from its counts by libjpeg itself.
#include "huffman_tables.h"

#include <cstring>

extern "C" {
#include <jerror.h>
#include <jpegint.h>  // struct jpeg_entropy_encoder, jpeg_natural_order

// libjpeg's own table builder, exported by the library though not by its
// public header: the tables it makes from counts are the ones its
// optimize_coding writes.
void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]);
}

namespace brennic {
namespace tamsel {
namespace detail {
namespace {

constexpr int kZeroRunSymbol = 0xF0;  // sixteen zero coefficients
constexpr int kEndOfBlockSymbol = 0;
constexpr int kLongestRun = 15;
// The largest magnitude of an 8-bit baseline AC coefficient, in bits; a DC
// difference may take one more.
constexpr int kMaxCoefficientBits = 10;

int bitsOf(int magnitude) {
  int bits = 0;
  for (; magnitude != 0; magnitude >>= 1) ++bits;
  return bits;
}

// libjpeg's own error for a coefficient beyond the range its tables code,
// which its statistics pass raises: the frame fails as it does serially.
void checkBits(j_compress_ptr cinfo, int bits, int most) {
  if (bits > most) ERREXIT(cinfo, JERR_BAD_DCT_COEF);
}

// The symbols of one block, counted as libjpeg's statistics pass counts them.
void countBlock(j_compress_ptr cinfo, const JCOEF* block, int lastDc, long* dc, long* ac) {
  const int difference = block[0] - lastDc;
  const int dcBits = bitsOf(difference < 0 ? -difference : difference);
  checkBits(cinfo, dcBits, kMaxCoefficientBits + 1);
  ++dc[dcBits];
  int run = 0;
  for (int k = 1; k < DCTSIZE2; ++k) {
    const int coefficient = block[jpeg_natural_order[k]];
    if (coefficient == 0) {
      ++run;
      continue;
    }
    const int bits = bitsOf(coefficient < 0 ? -coefficient : coefficient);
    checkBits(cinfo, bits, kMaxCoefficientBits);
    for (; run > kLongestRun; run -= kLongestRun + 1) ++ac[kZeroRunSymbol];
    ac[(run << 4) + bits]++;
    run = 0;
  }
  if (run > 0) ++ac[kEndOfBlockSymbol];
}

boolean countMcu(j_compress_ptr cinfo, JBLOCKROW* blocks) {
  SymbolCounter& counter = *static_cast<SymbolCounter*>(cinfo->client_data);
  if (cinfo->restart_interval != 0) {
    if (counter.restartsToGo == 0) {
      std::memset(counter.lastDc, 0, sizeof counter.lastDc);
      counter.restartsToGo = cinfo->restart_interval;
    }
    --counter.restartsToGo;
  }
  SymbolCounts& counts = *counter.counts;
  for (int b = 0; b < cinfo->blocks_in_MCU; ++b) {
    const int c = cinfo->MCU_membership[b];
    const jpeg_component_info* component = cinfo->cur_comp_info[c];
    countBlock(cinfo, blocks[b][0], counter.lastDc[c], counts.dc[component->dc_tbl_no],
               counts.ac[component->ac_tbl_no]);
    counter.lastDc[c] = blocks[b][0][0];
  }
  return TRUE;
}

void copyTable(JHUFF_TBL& to, const JHUFF_TBL& from) {
  std::memcpy(to.bits, from.bits, sizeof to.bits);
  std::memcpy(to.huffval, from.huffval, sizeof to.huffval);
  to.sent_table = FALSE;
}

void installTable(j_compress_ptr cinfo, JHUFF_TBL*& slot, const JHUFF_TBL& table) {
  if (slot == nullptr) slot = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(cinfo));
  copyTable(*slot, table);
}

}  // namespace

void SymbolCounts::clear() { std::memset(this, 0, sizeof *this); }

void SymbolCounts::add(const SymbolCounts& other) {
  for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
    for (int s = 0; s < kSymbols; ++s) {
      dc[t][s] += other.dc[t][s];
      ac[t][s] += other.ac[t][s];
    }
    dcUsed[t] = dcUsed[t] || other.dcUsed[t];
    acUsed[t] = acUsed[t] || other.acUsed[t];
  }
}

void countInsteadOfCoding(j_compress_ptr cinfo, SymbolCounter& counter) {
  counter.restartsToGo = 0;
  std::memset(counter.lastDc, 0, sizeof counter.lastDc);
  for (int c = 0; c < cinfo->comps_in_scan; ++c) {
    counter.counts->dcUsed[cinfo->cur_comp_info[c]->dc_tbl_no] = true;
    counter.counts->acUsed[cinfo->cur_comp_info[c]->ac_tbl_no] = true;
  }
  cinfo->client_data = &counter;
  cinfo->entropy->encode_mcu = countMcu;
}

void OptimalTables::build(j_compress_ptr cinfo, SymbolCounts& counts) {
  for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
    dcUsed[t] = counts.dcUsed[t];
    acUsed[t] = counts.acUsed[t];
    if (dcUsed[t]) jpeg_gen_optimal_table(cinfo, &dc[t], counts.dc[t]);
    if (acUsed[t]) jpeg_gen_optimal_table(cinfo, &ac[t], counts.ac[t]);
  }
}

void useTables(j_compress_ptr cinfo, const OptimalTables& tables) {
  cinfo->optimize_coding = FALSE;
  for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
    if (tables.dcUsed[t]) installTable(cinfo, cinfo->dc_huff_tbl_ptrs[t], tables.dc[t]);
    if (tables.acUsed[t]) installTable(cinfo, cinfo->ac_huff_tbl_ptrs[t], tables.ac[t]);
  }
}

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic
