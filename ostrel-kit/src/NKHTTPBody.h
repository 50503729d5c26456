#pragma once
// Reading an answer's body within the exchange's bounds (internal to the
// client): at most kBodyLimit bytes held whole, and the pace of
// NKHTTPPace.h for every body, held or handed on.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nk_body_reader.h"
#include "ostrel-kit/NKHTTP.h"

namespace nkhttp {

// Why a body was given up other than for a broken connection or framing.
enum class body_refusal {
    none,
    tooLarge,  // more than kBodyLimit bytes
    tooSlow,   // the pace of NKHTTPPace.h not kept
};

// Reads the whole body into *data. false when it broke off or was refused
// (*refusal then says which; b->failed is broken, so the connection is closed).
bool read_body(body_reader *b, std::vector<uint8_t> *data, body_refusal *refusal);

// Hands the body to sink piece by piece (up to 16 KiB) as it arrives. false
// when it broke off, was too slow (*refusal), or the sink stopped taking it
// (b->why then says so).
bool pass_body(body_reader *b, const PWBodySink &sink, body_refusal *refusal);

}  // namespace nkhttp
