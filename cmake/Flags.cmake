# Compiler flags shared by every target of the project.
#
# Warnings are on everywhere; PW_WERROR turns them into errors (the test script
# builds that way, so no warning can land). PW_SANITIZE builds everything,
# tests included, under AddressSanitizer and UndefinedBehaviorSanitizer and
# makes any undefined-behaviour report fatal.

add_compile_options(-Wall -Wextra)
if(PW_WERROR)
  add_compile_options(-Werror)
endif()

if(PW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Clang checks the locking rules written beside shared fields (GUARDED_BY).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Wthread-safety)
endif()

# Fuzzing builds give every library libFuzzer's coverage instrumentation; the
# fuzz targets themselves add the libFuzzer driver.
if(PW_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
