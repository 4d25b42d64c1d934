# Warnings are errors on every target; the library is built without exceptions and RTTI, and
# never with fast-math nor with a multiply and an add fused into one rounding (which GCC and Clang
# do on Arm64 unless told not to), so that kernels give the same result on every platform.
add_library(zavi_options INTERFACE)
target_compile_options(zavi_options INTERFACE
    -Wall -Wextra -Werror
    -Wno-unused-parameter
    -fno-fast-math -ffp-contract=off
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>)

# Tests may use the whole standard library, but keep the same warnings. The library's classes
# carry no type information, which the sanitizer's virtual-pointer check would need.
add_library(zavi_test_options INTERFACE)
target_compile_options(zavi_test_options INTERFACE -Wall -Wextra -Werror -Wno-unused-parameter
    $<$<COMPILE_LANGUAGE:CXX>:-fno-sanitize=vptr>)
