/*
 * Feeds deflate one reused block of zeros until n runs out, draining the output through a small
 * buffer into the returned string.
 */
#include "ZerosGzip.h"

#include <algorithm>
#include <vector>
#include <zlib.h>

std::string zerosGzip(size_t n) {
    z_stream z{};
    // Window bits 15 + 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    std::vector<Bytef> zeros(1 << 20, 0), buf(1 << 16);
    std::string out;
    int ret;
    do {
        size_t piece = std::min(n, zeros.size());
        n -= piece;
        z.next_in = zeros.data();
        z.avail_in = uInt(piece);
        // n = 0 finishes on the first pass and gives a valid empty member; 3 MiB takes three
        // passes, the last one finishing.
        int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buf.data();
            z.avail_out = uInt(buf.size());
            ret = deflate(&z, flush);
            out.append(reinterpret_cast<char *>(buf.data()), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
    } while (ret != Z_STREAM_END);
    deflateEnd(&z);
    return out;
}
