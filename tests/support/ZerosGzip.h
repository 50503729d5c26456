#pragma once
// A gzip member holding n zero bytes, made a piece at a time so that the
// input is never held whole: a small file that decodes to any size, for
// tests and benchmarks of the decoder's size limit (a "gzip bomb").

#include <cstddef>
#include <string>

std::string zerosGzip(size_t n);
