// Test helpers for the check-up's report (tools/diagnose.h).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tools/diagnose.h"

// The step of this id (a failure when there is none).
inline const kelvast::tools::TCheckStep& Step(const kelvast::tools::TCheckReport& report,
                                              const std::string& id) {
  static const kelvast::tools::TCheckStep none;
  for (const kelvast::tools::TCheckStep& s : report.Steps)
    if (s.Id == id) return s;
  ADD_FAILURE() << "no step " << id;
  return none;
}

// The step's summary and evidence, a line each.
inline std::string All(const kelvast::tools::TCheckStep& s) {
  std::string text = s.Summary + "\n";
  for (const std::string& e : s.Evidence) text += e + "\n";
  return text;
}
