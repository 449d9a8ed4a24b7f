# velmora-base, a layer above the message base: its commands over the
# writer's own format, index and lock code.
add_executable(velmora-base
  src/tool/main.cc
  src/tool/command_line.cc
  src/tool/listing.cc
  src/tool/create.cc
  src/tool/kill.cc
  src/tool/repair.cc
)
target_include_directories(velmora-base PRIVATE src)
target_link_libraries(velmora-base PRIVATE velmora_msgbase)
