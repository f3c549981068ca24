#!/bin/sh
# Runs one query over a CSV file with DuckDB through node, for table_bench to compare with. The npm
# package @duckdb/node-api is installed into the given folder (the build folder's) on first use.
# Prints "<seconds> <cells of the first row, comma-separated>", the seconds measured inside node from
# opening the database to the answer; or "skip: <why>" with status 3 when it cannot run.
# Usage: duckdb_peer.sh <install folder> <file.csv> <threads> <query reading the table `data`>
dir=$1
shift
command -v node >/dev/null 2>&1 || { echo "skip: node is missing"; exit 3; }
if [ ! -d "$dir/node_modules/@duckdb/node-api" ]; then
  command -v npm >/dev/null 2>&1 || { echo "skip: npm is missing"; exit 3; }
  mkdir -p "$dir" &&
    (cd "$dir" && npm install --no-audit --no-fund --loglevel=error @duckdb/node-api >/dev/null 2>&1) ||
    { echo "skip: @duckdb/node-api could not be installed"; exit 3; }
fi
exec node "$(dirname "$0")/duckdb_peer.mjs" "$dir" "$@"
