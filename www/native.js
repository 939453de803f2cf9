// The functions that Lumirek for Windows gives the page, its events, and the mark that it is
// there. In an ordinary browser tab, and in the browser that the program opens when its window
// cannot start, none of them exist.
'use strict';

const LumNative = (() => {
  const isWindowsApp = () => window.__LUM_WINDOWS_NATIVE__ === true;

  // The shell takes bare base64: a data: prefix would be decoded into the file.
  function toBase64(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  // A voice pack (bytes, or a Blob such as a chosen file) goes onto the card as bytes through the
  // program's own server when the window offers that road (a ticket, then one POST of the ZIP),
  // else as base64 text. Either way the answer comes when the install is over. The body is sent
  // as a Blob: the browser streams it from its own store, where an array body is copied on the
  // page's thread and holds up its frames.
  async function writeVoicePack(root, pack) {
    const blob = pack instanceof Blob ? pack : new Blob([pack], { type: 'application/zip' });
    if (typeof window.lumWinOpenVoicePackChannel === 'function') {
      const channel = await window.lumWinOpenVoicePackChannel(root);
      if (channel && channel.ok) {
        const response = await fetch(channel.url, { method: 'POST', body: blob });
        if (!response.ok) throw new Error(`voice pack channel: HTTP ${response.status}`);
        return response.json();
      }
    }
    return window.lumWinWriteVoicePack(root, toBase64(new Uint8Array(await blob.arrayBuffer())));
  }

  return {
    isWindowsApp,
    toBase64,
    getDrives: () => window.lumWinGetDrives(),
    writeSound: (root, folder, fileName, bytes) => window.lumWinWriteSound(root, folder, fileName, toBase64(bytes)),
    saveFile: (fileName, bytes) => window.lumWinSaveFile(fileName, toBase64(bytes)),
    openExternal: (url) => window.lumWinOpenExternal(url),
    openSoundsFolder: (folder) => window.lumWinOpenSoundsFolder(folder),
    writeVoicePack,
    // A card plugged in or pulled out; the page asks for the drives again.
    onDrivesChange: (handler) => window.addEventListener('lumwindriveschange', () => handler()),
    // { files_done, files_total, bytes_done, bytes_total } while a pack goes onto the card.
    onPackProgress: (handler) => window.addEventListener('lumwinpackprogress', (event) => handler(event.detail)),
  };
})();
