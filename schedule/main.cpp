// sidtrack-schedule: the command line and the standard streams, handed to
// the library.
#include "schedule/schedule.hpp"

int main(int argc, char** argv) { return sidtrack::schedule_main(argc, argv); }
