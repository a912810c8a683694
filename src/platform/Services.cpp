// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services.h"

// Keeps one process-wide set of services, which an Installation overwrites and later restores, so
// installations must nest.
Services &Services::installed()
{
    static Services services;
    return services;
}

Services::Installation::Installation(const Services &services) : m_previous(installed())
{
    installed() = services;
}

Services::Installation::~Installation()
{
    installed() = m_previous;
}
