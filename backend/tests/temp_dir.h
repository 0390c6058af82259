#pragma once
// A fresh directory under the system's temporary folder, removed with its contents:
// the platform tests' one, under the name the backend tests use.

#include "platform/prefs/tests/temp_directory.h"

namespace cloudd::testing {

using TempDir = platform::testing::TempDirectory;

}  // namespace cloudd::testing
