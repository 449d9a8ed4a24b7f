// velmora-base: creates, lists, shows, checks and mends a PCBoard message
// base and its indexes, through the same format code the writer uses.
#include "tool/base_tool.h"

int main(int argc, char** argv) { return velmora::tool::runBaseTool(argc, argv); }
