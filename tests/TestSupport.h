#pragma once

#include "platform/UserDefaults.h"

/// Helpers every test program shares.
namespace TestSupport {
/// Points the preferences at a new empty folder; call it at the start of a test that reads or
/// writes preferences.
void freshPreferences();
} // namespace TestSupport
