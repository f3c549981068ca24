// The query of duckdb_peer.sh, run by DuckDB over the CSV file read as the table `data`.
import { createRequire } from 'node:module';
import path from 'node:path';

const [dir, file, threads, query] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(dir), 'package.json'));
const { DuckDBInstance } = require('@duckdb/node-api');

const start = process.hrtime.bigint();
const instance = await DuckDBInstance.create(':memory:', { threads: String(threads) });
const connection = await instance.connect();
const literal = "'" + file.replaceAll("'", "''") + "'";
const reader = await connection.runAndReadAll(query.replace('FROM data', `FROM read_csv(${literal})`));
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
const row = reader.getRows()[0] ?? [];
console.log(`${seconds} ${row.map(String).join(',')}`);
