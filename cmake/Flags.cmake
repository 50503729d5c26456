# Compiler flags shared by every target of the project.
#
# Warnings are on everywhere; PW_WERROR turns them into errors (the test script
# builds that way, so no warning can land). PW_SANITIZE builds everything,
# tests included, under AddressSanitizer and UndefinedBehaviorSanitizer and
# makes any undefined-behaviour report fatal.

add_compile_options(-Wall -Wextra)
# GCC 12 at -O3 reports libstdc++'s own "text" + std::string as an
# overlapping memcpy (GCC bug 105329, mended in 13): a false alarm that
# only the optimised build (the benchmarks') sees.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
if(PW_WERROR)
  add_compile_options(-Werror)
endif()

if(PW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# PW_TSAN builds with ThreadSanitizer instead (clang; scripts/test.sh builds
# the concurrency tests so in build-tsan and runs `ctest -L tsan` there).
option(PW_TSAN "Build with ThreadSanitizer (clang)" OFF)
if(PW_TSAN)
  if(PW_SANITIZE)
    message(FATAL_ERROR "PW_TSAN and PW_SANITIZE do not go together")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Clang checks the locking rules written beside shared fields: the kit's
# mutex (ostrel-kit/src/NKMutex.h) and the loader's (src/loader/PWMutex.h)
# carry the annotations, so a guarded field (NK_GUARDED_BY, PW_GUARDED_BY)
# read or written without its lock fails the build.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Wthread-safety)
endif()

# Fuzzing builds give every library libFuzzer's coverage instrumentation; the
# fuzz targets themselves add the libFuzzer driver.
if(PW_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# PW_HARDEN builds with the hardening flags Debian gives its own packages
# (`DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags` on Debian 12):
# a stack protector, checked string and memory functions, format checks,
# position-independent executables and a read-only relocation table bound at
# start-up. The sanitizer and fuzzing builds check more than these and leave
# them out; _FORTIFY_SOURCE needs an optimised build.
option(PW_HARDEN "Build with Debian's hardening flags" ON)
set(PW_HARDENED OFF)  # whether this build has them
if(PW_HARDEN AND NOT (PW_SANITIZE OR PW_TSAN OR PW_FUZZ))
  set(PW_HARDENED ON)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()
