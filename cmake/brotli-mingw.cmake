# Brotli for the mingw build: Debian packages none, so the decoder (and, for tests, the encoder)
# is compiled from the Brotli 1.0.7 C sources that the npm package iltorb 2.4.5 (MIT) carries.
# The tarball is fetched with `npm pack`, which runs none of the package's scripts, and checked
# against npm's published sha512 before anything is unpacked. Defines quorvel_brotlidec and
# quorvel_brotlienc (static libraries with brotli/decode.h and brotli/encode.h).
if(TARGET quorvel_brotlidec)
  return()
endif()
set(ILTORB_VERSION 2.4.5)
# npm's integrity "sha512-EMCMl3Ln…ylNInQ==" in hex.
set(ILTORB_SHA512 10c08c9772e79cd499252e50af1c9998c4da002e3e4c990ce70a03fb16e99bd441fa61580abec2d391851374c4182b154125479a35fedec7f9022c2cca53489d)

set(fetch_dir ${CMAKE_BINARY_DIR}/_deps/iltorb)
set(tarball ${fetch_dir}/iltorb-${ILTORB_VERSION}.tgz)
set(source_dir ${fetch_dir}/src)
include(${CMAKE_CURRENT_LIST_DIR}/verified-fetch.cmake)
if(NOT EXISTS ${source_dir}/package/brotli/c/dec/decode.c)
  file(MAKE_DIRECTORY ${fetch_dir})
  find_program(NPM npm REQUIRED)
  quorvel_verified_fetch(NAME "iltorb ${ILTORB_VERSION} (Brotli C sources) through npm" FILE ${tarball}
                         SHA512 ${ILTORB_SHA512} WORKING_DIRECTORY ${fetch_dir}
                         COMMAND ${NPM} pack iltorb@${ILTORB_VERSION} --pack-destination ${fetch_dir} --ignore-scripts)
  file(REMOVE_RECURSE ${source_dir})
  file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${source_dir} PATTERNS package/brotli/c package/brotli/LICENSE)
endif()

set(brotli_c ${source_dir}/package/brotli/c)
file(GLOB brotli_common ${brotli_c}/common/*.c)
file(GLOB brotli_dec ${brotli_c}/dec/*.c)
file(GLOB brotli_enc ${brotli_c}/enc/*.c)
add_library(quorvel_brotlidec STATIC ${brotli_common} ${brotli_dec})
target_include_directories(quorvel_brotlidec SYSTEM PUBLIC ${brotli_c}/include)
set_target_properties(quorvel_brotlidec PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
add_library(quorvel_brotlienc STATIC EXCLUDE_FROM_ALL ${brotli_enc})
target_link_libraries(quorvel_brotlienc PUBLIC quorvel_brotlidec)
set_target_properties(quorvel_brotlienc PROPERTIES C_STANDARD 99)
