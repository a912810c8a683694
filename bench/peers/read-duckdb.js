// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the tab-separated table at argv[2] into an in-memory duckdb table on argv[3] threads
// and prints its row count.
const {DuckDBInstance} = require('@duckdb/node-api');
(async () => {
    const instance = await DuckDBInstance.create(':memory:', {threads: process.argv[3]});
    const connection = await instance.connect();
    await connection.run(
        `CREATE TABLE t AS SELECT * FROM read_csv('${process.argv[2].replaceAll("'", "''")}', ` +
        `delim = '\t', header = true)`);
    const count = await connection.runAndReadAll('SELECT count(*) FROM t');
    console.log(`${count.getRows()[0][0]} rows`);
})();
