#!/usr/bin/env node
// Runs the pitch network twice on the same audio: the TensorFlow.js graph model on tfjs's pure-JavaScript CPU
// backend, and the converted ONNX model on ONNX Runtime. Prints the largest difference of each output and exits 0
// when all stay within the tolerance, 1 when one does not, 2 when it cannot run, 77 when a peer is not installed.
//   node pitch_model_outputs.cjs <node_modules folder> <model.json> <converted.onnx> [tolerance]
'use strict';
const fs = require('fs');
const path = require('path');

const [nodeModules, modelJson, onnxPath, toleranceText] = process.argv.slice(2);
if (!nodeModules || !modelJson || !onnxPath) {
  console.error('usage: pitch_model_outputs.cjs <node_modules folder> <model.json> <converted.onnx> [tolerance]');
  process.exit(2);
}
const tolerance = toleranceText ? Number(toleranceText) : 1e-4;
for (const [what, file] of [['the peers', path.join(nodeModules, '@tensorflow', 'tfjs')],
                            ['the peers', path.join(nodeModules, 'onnxruntime-node')],
                            ['the TensorFlow.js model', modelJson], ['the converted model', onnxPath]]) {
  if (!fs.existsSync(file)) {
    console.log(`SKIPPED: ${what} are not installed (${file} is missing): run scripts/install-deps.sh`);
    process.exit(77);
  }
}
const tf = require(path.join(nodeModules, '@tensorflow', 'tfjs'));
const ort = require(path.join(nodeModules, 'onnxruntime-node'));
const {loadGraph} = require('./tfjs_graph.cjs');

const WINDOW = 43844;
// Two windows of a batch, so the batch dimension is exercised as well: a chord with a vibrato and a click train over
// low noise, and a glide from bass to treble. A fixed generator: both runs see the same samples.
function audio(batch) {
  const data = new Float32Array(batch * WINDOW);
  let seed = 12345;
  const noise = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648 - 0.5;
  };
  for (let i = 0; i < WINDOW; ++i) {
    const t = i / 22050;
    const vibrato = 1 + 0.01 * Math.sin(2 * Math.PI * 5 * t);
    let a = 0;
    for (const f of [220, 277.18, 329.63]) a += 0.2 * Math.sin(2 * Math.PI * f * vibrato * t);
    if (i % 5512 < 40) a += 0.5;
    data[i] = a + 0.01 * noise();
    if (batch > 1) {
      const f = 55 * Math.pow(2, 5 * t / 2);
      data[WINDOW + i] = 0.5 * Math.sin(2 * Math.PI * 55 * (Math.pow(2, 5 * t / 2) - 1) / (5 * Math.log(2) / 2));
      if (f > 4000) data[WINDOW + i] = 0;
    }
  }
  return data;
}

async function main() {
  const graph = await loadGraph(tf, modelJson);
  const batch = 2;
  const input = audio(batch);
  const names = {note: 'Identity_1', onset: 'Identity_2', contour: 'Identity'};
  const expected = graph.execute(tf.tensor3d(input, [batch, WINDOW, 1]), Object.values(names));
  const session = await ort.InferenceSession.create(onnxPath);
  const feeds = {[session.inputNames[0]]: new ort.Tensor('float32', input, [batch, WINDOW, 1])};
  const got = await session.run(feeds);
  let worst = 0;
  let ok = true;
  Object.keys(names).forEach((name, i) => {
    const want = expected[i].dataSync();
    const have = got[name];
    if (!have) {
      console.log(`${name}: missing from the converted model's outputs (${session.outputNames.join(', ')})`);
      ok = false;
      return;
    }
    const shape = expected[i].shape.join('x');
    if (have.dims.join('x') !== shape) {
      console.log(`${name}: shape ${have.dims.join('x')}, TensorFlow.js gives ${shape}`);
      ok = false;
      return;
    }
    let largest = 0;
    let at = 0;
    let peak = 0;
    for (let k = 0; k < want.length; ++k) {
      const d = Math.abs(want[k] - have.data[k]);
      if (!(d <= largest)) {
        largest = d;
        at = k;
      }
      peak = Math.max(peak, want[k]);
    }
    worst = Math.max(worst, largest);
    console.log(`${name} [${shape}]: largest difference ${largest.toExponential(3)} at ${at}` +
                ` (largest value ${peak.toFixed(4)})`);
    if (!(largest <= tolerance) || peak < 0.05) ok = false;
  });
  console.log(ok ? `equal within ${tolerance}`
                  : `DIFFERENT (tolerance ${tolerance}, or an output near zero throughout)`);
  process.exit(ok ? 0 : 1);
}
main().catch(error => {
  console.error(error && error.stack ? error.stack : error);
  process.exit(2);
});
