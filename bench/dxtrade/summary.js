#!/usr/bin/env node
// Side-by-side summary of bench/dxtrade/run.sh. Reads, from WORK_DIR:
//   cpp.json                     every C++ case once (Google Benchmark JSON)
//   rounds/cpp.N.json, node.N.json   the alternating rounds: pipeline + simdjson, then Node
//   cli/time.N.txt               /usr/bin/time -v of each quennet-cli status run
//   node bench/dxtrade/summary.js WORK_DIR ROUNDS CLI_RUNS
// MB are 10^6 bytes of message text. "wall" figures divide by elapsed time, "CPU" figures by the
// CPU time of the measuring thread (C++) or of the whole process (Node, its garbage collector
// included). On a shared machine the CPU figures are the steadier ones; the ratio of each round
// compares figures taken one right after the other.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');

const work = process.argv[2];
const rounds = Number(process.argv[3] || 0);
const cliRuns = Number(process.argv[4] || 0);
const readJson = (file) => JSON.parse(fs.readFileSync(path.join(work, file), 'utf8'));

const toSeconds = { ns: 1e-9, us: 1e-6, ms: 1e-3, s: 1 };
const median = (list) => {
  const s = [...list].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// One Google Benchmark case as throughput figures.
function cppFigures(doc, name) {
  const b = doc.benchmarks.find((r) => r.run_name === name && (!r.aggregate_name || r.aggregate_name === 'median'));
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

function nodeFigures(n) {
  return {
    wall_ms: n.seconds_per_pass_median * 1e3,
    cpu_ms: n.cpu_seconds_per_pass_median * 1e3,
    mb: n.mb_per_s,
    msgs: n.messages_per_s,
    cpu_mb: n.cpu_mb_per_s,
    cpu_msgs: n.cpu_messages_per_s,
  };
}

// The median of each figure over the rounds.
function medianFigures(list) {
  const out = {};
  for (const key of Object.keys(list[0])) out[key] = median(list.map((f) => f[key]));
  return out;
}

const kPipeline = 'BM_Pipeline/framing:0/real_time';
const kSimdjson = 'BM_SimdjsonParse/real_time';
const perRound = [];
for (let r = 1; r <= rounds; r++) {
  const cpp = readJson(`rounds/cpp.${r}.json`);
  perRound.push({
    pipeline: cppFigures(cpp, kPipeline),
    simdjson: cppFigures(cpp, kSimdjson),
    node: nodeFigures(readJson(`rounds/node.${r}.json`)),
  });
}
const all = readJson('cpp.json');
const node = readJson(`rounds/node.1.json`);

const num = (v, d = 1) => (v === undefined || v === null || Number.isNaN(v) ? '-' : v.toFixed(d));
const pad = (s, n) => String(s).padStart(n);
const row = (label, f) => {
  if (!f) return;
  console.log(
    `${label.padEnd(38)}${pad(num(f.wall_ms, 2), 9)}${pad(num(f.cpu_ms, 2), 9)}${pad(num(f.mb), 9)}` +
      `${pad(Math.round(f.msgs), 10)}${pad(num(f.cpu_mb), 10)}${pad(Math.round(f.cpu_msgs), 11)}`,
  );
};

console.log(`DXtrade first burst: ${node.messages} messages, ${(node.bytes / 1e6).toFixed(2)} MB of message text`);
console.log(`machine load average now: ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log('');
console.log(
  `${'case'.padEnd(38)}${pad('wall ms', 9)}${pad('CPU ms', 9)}${pad('MB/s', 9)}${pad('msg/s', 10)}` +
    `${pad('CPU MB/s', 10)}${pad('CPU msg/s', 11)}`,
);
if (perRound.length > 0) {
  console.log(`-- median of ${perRound.length} alternating rounds`);
  row('pipeline: split+envelope+dispatch+apply', medianFigures(perRound.map((p) => p.pipeline)));
  row('simdjson DOM parse only', medianFigures(perRound.map((p) => p.simdjson)));
  row('Node JSON.parse only', medianFigures(perRound.map((p) => p.node)));
}
console.log('-- every C++ case, one run');
row('pipeline (one message per frame)', cppFigures(all, kPipeline));
row('pipeline (10 per frame, 16K split)', cppFigures(all, 'BM_Pipeline/framing:1/real_time'));
row('simdjson DOM parse only', cppFigures(all, kSimdjson));
row('stage: frame splitting', cppFigures(all, 'BM_StageSplit/framing:0/real_time'));
row('stage: envelope+dispatch+events', cppFigures(all, 'BM_StageMessageEvents/real_time'));
row('stage: apply', cppFigures(all, 'BM_StageApply/real_time'));

if (perRound.length > 0) {
  const wallRatios = perRound.map((p) => p.pipeline.mb / p.node.mb);
  const cpuRatios = perRound.map((p) => p.pipeline.cpu_mb / p.node.cpu_mb);
  const wall = median(wallRatios);
  const cpu = median(cpuRatios);
  console.log('');
  console.log(`pipeline / Node JSON.parse throughput per round (CPU): ${cpuRatios.map((x) => x.toFixed(2)).join(' ')}`);
  console.log(`median: ${cpu.toFixed(2)}x by CPU time, ${wall.toFixed(2)}x by wall time`);
}

const byType = all.benchmarks.filter(
  (b) => b.run_name.startsWith('BM_StageByType/') && (b.aggregate_name === 'median' || !b.aggregate_name),
);
if (byType.length > 0) {
  console.log('');
  console.log('envelope+dispatch+events by message type (CPU per pass over all messages of the type)');
  for (const b of byType) {
    const cpu = b.cpu_time * toSeconds[b.time_unit || 'ns'];
    const type = b.run_name.split('/')[1];
    console.log(
      `  ${type.padEnd(32)}${pad(b.messages, 6)} msgs ${pad(num(b.text_MB, 3), 7)} MB ` +
        `${pad(num(cpu * 1e3, 3), 8)} ms CPU ${pad(num(b.text_MB / cpu), 8)} MB/s`,
    );
  }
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
    const cpuMs = Math.round((user + sys) * 1000); // /usr/bin/time gives hundredths of a second
    const note = i === 1 ? ' (moves the credentials into the keyring)' : '';
    console.log(
      `  run ${i}: user+sys ${cpuMs.toFixed(0)} ms (user ${(user * 1000).toFixed(0)}, sys ${(sys * 1000).toFixed(0)})` +
        `  peak RSS ${((rss * 1024) / 1e6).toFixed(1)} MB (${rss} KiB)  wall ${wall}${note}` +
        `  targets <= 200 ms: ${cpuMs <= 200 ? 'met' : 'MISSED'}, <= 50 MB: ${rss * 1024 <= 50e6 ? 'met' : 'MISSED'}`,
    );
  }
  console.log("  (the wall time is mostly the connect sequence's fixed waits, which take no CPU)");
}
