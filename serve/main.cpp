// sidtrack-serve: the command line and the standard streams, handed to the
// library.
#include "serve/serve.hpp"

int main(int argc, char** argv) { return sidtrack::serve_main(argc, argv); }
