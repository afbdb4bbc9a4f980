#!/usr/bin/env node
// Side-by-side summary of bench/dxtrade/run.sh: reads WORK_DIR/cpp.json (Google Benchmark),
// WORK_DIR/node.json (json_parse.js) and WORK_DIR/cli/time.N.txt (/usr/bin/time -v).
//   node bench/dxtrade/summary.js WORK_DIR CLI_RUNS
// MB are 10^6 bytes of message text. "wall" figures divide by elapsed time, "CPU" figures by the
// CPU time of the measuring thread (C++) or process (Node, garbage collector included); on a busy
// machine the CPU figures are the steadier comparison.
'use strict';

const fs = require('fs');
const path = require('path');

const work = process.argv[2];
const cliRuns = Number(process.argv[3] || 0);
const cpp = JSON.parse(fs.readFileSync(path.join(work, 'cpp.json'), 'utf8'));
const node = JSON.parse(fs.readFileSync(path.join(work, 'node.json'), 'utf8'));

const toSeconds = { ns: 1e-9, us: 1e-6, ms: 1e-3, s: 1 };
function cppRow(name) {
  const runs = cpp.benchmarks.filter((b) => b.run_name === name);
  const b = runs.find((r) => r.aggregate_name === 'median') || runs[0];
  if (!b) return null;
  const unit = toSeconds[b.time_unit || 'ns'];
  const wall = b.real_time * unit;
  const cpu = b.cpu_time * unit;
  return {
    wall_ms: wall * 1e3,
    cpu_ms: cpu * 1e3,
    mb: b.text_MB / wall,
    msgs: b.messages / wall,
    cpu_mb: b.text_MB / cpu,
    cpu_msgs: b.messages / cpu,
  };
}

const rows = [
  ['pipeline (one message per frame)', cppRow('BM_Pipeline/framing:0/real_time')],
  ['pipeline (10 per frame, 16K split)', cppRow('BM_Pipeline/framing:1/real_time')],
  ['simdjson DOM parse only', cppRow('BM_SimdjsonParse/real_time')],
  ['Node JSON.parse only', {
    wall_ms: node.seconds_per_pass_median * 1e3,
    cpu_ms: node.cpu_seconds_per_pass_median * 1e3,
    mb: node.mb_per_s,
    msgs: node.messages_per_s,
    cpu_mb: node.cpu_mb_per_s,
    cpu_msgs: node.cpu_messages_per_s,
  }],
  ['stage: frame splitting', cppRow('BM_StageSplit/framing:0/real_time')],
  ['stage: envelope+dispatch+events', cppRow('BM_StageMessageEvents/real_time')],
  ['stage: apply', cppRow('BM_StageApply/real_time')],
];

const num = (v, d = 1) => (v === undefined || v === null ? '-' : v.toFixed(d));
const pad = (s, n) => String(s).padStart(n);
console.log(`DXtrade first burst: ${node.messages} messages, ${(node.bytes / 1e6).toFixed(2)} MB of message text`);
console.log(`(medians; machine load average ${require('os').loadavg().map((l) => l.toFixed(1)).join(' ')})`);
console.log('');
console.log(
  `${'case'.padEnd(36)}${pad('wall ms', 9)}${pad('CPU ms', 9)}${pad('MB/s', 9)}${pad('msg/s', 10)}` +
    `${pad('CPU MB/s', 10)}${pad('CPU msg/s', 11)}`,
);
for (const [label, r] of rows) {
  if (!r) continue;
  console.log(
    `${label.padEnd(36)}${pad(num(r.wall_ms, 2), 9)}${pad(num(r.cpu_ms, 2), 9)}${pad(num(r.mb), 9)}` +
      `${pad(Math.round(r.msgs), 10)}${pad(num(r.cpu_mb), 10)}${pad(Math.round(r.cpu_msgs), 11)}`,
  );
}
const pipeline = rows[0][1];
const nodeRow = rows[3][1];
if (pipeline) {
  const wallRatio = pipeline.mb / nodeRow.mb;
  const cpuRatio = pipeline.cpu_mb / nodeRow.cpu_mb;
  console.log('');
  console.log(
    `pipeline / Node JSON.parse throughput: ${wallRatio.toFixed(2)}x (wall), ${cpuRatio.toFixed(2)}x (CPU)` +
      `  target >= 2x: ${cpuRatio >= 2 && wallRatio >= 2 ? 'met' : 'MISSED'}`,
  );
}

if (cliRuns > 0) {
  console.log('');
  console.log('quennet-cli status against quennet-sim with this burst (/usr/bin/time -v)');
  for (let i = 1; i <= cliRuns; i++) {
    const file = path.join(work, 'cli', `time.${i}.txt`);
    if (!fs.existsSync(file)) continue;
    const text = fs.readFileSync(file, 'utf8');
    const field = (re) => Number((text.match(re) || [])[1]);
    const user = field(/User time \(seconds\): ([\d.]+)/);
    const sys = field(/System time \(seconds\): ([\d.]+)/);
    const rss = field(/Maximum resident set size \(kbytes\): (\d+)/);
    const wall = (text.match(/Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): ([\d:.]+)/) || [])[1];
    const cpuMs = (user + sys) * 1000;
    const note = i === 1 ? ' (moves the credentials into the keyring)' : '';
    console.log(
      `  run ${i}: user+sys ${cpuMs.toFixed(0)} ms (user ${(user * 1000).toFixed(0)}, sys ${(sys * 1000).toFixed(0)})` +
        `  peak RSS ${((rss * 1024) / 1e6).toFixed(1)} MB (${rss} KiB)  wall ${wall}${note}` +
        `  targets <= 150 ms: ${cpuMs <= 150 ? 'met' : 'MISSED'}, <= 40 MB: ${rss * 1024 <= 40e6 ? 'met' : 'MISSED'}`,
    );
  }
  console.log('  (the wall time is mostly the connect sequence\'s fixed waits, which take no CPU)');
}
