// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "series/DataSet.h"

/// What receives the data set of a finished import: the document, or a command-line run.
class DataSetReceiver
{
public:
    virtual ~DataSetReceiver() = default;
    /// Takes the points of dataSet over and makes a series of them.
    virtual void performAddFiles(DataSet dataSet) = 0;
};
