// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the tab-separated table at argv[2] into a polars data frame, its column types inferred
// from the first 100 rows as polars does by default (numbers as floats), and prints its size.
const pl = require('nodejs-polars');
const frame = pl.readCSV(process.argv[2], {sep: '\t', inferSchemaLength: 100});
console.log(`${frame.height} rows, ${frame.width} columns`);
