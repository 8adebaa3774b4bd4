#include <fcntl.h>
#include <unistd.h>

#include "console/console.hpp"

int main() { return sidtrack::run_session(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, AT_FDCWD); }
