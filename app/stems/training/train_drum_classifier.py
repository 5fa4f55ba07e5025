#!/usr/bin/python3
"""Trains the drum classifier and writes it as the program's stored block (app/stems/drum_classifier_weights.cpp).

Recipe (seed 20261219):
- 320 renders of about 20 s each: General MIDI drum grooves (kick, snare, hats or ride, crashes, tom fills, clap,
  side stick, tambourine, cowbell, congas and bongos), straight sixteenths or shuffled triplets, at 70..160 BPM
  (none in 100..112, which the held-out tests use), velocities 45..127, timing spread of 4 ms.
- FluidSynth renders them at 44,100 Hz from the installed TimGM6mb SoundFont with the kits Standard, Power, Jazz,
  Electronic, TR 808 and Orchestra (Room and Brush are held out), half of them with a bass line on a second render,
  mixed at 0..0.6 of the drums, a random tilt of the spectrum (first-order low and high shelves, each band added at
  -0.6..0.8 of its level, so no drum is known by one kit's balance of lows and highs), and white noise 30..60 dB
  below full scale.
- stems_drum_features finds the onsets and their 458 features with the program's own code; an onset's classes are
  the drums whose MIDI notes start 35 ms before to 25 ms after it.
- A 458-128-48-12 network (ReLU, ReLU, logistic) learns them by binary cross-entropy with Adam (rate 0.001, batches
  of 128, 60 passes); weights and biases are stored as int16 over one scale per layer.

Usage: train_drum_classifier.py <stems_drum_features> <output .cpp>
Needs fluidsynth and numpy (Debian: fluidsynth, timgm6mb-soundfont, python3-numpy).
"""
import base64
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

SEED = 20261219
RATE = 44100
SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
TRAINING_KITS = [0, 16, 32, 24, 25, 48]
THRESHOLDS = [0.45, 0.4, 0.45, 0.45, 0.5, 0.4, 0.4, 0.35, 0.45, 0.35, 0.3, 0.45]
SIZES = [458, 128, 48, 12]

# General MIDI drum note -> class of the classifier.
CLASS_OF = {35: 0, 36: 0, 38: 1, 40: 1, 37: 2, 39: 3, 42: 4, 44: 4, 46: 5, 49: 6, 57: 6, 52: 6, 55: 6, 51: 7, 59: 7,
            53: 7, 41: 8, 43: 8, 45: 8, 47: 8, 48: 8, 50: 8, 54: 9, 56: 10, 60: 11, 61: 11, 62: 11, 63: 11, 64: 11}


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def write_midi(path, events, program, kit, bass):
    """events: (seconds, channel, note, velocity, length seconds); one tempo of 120 BPM, 960 ticks a beat."""
    ticks = lambda seconds: int(round(seconds * 1920))
    stream = []
    for time, channel, note, velocity, length in events:
        stream.append((ticks(time), 1, bytes([0x90 | channel, note, velocity])))
        stream.append((ticks(time + length), 0, bytes([0x80 | channel, note, 0])))
    stream.sort(key=lambda e: (e[0], e[1]))
    track = bytearray()
    track += b"\x00\xff\x51\x03\x07\xa1\x20"
    track += b"\x00" + bytes([0xC9, kit])
    track += b"\x00" + bytes([0xC0, program])
    now = 0
    for tick, _, data in stream:
        track += variable_length(tick - now) + data
        now = tick
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 960))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def groove(rng, tempo, seconds):
    """Drum events of one render and the bass line beside them."""
    shuffle = rng.random() < 0.25
    per_beat = 3 if shuffle else 4
    step = 60.0 / tempo / per_beat
    steps_per_bar = 4 * per_beat
    kick = rng.random(steps_per_bar) < 0.22
    kick[0] = True
    snare_note = rng.choice([38, 38, 38, 40, 39, 37])
    hat = rng.choice([42, 42, 42, 51, 44, 54])
    hat_every = rng.choice([1, 2]) if not shuffle else rng.choice([1, 3])
    drums, bass = [], []
    bars = int(seconds / (steps_per_bar * step))
    for bar in range(bars):
        fill = rng.random() < 0.25
        for s in range(steps_per_bar):
            t = (bar * steps_per_bar + s) * step
            jitter = lambda: t + rng.normal(0, 0.004)
            velocity = lambda lo=45: int(rng.integers(lo, 128))
            if fill and s >= steps_per_bar // 2:
                if rng.random() < 0.6:
                    drums.append((jitter(), 9, int(rng.choice([41, 43, 45, 47, 48, 50])), velocity(), 0.2))
                continue
            if kick[s] or (rng.random() < 0.04):
                drums.append((jitter(), 9, int(rng.choice([36, 36, 35])), velocity(70), 0.2))
            if s % per_beat == 0 and (s // per_beat) % 2 == 1:
                drums.append((jitter(), 9, int(snare_note), velocity(70), 0.2))
            elif rng.random() < 0.05:
                drums.append((jitter(), 9, 38, velocity(), 0.2))
            if s % hat_every == 0:
                note = hat
                if hat in (42, 44) and s % per_beat == per_beat // 2 and rng.random() < 0.15:
                    note = 46
                drums.append((jitter(), 9, int(note), velocity(), 0.2))
            if s == 0 and (bar % 4 == 0 or rng.random() < 0.15):
                drums.append((jitter(), 9, int(rng.choice([49, 49, 57, 55, 52])), velocity(70), 0.5))
            for extra, chance in ((54, 0.03), (56, 0.03), (39, 0.02), (37, 0.02), (60, 0.02), (61, 0.02),
                                  (62, 0.02), (63, 0.02), (64, 0.02), (53, 0.01), (46, 0.02)):
                if rng.random() < chance:
                    drums.append((jitter(), 9, extra, velocity(), 0.2))
            if s % 2 == 0 and rng.random() < 0.7:
                bass.append((t, 0, int(rng.integers(28, 53)), velocity(60), 2 * step * 0.9))
    # Hits on their own now and then, so each drum is also heard alone.
    for _ in range(int(seconds)):
        drums.append((rng.uniform(0.2, seconds - 0.5), 9, int(rng.choice(list(CLASS_OF))), int(rng.integers(45, 128)),
                      0.2))
    return drums, bass


def render(midi, raw):
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(RATE), "-T", "raw", "-O", "float", "-F", raw,
                    SOUNDFONT, midi], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stereo = np.fromfile(raw, dtype="<f4")
    return stereo.reshape(-1, 2).mean(axis=1)


def tilt(signal, low_gain, high_gain):
    """The signal with its band below about 200 Hz and its band above about 5 kHz raised or lowered (first-order
    shelves applied to the spectrum)."""
    spectrum = np.fft.rfft(signal)
    f = np.fft.rfftfreq(len(signal), 1.0 / RATE)
    low = 1.0 / np.sqrt(1.0 + (f / 200.0) ** 2)
    high = (f / 5000.0) / np.sqrt(1.0 + (f / 5000.0) ** 2)
    return np.fft.irfft(spectrum * (1.0 + low_gain * low + high_gain * high), len(signal))


def examples(rng, tool, folder, index):
    tempo = rng.uniform(70, 160)
    while 100 <= tempo <= 112:
        tempo = rng.uniform(70, 160)
    seconds = 20.0
    drums, bass = groove(rng, tempo, seconds)
    kit = int(rng.choice(TRAINING_KITS))
    drum_mid, bass_mid = os.path.join(folder, "d.mid"), os.path.join(folder, "b.mid")
    write_midi(drum_mid, [e for e in drums if e[0] >= 0], 0, kit, False)
    mix = render(drum_mid, os.path.join(folder, "d.raw"))
    if index % 2 == 1:
        write_midi(bass_mid, bass, int(rng.choice([32, 33, 34, 38])), kit, True)
        line = render(bass_mid, os.path.join(folder, "b.raw"))
        length = min(len(mix), len(line))
        mix = mix[:length] + rng.uniform(0, 0.6) * line[:length]
    mix = tilt(mix, rng.uniform(-0.6, 0.8), rng.uniform(-0.6, 0.8))
    mix = mix + rng.normal(0, 10 ** (-rng.uniform(30, 60) / 20), len(mix))
    mix = (mix * rng.uniform(0.3, 1.0)).astype("<f4")
    signal, features = os.path.join(folder, "m.f32"), os.path.join(folder, "m.bin")
    mix.tofile(signal)
    subprocess.run([tool, signal, features], check=True)
    data = open(features, "rb").read()
    count = struct.unpack("<i", data[:4])[0]
    rows = np.frombuffer(data[4:], dtype="<f4").reshape(count, 459)
    starts = np.array([e[0] for e in drums])
    labels = np.zeros((count, 12), dtype=np.float32)
    for i, time in enumerate(rows[:, 0]):
        for j in np.nonzero((starts >= time - 0.035) & (starts <= time + 0.025))[0]:
            labels[i, CLASS_OF[drums[j][2]]] = 1.0
    return rows[:, 1:].copy(), labels


def train(x, y, rng):
    weights, biases = [], []
    for i in range(3):
        weights.append(rng.normal(0, np.sqrt(2.0 / SIZES[i]), (SIZES[i + 1], SIZES[i])).astype(np.float64))
        biases.append(np.zeros(SIZES[i + 1]))
    params = weights + biases
    m = [np.zeros_like(p) for p in params]
    v = [np.zeros_like(p) for p in params]
    step = 0
    for epoch in range(60):
        order = rng.permutation(len(x))
        total = 0.0
        for start in range(0, len(x), 128):
            batch = order[start:start + 128]
            a0 = x[batch]
            z1 = a0 @ weights[0].T + biases[0]
            a1 = np.maximum(z1, 0)
            z2 = a1 @ weights[1].T + biases[1]
            a2 = np.maximum(z2, 0)
            z3 = a2 @ weights[2].T + biases[2]
            out = 1 / (1 + np.exp(-z3))
            target = y[batch]
            total += -np.sum(target * np.log(out + 1e-9) + (1 - target) * np.log(1 - out + 1e-9))
            d3 = (out - target) / len(batch)
            d2 = (d3 @ weights[2]) * (z2 > 0)
            d1 = (d2 @ weights[1]) * (z1 > 0)
            grads = [d1.T @ a0, d2.T @ a1, d3.T @ a2, d1.sum(0), d2.sum(0), d3.sum(0)]
            step += 1
            for i, g in enumerate(grads):
                m[i] = 0.9 * m[i] + 0.1 * g
                v[i] = 0.999 * v[i] + 0.001 * g * g
                params[i] -= 0.001 * (m[i] / (1 - 0.9 ** step)) / (np.sqrt(v[i] / (1 - 0.999 ** step)) + 1e-8)
        print(f"pass {epoch + 1}: loss {total / len(x):.4f}", flush=True)
    return params[:3], params[3:]


def stored_block(weights, biases):
    block = bytearray(struct.pack("<5i", 4, *SIZES))
    for w, b in zip(weights, biases):
        for values in (w, b):
            scale = float(np.max(np.abs(values))) or 1.0
            block += struct.pack("<f", scale)
            block += np.round(values / scale * 32767).clip(-32767, 32767).astype("<i2").tobytes()
    block += struct.pack("<12f", *THRESHOLDS)
    return bytes(block)


def main():
    tool, output = sys.argv[1], sys.argv[2]
    rng = np.random.default_rng(SEED)
    xs, ys = [], []
    with tempfile.TemporaryDirectory() as folder:
        for index in range(320):
            x, y = examples(rng, tool, folder, index)
            xs.append(x)
            ys.append(y)
    x, y = np.concatenate(xs).astype(np.float64), np.concatenate(ys).astype(np.float64)
    print(f"{len(x)} onsets; per class {y.sum(0).astype(int).tolist()}", flush=True)
    weights, biases = train(x, y, rng)
    block = stored_block(weights, biases)
    assert len(block) == 131156, len(block)
    text = base64.b64encode(block).decode()
    lines = [text[i:i + 100] for i in range(0, len(text), 100)]
    with open(output, "w") as f:
        f.write("// The drum classifier's trained weights, written by training/train_drum_classifier.py (its header\n")
        f.write("// holds the recipe and the seed). Base64 of the int16 block the classifier decodes.\n")
        f.write('#include "app/stems/drum_transcription.h"\n\nnamespace brovane::stems {\n\n')
        f.write("extern const char* const drumClassifierStored;\n")
        f.write("const char* const drumClassifierStored =\n")
        for line in lines:
            f.write(f'    "{line}"\n')
        f.write("    ;\n\n} // namespace brovane::stems\n")


if __name__ == "__main__":
    main()
