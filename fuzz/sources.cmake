# libFuzzer targets for every reader of outside input (clang only):
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF
# scripts/fuzz.sh builds them and runs each for a given time.
option(VELMORA_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(VELMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELMORA_FUZZ needs clang++ (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # The program's own libraries carry the fuzzer's coverage and the
  # sanitizers too, so every reader's code is watched.
  set(VELMORA_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer -g)
  foreach(lib velmora_platform velmora_core velmora_screen velmora_msgbase velmora_compose
              velmora_answer velmora_front)
    target_compile_options(${lib} PRIVATE ${VELMORA_FUZZ_FLAGS})
  endforeach()

  add_library(velmora_fuzz_harness STATIC fuzz/harness.cc)
  target_include_directories(velmora_fuzz_harness PUBLIC fuzz src)
  target_compile_options(velmora_fuzz_harness PRIVATE ${VELMORA_FUZZ_FLAGS})
  target_link_libraries(velmora_fuzz_harness PUBLIC velmora_front)

  set(VELMORA_FUZZ_TARGETS clean_line text_reader capture_reader answer_mode conference
      pcboard_sys settings base_reader writer journal)
  foreach(name ${VELMORA_FUZZ_TARGETS})
    add_executable(fuzz_${name} fuzz/${name}_fuzz.cc)
    target_compile_options(fuzz_${name} PRIVATE ${VELMORA_FUZZ_FLAGS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${name} PRIVATE velmora_fuzz_harness)
  endforeach()
  list(TRANSFORM VELMORA_FUZZ_TARGETS PREPEND fuzz_ OUTPUT_VARIABLE VELMORA_FUZZ_EXECUTABLES)
  add_custom_target(fuzz_all DEPENDS ${VELMORA_FUZZ_EXECUTABLES})
endif()
