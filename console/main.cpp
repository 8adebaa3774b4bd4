// sidtrack: the real standard streams and the current folder, handed to
// the library.
#include "console/console.hpp"

int main(int argc, char** argv) { return sidtrack::sidtrack_main(argc, argv); }
