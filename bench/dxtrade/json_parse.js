#!/usr/bin/env node
// Times Node's bare JSON.parse over the DXtrade burst's message texts (one text per line, as
// `bench_dxtrade --emit DIR` writes DIR/messages.txt), for comparison with the C++ pipeline.
//   node bench/dxtrade/json_parse.js MESSAGES_FILE [repetitions]
// Prints one JSON line: messages, bytes (UTF-8 bytes of the texts), the median, best and mean
// seconds per pass over all texts (wall clock), the CPU seconds per pass (user + system of the
// whole process, its garbage-collector threads included), and the throughput of the median pass
// by wall clock and by CPU time.
'use strict';

const fs = require('fs');

const file = process.argv[2];
if (!file) {
  process.stderr.write('usage: node json_parse.js MESSAGES_FILE [repetitions]\n');
  process.exit(2);
}
const repetitions = Number(process.argv[3] || 5);

const texts = fs.readFileSync(file, 'utf8').split('\n').filter((t) => t.length > 0);
const bytes = texts.reduce((n, t) => n + Buffer.byteLength(t, 'utf8'), 0);

let sink = 0;
function pass() {
  for (let i = 0; i < texts.length; i++) {
    const msg = JSON.parse(texts[i]);
    // Touch the result so the parse cannot be skipped.
    if (msg.type.length === 0) sink++;
  }
}

// Warm-up: let the JIT settle, then time passes for at least half a second per repetition.
const warmUntil = process.hrtime.bigint() + 1_000_000_000n;
while (process.hrtime.bigint() < warmUntil) pass();

const perPass = [];
const cpuPerPass = [];
for (let r = 0; r < repetitions; r++) {
  let passes = 0;
  const cpu = process.cpuUsage();
  const start = process.hrtime.bigint();
  let now = start;
  while (now - start < 500_000_000n || passes < 3) {
    pass();
    passes++;
    now = process.hrtime.bigint();
  }
  const used = process.cpuUsage(cpu);
  perPass.push(Number(now - start) / 1e9 / passes);
  cpuPerPass.push((used.user + used.system) / 1e6 / passes);
}

const medianOf = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const sorted = [...perPass].sort((a, b) => a - b);
const median = medianOf(perPass);
const cpuMedian = medianOf(cpuPerPass);
const mean = perPass.reduce((a, b) => a + b, 0) / perPass.length;
process.stdout.write(
  JSON.stringify({
    node: process.version,
    messages: texts.length,
    bytes,
    seconds_per_pass_median: median,
    seconds_per_pass_best: sorted[0],
    seconds_per_pass_mean: mean,
    cpu_seconds_per_pass_median: cpuMedian,
    mb_per_s: bytes / median / 1e6,
    messages_per_s: texts.length / median,
    cpu_mb_per_s: bytes / cpuMedian / 1e6,
    cpu_messages_per_s: texts.length / cpuMedian,
    sink,
  }) + '\n',
);
