// A voice pack as a ZIP archive, built in the page: stored entries (WAV does not compress
// usefully), CRC-32 and UTF-8 names, readable by Windows Explorer and every unzip tool.
'use strict';

const LumZip = (() => {
  const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    let crc = 0xffffffff;
    for (let i = 0; i < bytes.length; i++) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
  }

  function dosTimeAndDate(date) {
    const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
    const day = ((Math.max(date.getFullYear(), 1980) - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
    return [time, day];
  }

  // files: [{ name: 'SOUNDS/ru/hello.wav', data: Uint8Array }]
  function build(files, date = new Date()) {
    const [time, day] = dosTimeAndDate(date);
    const encoder = new TextEncoder();
    const entries = files.map((file) => ({ name: encoder.encode(file.name), data: file.data, crc: crc32(file.data) }));
    const localSize = entries.reduce((sum, e) => sum + 30 + e.name.length + e.data.length, 0);
    const centralSize = entries.reduce((sum, e) => sum + 46 + e.name.length, 0);
    const out = new Uint8Array(localSize + centralSize + 22);
    const view = new DataView(out.buffer);
    let at = 0;
    const u16 = (value) => { view.setUint16(at, value, true); at += 2; };
    const u32 = (value) => { view.setUint32(at, value, true); at += 4; };
    const bytes = (data) => { out.set(data, at); at += data.length; };
    // Fields shared by the local and the central header: version needed, UTF-8 flag, stored, ...
    const common = (e) => { u16(10); u16(0x0800); u16(0); u16(time); u16(day); u32(e.crc); u32(e.data.length); u32(e.data.length); u16(e.name.length); u16(0); };

    for (const e of entries) {
      e.offset = at;
      u32(0x04034b50);
      common(e);
      bytes(e.name);
      bytes(e.data);
    }
    const centralStart = at;
    for (const e of entries) {
      u32(0x02014b50);
      u16(20);  // made by: MS-DOS attributes, version 2.0
      common(e);
      u16(0); u16(0); u16(0); u32(0);  // comment, disk, internal and external attributes
      u32(e.offset);
      bytes(e.name);
    }
    u32(0x06054b50);
    u16(0); u16(0);
    u16(entries.length); u16(entries.length);
    u32(centralSize);
    u32(centralStart);
    u16(0);
    return out;
  }

  return { crc32, build };
})();
