// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestSupport.h"

#include <QString>

/// What one run of a command of the tool gave: its exit status and what it wrote.
struct CliRun
{
    int status;
    QString out;
    QString err;
};

/// The example tables of the build's share folder, with the closing slash.
inline const QString kExamples = TestSupport::buildShare() + QStringLiteral("/examples/");
