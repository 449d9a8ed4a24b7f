/*
 * Passes argc and argv by address first, since runProgram parses whatever takeUtf8Arguments
 * leaves.
 */
#include "front/run.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
  velmora::takeUtf8Arguments(&argc, &argv);
  velmora::runProgram(argc, argv);
}
