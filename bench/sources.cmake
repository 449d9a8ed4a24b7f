# The benchmarks' own programs: the workload generator and the floor that
# velmora's times are measured against. scripts/bench.sh builds and runs them;
# they are not part of the tests.
add_executable(velmora-bench-workload bench/workload.cc)

add_executable(velmora-bench-floor bench/floor.cc src/msgbase/mbf.cc)
target_include_directories(velmora-bench-floor PRIVATE src)

# What a program that takes the lock now and then costs a locked import.
add_executable(velmora-bench-contention bench/contention.cc)

# How long a locked import keeps a polling program out at a stretch.
add_executable(velmora-bench-lockhold bench/lock_hold.cc)

# Two commands timed in alternation (start-up and the goals' rows).
add_executable(velmora-bench-pairs bench/pairs.cc)

# An empty program with the C library alone: nothing of the C++ runtime is
# used, and --as-needed leaves it out.
add_executable(velmora-bench-empty bench/empty.cc)
target_link_options(velmora-bench-empty PRIVATE -Wl,--as-needed)

# The same with the shared libraries velmora loads (the C++ runtime and
# libmd): what the start-up of any C++ program of the package costs.
if(NOT WIN32)
  add_executable(velmora-bench-empty-cxx bench/empty_cxx.cc)
  target_link_libraries(velmora-bench-empty-cxx PRIVATE PkgConfig::LIBMD m)
endif()
