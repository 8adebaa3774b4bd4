// What both programs print for --version, after their own name.
#ifndef SIDTRACK_TEXT_VERSION_HPP
#define SIDTRACK_TEXT_VERSION_HPP

#ifndef SIDTRACK_VERSION
#define SIDTRACK_VERSION "unknown"
#endif

// "PROGRAM (sidtrack) VERSION", the copyright, the licence and the warranty.
#define SIDTRACK_VERSION_NOTICE(program)                                         \
  program " (sidtrack) " SIDTRACK_VERSION                                        \
          "\n"                                                                   \
          "Copyright (c) 2026 The sidtrack developers.\n"                        \
          "License MIT: <https://opensource.org/licenses/MIT>.\n"                \
          "This is free software: you are free to change and redistribute it.\n" \
          "There is NO WARRANTY, to the extent permitted by law.\n"

#endif  // SIDTRACK_TEXT_VERSION_HPP
