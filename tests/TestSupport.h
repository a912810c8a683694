// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/UserDefaults.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

class QTemporaryDir;

/// Helpers every test program shares.
namespace TestSupport {
/// Points the preferences at a new empty folder; call it at the start of a test that reads or
/// writes preferences.
void freshPreferences();
/// Writes bytes to a file named name in dir; returns its path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes);

/// The build folder's bin/, where the test programs and the programs they run lie; found from
/// the running program, so that the sanitizer build can link the tests' code the plain build
/// compiled and still run its own programs.
QString binDir();
/// Corvane's share folder in the build folder: Corvane/, "Earth Sciences"/ and examples/.
QString buildShare();
/// Whether the programs under test run with AddressSanitizer (make test-sanitize), which needs
/// more memory than some limits allow.
bool runsSanitized();

/// The name of each case of a parameterised test in ctest and GoogleTest's output, the last
/// argument of INSTANTIATE_TEST_SUITE_P: the case's own `name`, or a whole number itself.
struct CaseName
{
    template <class T> std::string operator()(const testing::TestParamInfo<T> &info) const
    {
        if constexpr (requires { info.param.name; }) {
            return std::string(info.param.name);
        } else {
            static_assert(std::is_arithmetic_v<T>, "give the cases a name member");
            const long long whole = static_cast<long long>(info.param);
            return (whole < 0 ? "Minus" : "") + std::to_string(whole < 0 ? -whole : whole);
        }
    }
};
} // namespace TestSupport
