# The run's shared records and its one way out; everything else builds on these.
add_library(velmora_core STATIC
  src/front/exit.cc
  src/front/run_settings.cc
)
target_include_directories(velmora_core PUBLIC src)
target_link_libraries(velmora_core PUBLIC velmora_platform)
