// The fixture of a test of the real program: a fresh folder of its own to
// run it in, and its sat.dat.
#ifndef SIDTRACK_TESTS_PROGRAM_FOLDER_HPP
#define SIDTRACK_TESTS_PROGRAM_FOLDER_HPP

#include <string_view>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace sidtrack::testing {

// A folder with no sat.dat until the test writes one.
class program_folder : public ::testing::Test {
 protected:
  run_result run(std::string_view input, const run_options& options = {}) {
    return run_program(dir.path(), input, options);
  }
  void sat_dat(std::string_view content) { write_file(dir.file("sat.dat"), content); }
  temp_dir dir;
};

// A folder holding the typical sat.dat from the start.
class folder_with_sat_dat : public program_folder {
 protected:
  void SetUp() override { sat_dat(TYPICAL_SAT_DAT); }
};

}  // namespace sidtrack::testing

#endif
