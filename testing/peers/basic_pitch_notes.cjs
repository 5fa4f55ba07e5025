#!/usr/bin/env node
// The note events of @spotify/basic-pitch for mono float32 audio at 22,050 Hz, as JSON on stdout:
//   node basic_pitch_notes.cjs <node_modules folder> <audio.f32> [onset,frame,minLength ...] [--time]
// The package's own model (model/model.json), windowing, note tracking (outputToNotesPoly with the inferred
// onsets and the leftover-energy pass) and frame-to-time conversion; the model runs once and the notes are tracked
// once for each setting (default 0.5,0.3,11), one result each. --time adds the seconds the model and the note
// tracking took, for the benchmark. Exit 77 when the peers are not installed, 2 when it cannot run.
'use strict';
const fs = require('fs');
const path = require('path');

const args = process.argv.slice(2);
const timed = args.includes('--time');
const [nodeModules, audioPath, ...settingTexts] = args.filter(a => a !== '--time');
const settings = (settingTexts.length ? settingTexts : ['0.5,0.3,11']).map(t => t.split(',').map(Number));
if (!nodeModules || !audioPath || settings.some(s => s.length !== 3 || s.some(v => !Number.isFinite(v)))) {
  console.error('usage: basic_pitch_notes.cjs <node_modules folder> <audio.f32> [onset,frame,minLength ...] [--time]');
  process.exit(2);
}
const packageDir = path.join(nodeModules, '@spotify', 'basic-pitch');
if (!fs.existsSync(path.join(packageDir, 'model', 'model.json')) ||
    !fs.existsSync(path.join(nodeModules, '@tensorflow', 'tfjs'))) {
  console.log(`SKIPPED: @spotify/basic-pitch or @tensorflow/tfjs is not installed in ${nodeModules}`);
  process.exit(77);
}
// Its note tracking is silent about the backend; tfjs's hint about a native backend goes to stderr, not the JSON.
const log = console.log;
console.log = (...a) => console.error(...a);
const tf = require(path.join(nodeModules, '@tensorflow', 'tfjs'));
const bp = require(packageDir);
const {loadGraph} = require('./tfjs_graph.cjs');

async function main() {
  const bytes = fs.readFileSync(audioPath);
  const audio = new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
  const model = await loadGraph(tf, path.join(packageDir, 'model', 'model.json'));
  const basicPitch = new bp.BasicPitch(Promise.resolve(model));
  const frames = [];
  const onsets = [];
  const contours = [];
  const started = process.hrtime.bigint();
  await basicPitch.evaluateModel(audio, (f, o, c) => {
    frames.push(...f);
    onsets.push(...o);
    contours.push(...c);
  }, () => {});
  const modelDone = process.hrtime.bigint();
  const results = settings.map(([onset, frame, minLength]) => {
    // The tracking writes into the matrices it is given: each setting gets copies.
    const events = bp.outputToNotesPoly(frames.map(r => r.slice()), onsets.map(r => r.slice()), onset, frame,
                                        minLength, true, null, null, true, 11);
    const timedNotes = bp.noteFramesToTime(bp.addPitchBendsToNoteEvents(contours, events));
    return events.map((e, i) => ({
      startFrame: e.startFrame,
      durationFrames: e.durationFrames,
      pitch: e.pitchMidi,
      amplitude: e.amplitude,
      start: timedNotes[i].startTimeSeconds,
      end: timedNotes[i].startTimeSeconds + timedNotes[i].durationSeconds,
    }));
  });
  const finished = process.hrtime.bigint();
  const result = {frames: frames.length, results};
  if (timed) {
    result.modelSeconds = Number(modelDone - started) / 1e9;
    result.totalSeconds = Number(finished - started) / 1e9;
  }
  log(JSON.stringify(result));
}
main().catch(error => {
  console.error(error && error.stack ? error.stack : error);
  process.exit(2);
});
