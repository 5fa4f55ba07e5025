// Loads a TensorFlow.js graph model from its model.json and weight files on disk, with the tfjs found in the given
// node_modules folder (the pure-JavaScript CPU backend: the peers' reference runs).
'use strict';
const fs = require('fs');
const path = require('path');

async function loadGraph(tf, modelJson) {
  await tf.setBackend('cpu');
  const model = JSON.parse(fs.readFileSync(modelJson, 'utf8'));
  const dir = path.dirname(modelJson);
  const shards = model.weightsManifest.flatMap(g => g.paths.map(p => fs.readFileSync(path.join(dir, p))));
  const joined = Buffer.concat(shards);
  return tf.loadGraphModel(tf.io.fromMemory({
    modelTopology: model.modelTopology,
    weightSpecs: model.weightsManifest.flatMap(g => g.weights),
    weightData: joined.buffer.slice(joined.byteOffset, joined.byteOffset + joined.byteLength),
    format: model.format,
    generatedBy: model.generatedBy,
    convertedBy: model.convertedBy,
    signature: model.signature,
  }));
}

module.exports = {loadGraph};
