#include "PWJPEGScaled.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

#include "PWResample.h"

namespace {

// Which DCT scales to use. The decoder's reduced inverse DCTs are cheap but
// are not a good low-pass filter on their own: at 3/8 or 3/4, stripes one
// pixel wide come out as coarse false stripes. Halving, quartering and
// eighthing behave, and leaving at least a factor of 1.3 to the Lanczos
// filter kept photos 43 dB (PSNR) or more from a full decode filtered with
// Lanczos-3 in our measurements, where a scale that does all the shrinking
// alone got 38 dB.
constexpr double kResidualShrink = 1.3;

// Rows are read a strip at a time (one row per call costs libjpeg a sixth
// more time with fancy upsampling) and resampled on a helper thread while
// the next strips are decoded; pictures shorter than kThreadRows are not
// worth a thread.
constexpr int kStripRows = 16;
constexpr int kStrips = 4;
constexpr unsigned kThreadRows = 256;

// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to decode(). Only libjpeg's own C frames lie in between, so no
// C++ destructor is skipped.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
    auto *e = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    longjmp(e->jump, 1);
}

// Warnings are corrupt data the decoder works around, which a viewer would
// show as well; except the end of the data before the end of the picture,
// whether the file ends (a partly written or downloaded file) or its data
// does (a header that claims a far larger picture than the data holds,
// which the decoder would fill with grey): neither is a photo.
void onMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_HIT_MARKER) {
        auto *e = reinterpret_cast<ErrorManager *>(cinfo->err);
        snprintf(e->message, sizeof e->message, "the data ends before the picture does");
        longjmp(e->jump, 1);
    }
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
        auto *e = reinterpret_cast<ErrorManager *>(cinfo->err);
        snprintf(e->message, sizeof e->message, "the file ends before the picture does");
        longjmp(e->jump, 1);
    }
}

// A data source that reads the descriptor with pread, so the descriptor can
// be shared with other readers.
struct Source {
    jpeg_source_mgr pub;
    int fd;
    off_t offset;
    JOCTET buffer[65536];
};

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr cinfo) {
    auto *s = reinterpret_cast<Source *>(cinfo->src);
    ssize_t n;
    do {
        n = pread(s->fd, s->buffer, sizeof s->buffer, s->offset);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        // As libjpeg's own sources do: warn, then end the data with a fake
        // end-of-image marker (the warning above turns this into a failure).
        WARNMS(cinfo, JWRN_JPEG_EOF);
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        n = 2;
    } else {
        s->offset += n;
    }
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = size_t(n);
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count) {
    auto *s = reinterpret_cast<Source *>(cinfo->src);
    while (count > long(s->pub.bytes_in_buffer)) {
        count -= long(s->pub.bytes_in_buffer);
        fillInput(cinfo);
    }
    if (count > 0) {
        s->pub.next_input_byte += count;
        s->pub.bytes_in_buffer -= size_t(count);
    }
}

void termSource(j_decompress_ptr) {}

// Hands strips of decoded rows from the decoding thread to the resampler,
// on a helper thread when there is one (the two then overlap) or at once.
class StripPipe {
public:
    ~StripPipe() {
        // Not finished: a failure; the helper drops what is left.
        if (helper_.joinable()) stop(true);
    }

    bool start(PWResampler *resampler, size_t stride, bool threaded) {
        resampler_ = resampler;
        stride_ = stride;
        buffers_ = PWPixelBuffer::allocate(stride * kStripRows * kStrips);
        if (!buffers_) return false;
        memset(buffers_.data(), 0, buffers_.size());  // the rows' padding
        for (int i = 0; i < kStrips; i++) free_.push_back(i);
        if (threaded) {
            try {
                helper_ = std::thread([this] { drain(); });
            } catch (const std::system_error &) {
                // No thread to be had: resample on this one.
            }
        }
        return true;
    }

    uint8_t *row(int strip, int i) {
        return buffers_.data() + stride_ * (size_t(strip) * kStripRows + i);
    }

    // A strip to fill, once the helper has given one back.
    int acquire() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !free_.empty(); });
        int strip = free_.front();
        free_.pop_front();
        return strip;
    }

    void publish(int strip, int rows) {
        if (!helper_.joinable()) {
            resample(strip, rows);
            free_.push_back(strip);
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        filled_.push_back({strip, rows});
        changed_.notify_all();
    }

    // Waits until every published row has been resampled.
    void finish() {
        if (helper_.joinable()) stop(false);
    }

private:
    void resample(int strip, int rows) {
        for (int i = 0; i < rows; i++) resampler_->pushRow(row(strip, i));
    }

    void drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !filled_.empty() || closing_; });
            if (abandon_ || filled_.empty()) return;
            auto [strip, rows] = filled_.front();
            filled_.pop_front();
            lock.unlock();
            resample(strip, rows);
            lock.lock();
            free_.push_back(strip);
            changed_.notify_all();
        }
    }

    void stop(bool abandon) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
            abandon_ = abandon;
            changed_.notify_all();
        }
        helper_.join();
    }

    PWResampler *resampler_ = nullptr;  // not owned
    size_t stride_ = 0;
    PWPixelBuffer buffers_;
    std::thread helper_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Under mutex_ while the helper runs:
    std::deque<int> free_;                    // strips the decoder may fill
    std::deque<std::pair<int, int>> filled_;  // strips and row counts to resample
    bool closing_ = false;
    bool abandon_ = false;
};

struct Decode {
    jpeg_decompress_struct cinfo;
    ErrorManager error;
    Source source;
    PWResampler resampler;
    StripPipe pipe;  // declared after the resampler: its helper stops first
    bool created = false;

    ~Decode() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// Sets up libjpeg on fd and reads the header up to the first scan. Call
// after setjmp on d.error.jump: libjpeg's errors jump there.
void readHeader(Decode &d, int fd) {
    j_decompress_ptr cinfo = &d.cinfo;
    jpeg_create_decompress(cinfo);
    d.created = true;
    // The decode budget caps libjpeg's own memory as well: what would
    // exceed it goes to a backing store, which this build of libjpeg does
    // not have, so the decode fails instead (JERR_NO_BACKING_STORE).
    cinfo->mem->max_memory_to_use = long(kPWDecodeBudgetBytes);
    d.source.fd = fd;
    d.source.offset = 0;
    d.source.pub.init_source = initSource;
    d.source.pub.fill_input_buffer = fillInput;
    d.source.pub.skip_input_data = skipInput;
    d.source.pub.resync_to_restart = jpeg_resync_to_restart;
    d.source.pub.term_source = termSource;
    d.source.pub.bytes_in_buffer = 0;
    d.source.pub.next_input_byte = nullptr;
    cinfo->src = &d.source.pub;
    jpeg_read_header(cinfo, TRUE);
}

void catchErrors(Decode &d) {
    d.cinfo.err = jpeg_std_error(&d.error.pub);
    d.error.pub.error_exit = onError;
    d.error.pub.emit_message = onMessage;
    d.error.message[0] = 0;
}

// Runs libjpeg from the header to the last row. Returns false after a libjpeg
// error (its text in d.error.message) and for an unconvertible colour space
// (message empty).
bool decode(Decode &d, int fd, int orientation, const PWPixelTarget &target, bool &handled) {
    j_decompress_ptr cinfo = &d.cinfo;
    catchErrors(d);
    if (setjmp(d.error.jump)) return false;
    readHeader(d, fd);
    J_COLOR_SPACE space = cinfo->jpeg_color_space;
    if (space != JCS_YCbCr && space != JCS_RGB && space != JCS_GRAYSCALE) {
        handled = false;
        return false;
    }
    cinfo->out_color_space = JCS_EXT_BGRX;

    // The stored size the resampler must produce, then the smallest DCT
    // scale that leaves the resampler some shrinking to do (see above).
    bool turn = orientation >= 5 && orientation <= 8;
    JDIMENSION wantW = JDIMENSION(turn ? target.height : target.width);
    JDIMENSION wantH = JDIMENSION(turn ? target.width : target.height);
    cinfo->scale_denom = 8;
    for (unsigned m = 1; m <= 8; m *= 2) {
        cinfo->scale_num = m;
        jpeg_calc_output_dimensions(cinfo);
        if (m == 8 || (cinfo->output_width >= wantW * kResidualShrink &&
                       cinfo->output_height >= wantH * kResidualShrink))
            break;
    }
    jpeg_start_decompress(cinfo);
    if (!d.resampler.start(int(cinfo->output_width), int(cinfo->output_height), orientation,
                           target)) {
        snprintf(d.error.message, sizeof d.error.message, "out of memory");
        return false;
    }
    size_t stride = (size_t(cinfo->output_width) + d.resampler.sourcePadding()) * 4;
    if (!d.pipe.start(&d.resampler, stride, cinfo->output_height >= kThreadRows)) {
        snprintf(d.error.message, sizeof d.error.message, "out of memory");
        return false;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        int strip = d.pipe.acquire();
        JSAMPROW rows[kStripRows];
        for (int i = 0; i < kStripRows; i++) rows[i] = d.pipe.row(strip, i);
        int n = 0;
        while (n < kStripRows && cinfo->output_scanline < cinfo->output_height) {
            JDIMENSION got = jpeg_read_scanlines(cinfo, rows + n, JDIMENSION(kStripRows - n));
            if (got == 0) {
                snprintf(d.error.message, sizeof d.error.message, "the decoder stopped early");
                return false;
            }
            n += int(got);
        }
        d.pipe.publish(strip, n);
    }
    d.pipe.finish();
    // The rest of the file (trailing markers) is not needed.
    jpeg_abort_decompress(cinfo);
    return true;
}

}  // namespace

PWJPEGResult PWJPEGDecodeScaled(int fd, int orientation, const PWPixelTarget &target,
                                std::string *error) {
    auto d = std::make_unique<Decode>();
    bool handled = true;
    if (decode(*d, fd, orientation, target, handled)) return PWJPEGResult::kDone;
    if (!handled) return PWJPEGResult::kNotHandled;
    if (d->error.pub.msg_code == JERR_NO_BACKING_STORE) {
        // Only when the header check let through a file it could not
        // measure; the same words as its refusal.
        if (error)
            *error = "the image is too large to decode: " + std::to_string(d->cinfo.image_width) +
                     "x" + std::to_string(d->cinfo.image_height) + " needs more than the " +
                     std::to_string(kPWDecodeBudgetBytes >> 20) + " MB allowed";
        return PWJPEGResult::kFailed;
    }
    if (error) *error = std::string("cannot decode the JPEG data: ") + d->error.message;
    return PWJPEGResult::kFailed;
}

bool PWJPEGScanInfo(int fd, PWJPEGScans *scans) {
    auto d = std::make_unique<Decode>();
    catchErrors(*d);
    if (setjmp(d->error.jump)) return false;
    readHeader(*d, fd);
    j_decompress_ptr cinfo = &d->cinfo;
    scans->progressive = cinfo->progressive_mode;
    scans->coefficientBytes = 0;
    if (!jpeg_has_multiple_scans(cinfo)) return true;
    // As libjpeg's coefficient controller sizes its buffer for the whole
    // picture: each component's blocks, rounded up to whole MCUs.
    for (int c = 0; c < cinfo->num_components; c++) {
        const jpeg_component_info &comp = cinfo->comp_info[c];
        uint64_t across = (uint64_t(comp.width_in_blocks) + comp.h_samp_factor - 1) /
                          comp.h_samp_factor * comp.h_samp_factor;
        uint64_t down = (uint64_t(comp.height_in_blocks) + comp.v_samp_factor - 1) /
                        comp.v_samp_factor * comp.v_samp_factor;
        scans->coefficientBytes += across * down * DCTSIZE2 * sizeof(JCOEF);
    }
    return true;
}
