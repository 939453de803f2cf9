// Sounds for the radio: WAV, 16-bit PCM, 32 kHz, mono, the format EdgeTX and OpenTX play.
'use strict';

const LumWav = (() => {
  const RATE = 32000;
  const MAX_SECONDS = 10;

  function encode(samples) {
    const dataBytes = samples.length * 2;
    const view = new DataView(new ArrayBuffer(44 + dataBytes));
    const ascii = (offset, text) => [...text].forEach((c, i) => view.setUint8(offset + i, c.charCodeAt(0)));
    ascii(0, 'RIFF');
    view.setUint32(4, 36 + dataBytes, true);
    ascii(8, 'WAVE');
    ascii(12, 'fmt ');
    view.setUint32(16, 16, true);        // size of the PCM format chunk
    view.setUint16(20, 1, true);         // PCM
    view.setUint16(22, 1, true);         // mono
    view.setUint32(24, RATE, true);
    view.setUint32(28, RATE * 2, true);  // bytes per second
    view.setUint16(32, 2, true);         // bytes per frame
    view.setUint16(34, 16, true);        // bits per sample
    ascii(36, 'data');
    view.setUint32(40, dataBytes, true);
    for (let i = 0; i < samples.length; i++) {
      const s = Math.max(-1, Math.min(1, samples[i] || 0));
      view.setInt16(44 + i * 2, Math.round(s < 0 ? s * 0x8000 : s * 0x7fff), true);
    }
    return new Uint8Array(view.buffer);
  }

  // A short beep with soft edges, for a computer without a microphone.
  function tone(seconds = 1, frequency = 880) {
    const samples = new Float32Array(Math.round(RATE * seconds));
    const fade = Math.round(RATE * 0.02);
    for (let i = 0; i < samples.length; i++) {
      const edge = Math.min(1, i / fade, (samples.length - 1 - i) / fade);
      samples[i] = 0.5 * edge * Math.sin((2 * Math.PI * frequency * i) / RATE);
    }
    return samples;
  }

  async function resample(samples, fromRate) {
    if (fromRate === RATE || samples.length === 0) return samples;
    const length = Math.max(1, Math.round((samples.length * RATE) / fromRate));
    const offline = new OfflineAudioContext(1, length, RATE);
    const buffer = offline.createBuffer(1, samples.length, fromRate);
    buffer.copyToChannel(samples, 0);
    const source = offline.createBufferSource();
    source.buffer = buffer;
    source.connect(offline.destination);
    source.start();
    return (await offline.startRendering()).getChannelData(0);
  }

  // Starts recording from the microphone; stop() gives the samples at 32 kHz.
  async function startRecording() {
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      throw new DOMException('no media devices', 'NotFoundError');
    }
    const stream = await navigator.mediaDevices.getUserMedia({ audio: { channelCount: 1 } });
    const context = new AudioContext();
    const source = context.createMediaStreamSource(stream);
    const processor = context.createScriptProcessor(4096, 1, 1);
    const silent = context.createGain();
    silent.gain.value = 0;  // the processor only runs when connected to the output
    const chunks = [];
    let frames = 0;
    processor.onaudioprocess = (event) => {
      if (frames >= context.sampleRate * MAX_SECONDS) return;
      const chunk = new Float32Array(event.inputBuffer.getChannelData(0));
      chunks.push(chunk);
      frames += chunk.length;
    };
    source.connect(processor);
    processor.connect(silent);
    silent.connect(context.destination);
    return {
      async stop() {
        processor.disconnect();
        source.disconnect();
        stream.getTracks().forEach((track) => track.stop());
        const rate = context.sampleRate;
        await context.close();
        const joined = new Float32Array(frames);
        let offset = 0;
        for (const chunk of chunks) {
          joined.set(chunk, offset);
          offset += chunk.length;
        }
        return resample(joined, rate);
      },
    };
  }

  return { RATE, MAX_SECONDS, encode, tone, startRecording };
})();
