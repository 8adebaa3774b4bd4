#include "console/console.hpp"

int main(int argc, char** argv) { return sidtrack::sidtrack_main(argc, argv); }
