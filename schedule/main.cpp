#include "schedule/schedule.hpp"

int main(int argc, char** argv) { return sidtrack::schedule_main(argc, argv); }
