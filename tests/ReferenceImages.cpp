// SPDX-License-Identifier: GPL-3.0-or-later
// On its own with the folder's definition, and without includes: the rest of the test support
// shares its precompiled header with the test programs, which must have the same definitions.
namespace TestSupport {

const char *referenceImageFolder()
{
    return CORVANE_TEST_IMAGES;
}

} // namespace TestSupport
