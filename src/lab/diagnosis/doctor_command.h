#pragma once
// doctor: why the meter cannot be read, step by step.

#include <string>

struct DoctorRequest {
  std::string port;
  bool report = false;  // add a block to paste into a bug report
};

// Status 0 only when the meter answered with a reading.
int RunDoctor(const DoctorRequest& request);
