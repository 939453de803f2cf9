"""Code signing of the packages, with a throwaway certificate.

A build of its own (kept beside this test's build folder, so that later runs only re-pack and
re-sign) packs the Lumirek.exe that the main build made, without building the program again. It is
configured with a self-signed certificate whose key is protected by a password, and a local
RFC 3161 timestamp server made with openssl. osslsigncode is replaced by a recorder that
runs it and keeps every file before and after signing, so that each signature can be checked
with `osslsigncode verify` and each signed file compared with its unsigned original.
"""
import argparse
import http.server
import os
import secrets
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'tools'))
from wineprefix import WinePrefix  # noqa: E402

ARGS = None

TSA_CONFIG = """\
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {folder}/tsa_serial
crypto_device = builtin
signer_cert = {folder}/tsa_cert.pem
signer_key = {folder}/tsa_key.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs)


def make_signing_material(folder, password):
    """A code-signing certificate with a password-protected key, and a timestamping authority."""
    env = dict(os.environ, KEY_PASSWORD=password)
    run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-sha256', '-days', '2',
         '-subj', '/CN=Lumirek throwaway signer', '-addext', 'extendedKeyUsage=codeSigning',
         '-keyout', f'{folder}/key.pem', '-passout', 'env:KEY_PASSWORD', '-out', f'{folder}/cert.pem'],
        env=env)
    run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-sha256', '-days', '2', '-nodes',
         '-subj', '/CN=Lumirek throwaway timestamps',
         '-addext', 'extendedKeyUsage=critical,timeStamping',
         '-keyout', f'{folder}/tsa_key.pem', '-out', f'{folder}/tsa_cert.pem'])
    Path(folder, 'tsa_serial').write_text('01\n')
    Path(folder, 'tsa.cnf').write_text(TSA_CONFIG.format(folder=folder))


class TimestampServer(http.server.ThreadingHTTPServer):
    """Answers RFC 3161 requests with `openssl ts -reply`."""

    def __init__(self, folder):
        self.folder = folder
        self.requests = 0
        self.lock = threading.Lock()
        super().__init__(('127.0.0.1', 0), TimestampHandler)


class TimestampHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers['Content-Length']))
        server = self.server
        with server.lock:
            server.requests += 1
            reply = subprocess.run(
                ['openssl', 'ts', '-reply', '-config', f'{server.folder}/tsa.cnf',
                 '-queryfile', '/dev/stdin', '-out', '/dev/stdout'],
                input=query, capture_output=True, check=True).stdout
        self.send_response(200)
        self.send_header('Content-Type', 'application/timestamp-reply')
        self.send_header('Content-Length', str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


# ---- PE files: where the signature lives ----

def pe_signature_fields(data):
    """Offsets of the checksum and of the security directory entry, and that entry's value."""
    (pe_at,) = struct.unpack_from('<I', data, 0x3C)
    if data[pe_at:pe_at + 4] != b'PE\0\0':
        raise ValueError('not a PE file')
    optional_at = pe_at + 24
    (magic,) = struct.unpack_from('<H', data, optional_at)
    directories_at = optional_at + {0x10B: 96, 0x20B: 112}[magic]
    security_at = directories_at + 4 * 8
    return optional_at + 64, security_at, struct.unpack_from('<II', data, security_at)


def without_signature_fields(data, length):
    checksum_at, security_at, _ = pe_signature_fields(data)
    masked = bytearray(data[:length])
    masked[checksum_at:checksum_at + 4] = bytes(4)
    masked[security_at:security_at + 8] = bytes(8)
    return bytes(masked)


def build_signed_packages(test, options, password_env):
    """Configures this test's build with the signing options and the main build's program, and
    builds both packages with the password in the environment; the recorder keeps each signing
    under test.record."""
    test.record = Path(test.folder, 'record')
    test.record.mkdir()
    configure = run(['cmake', '-S', ARGS.source, '-B', ARGS.build_dir,
                     f'-DCMAKE_TOOLCHAIN_FILE={ARGS.source}/cmake/mingw-w64-x86_64-posix.cmake',
                     f'-DOSSLSIGNCODE={ARGS.recorder}', f'-DLUMIREK_PACKAGED_PROGRAM={ARGS.program}',
                     *options])
    test.configure_log = configure.stdout + configure.stderr
    env = {k: v for k, v in os.environ.items() if not k.startswith('LUMIREK_SIGN_')}
    env.update(password_env, SIGNING_RECORD=str(test.record))
    built = subprocess.run(['cmake', '--build', ARGS.build_dir, '-j2', '--target', 'portable_zip', 'installer'],
                           env=env, capture_output=True, text=True)
    test.build_log = built.stdout + built.stderr
    if built.returncode != 0:
        raise AssertionError('signed build failed:\n' + test.build_log[-6000:])
    test.signings = [test.record / str(n) for n in range(len(list(test.record.iterdir())))]
    test.version = next(line.split('=', 1)[1] for line in
                        Path(ARGS.build_dir, 'CMakeCache.txt').read_text().splitlines()
                        if line.startswith('CMAKE_PROJECT_VERSION:'))


def verify(signed, *trust):
    return subprocess.run(['osslsigncode', 'verify', '-in', signed, *trust], capture_output=True, text=True)


class SignedPackages(unittest.TestCase):
    """A PEM certificate and key, the password in LUMIREK_SIGN_PASSWORD, and a timestamp server."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix='lumirek-signing-')
        cls.password = secrets.token_hex(16)
        make_signing_material(cls.folder, cls.password)
        cls.timestamps = TimestampServer(cls.folder)
        threading.Thread(target=cls.timestamps.serve_forever, daemon=True).start()
        build_signed_packages(cls, [f'-DLUMIREK_SIGN_CERT={cls.folder}/cert.pem',
                                    f'-DLUMIREK_SIGN_KEY={cls.folder}/key.pem',
                                    f'-DLUMIREK_SIGN_TIMESTAMP_URL=http://127.0.0.1:{cls.timestamps.server_port}/'],
                              {'LUMIREK_SIGN_PASSWORD': cls.password})

    @classmethod
    def tearDownClass(cls):
        cls.timestamps.shutdown()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def signing(self, name):
        return next(s for s in self.signings if (s / 'name').read_text().strip() == name)

    def test_signs_the_program_then_the_uninstaller_then_the_installer(self):
        names = [(s / 'name').read_text().strip() for s in self.signings]
        self.assertEqual(len(names), 3, names)
        self.assertEqual(names[0], 'Lumirek.exe')
        self.assertEqual(names[2], f'Lumirek-{self.version}-setup.exe')
        self.assertNotIn(names[1], names[::2])  # makensis's temporary uninstaller
        self.assertEqual(self.timestamps.requests, 3)
        self.assertEqual(self.configure_log.count('Code signing:'), 1, self.configure_log)

    def test_each_signature_verifies_with_its_timestamp(self):
        for signing in self.signings:
            with self.subTest((signing / 'name').read_text().strip()):
                verified = verify(signing / 'signed', '-CAfile', f'{self.folder}/cert.pem',
                                  '-TSA-CAfile', f'{self.folder}/tsa_cert.pem')
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                self.assertIn('Signature verification: ok', verified.stdout)
                self.assertIn('Message digest algorithm  : SHA256', verified.stdout)
                self.assertIn('Lumirek throwaway signer', verified.stdout)
                self.assertIn('Timestamp Server Signature verification: ok', verified.stdout)
                # The certificate is no trusted publisher: without it as anchor the chain fails.
                self.assertNotEqual(verify(signing / 'signed').returncode, 0)

    def test_signing_adds_only_the_signature(self):
        for signing in self.signings:
            with self.subTest((signing / 'name').read_text().strip()):
                unsigned = (signing / 'unsigned').read_bytes()
                signed = (signing / 'signed').read_bytes()
                self.assertEqual(pe_signature_fields(unsigned)[2], (0, 0))
                _, _, (table_at, table_size) = pe_signature_fields(signed)
                # The certificate table is appended after the file, aligned to 8 bytes.
                self.assertEqual(table_at, (len(unsigned) + 7) // 8 * 8)
                self.assertEqual(signed[len(unsigned):table_at], bytes(table_at - len(unsigned)))
                self.assertEqual(table_at + table_size, len(signed))
                self.assertEqual(without_signature_fields(signed, len(unsigned)),
                                 without_signature_fields(unsigned, len(unsigned)))

    def test_packages_carry_the_signed_files(self):
        program = self.signing('Lumirek.exe')
        self.assertEqual((program / 'unsigned').read_bytes(), Path(ARGS.program).read_bytes())
        with zipfile.ZipFile(Path(ARGS.build_dir, 'dist', f'Lumirek-{self.version}-portable.zip')) as z:
            self.assertEqual(z.read('Lumirek.exe'), (program / 'signed').read_bytes())
        installer = f'Lumirek-{self.version}-setup.exe'
        self.assertEqual(Path(ARGS.build_dir, 'dist', installer).read_bytes(),
                         (self.signing(installer) / 'signed').read_bytes())

    def test_the_installer_puts_the_signed_program_and_uninstaller_in_place(self):
        wine = WinePrefix(Path(self.folder, 'prefix')).create()
        try:
            installer = self.signing(f'Lumirek-{self.version}-setup.exe') / 'signed'
            wine.run([str(installer), '/S', r'/D=C:\Lumirek'], timeout=120, check=True,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            installed = Path(wine.drive_c('Lumirek'))
            self.assertEqual((installed / 'Lumirek.exe').read_bytes(),
                             (self.signing('Lumirek.exe') / 'signed').read_bytes())
            self.assertEqual((installed / 'Uninstall.exe').read_bytes(), (self.signings[1] / 'signed').read_bytes())
        finally:
            wine.kill()

    def test_no_password_on_a_command_line_in_a_log_or_in_the_build(self):
        for signing in self.signings:
            arguments = (signing / 'arguments').read_text()
            self.assertIn('-readpass', arguments)
            self.assertNotIn(self.password, arguments)
        self.assertNotIn(self.password, self.configure_log + self.build_log)
        needle = self.password.encode()
        for path in Path(ARGS.build_dir).rglob('*'):
            if path.is_file() and not path.is_symlink():
                self.assertNotIn(needle, path.read_bytes(), path)


class SignedWithBundle(unittest.TestCase):
    """A .pfx bundle that holds the key, its password in a file, no timestamp."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix='lumirek-signing-')
        cls.password = secrets.token_hex(16)
        make_signing_material(cls.folder, cls.password)
        run(['openssl', 'pkcs12', '-export', '-in', f'{cls.folder}/cert.pem', '-inkey', f'{cls.folder}/key.pem',
             '-passin', 'env:KEY_PASSWORD', '-passout', 'env:KEY_PASSWORD', '-out', f'{cls.folder}/bundle.pfx'],
            env=dict(os.environ, KEY_PASSWORD=cls.password))
        password_file = Path(cls.folder, 'password')
        password_file.write_text(cls.password + '\n')
        build_signed_packages(cls, [f'-DLUMIREK_SIGN_CERT={cls.folder}/bundle.pfx', '-DLUMIREK_SIGN_KEY=',
                                    '-DLUMIREK_SIGN_TIMESTAMP_URL='],
                              {'LUMIREK_SIGN_PASSWORD_FILE': str(password_file)})

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_each_file_is_signed_with_the_bundle_without_a_timestamp(self):
        self.assertEqual(len(self.signings), 3)
        for signing in self.signings:
            with self.subTest((signing / 'name').read_text().strip()):
                arguments = (signing / 'arguments').read_text().split('\n')
                self.assertIn('-pkcs12', arguments)
                self.assertNotIn('-ts', arguments)
                self.assertNotIn(self.password, '\n'.join(arguments))
                verified = verify(signing / 'signed', '-CAfile', f'{self.folder}/cert.pem')
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                self.assertIn('Lumirek throwaway signer', verified.stdout)
                self.assertNotIn('Timestamp time', verified.stdout)
        self.assertNotIn(self.password, self.configure_log + self.build_log)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    parser.add_argument('--build-dir', required=True)
    parser.add_argument('--recorder', required=True)
    parser.add_argument('--program', required=True, help="the main build's Lumirek.exe")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], '-v', *rest])


if __name__ == '__main__':
    main()
