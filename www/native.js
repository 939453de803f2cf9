// The five functions that Lumirek for Windows gives the page, and what it marks the page with.
// In an ordinary browser tab none of them exist.
'use strict';

const LumNative = (() => {
  const isWindowsApp = () => window.__LUM_WINDOWS_NATIVE__ === true;
  const platform = () => (typeof window.__LUM_PLATFORM__ === 'string' ? window.__LUM_PLATFORM__ : 'browser');

  // The shell takes bare base64: a data: prefix would be decoded into the file.
  function toBase64(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  return {
    isWindowsApp,
    platform,
    toBase64,
    getDrives: () => window.lumWinGetDrives(),
    writeSound: (root, folder, fileName, bytes) => window.lumWinWriteSound(root, folder, fileName, toBase64(bytes)),
    saveFile: (fileName, bytes) => window.lumWinSaveFile(fileName, toBase64(bytes)),
    openExternal: (url) => window.lumWinOpenExternal(url),
    openSoundsFolder: (folder) => window.lumWinOpenSoundsFolder(folder),
  };
})();
