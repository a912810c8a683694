// SPDX-License-Identifier: GPL-3.0-or-later
#include "PDFOutput.h"

namespace PDFOutput {

namespace {
// Counts the live scopes of this thread, so an inner scope's end clears nothing.
thread_local int t_depth = 0;
}

bool isWritingOurs()
{
    return t_depth > 0;
}

Scope::Scope()
{
    ++t_depth;
}

Scope::~Scope()
{
    --t_depth;
}

} // namespace PDFOutput
