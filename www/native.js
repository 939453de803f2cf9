// The five functions that Lumirek for Windows gives the page, and the mark that it is there.
// In an ordinary browser tab, and in the browser that the program opens when its window cannot
// start, none of them exist.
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

  return {
    isWindowsApp,
    toBase64,
    getDrives: () => window.lumWinGetDrives(),
    writeSound: (root, folder, fileName, bytes) => window.lumWinWriteSound(root, folder, fileName, toBase64(bytes)),
    saveFile: (fileName, bytes) => window.lumWinSaveFile(fileName, toBase64(bytes)),
    openExternal: (url) => window.lumWinOpenExternal(url),
    openSoundsFolder: (folder) => window.lumWinOpenSoundsFolder(folder),
  };
})();
