"""The portable zip as a user on Chinese Windows unpacks it: exactly the program, the read-me and the
licence in one folder named after the version; the Chinese name flagged as UTF-8 (else Explorer shows
it garbled); the program the one just built; the texts readable by Notepad (CR LF, the read-me in
UTF-8 with its mark).

portable_zip_test.py ZIP EXE VERSION"""
import sys
import zipfile

zip_path, exe_path, version = sys.argv[1:4]
folder = f"Zentrel-{version}/"
failures = []

with zipfile.ZipFile(zip_path) as z:
    infos = [i for i in z.infolist() if not i.filename.endswith("/")]
    names = sorted(i.filename for i in infos)
    want = sorted(folder + n for n in ("zentrel.exe", "读我.txt", "LICENSE.txt"))
    if names != want:
        failures.append(f"entries {names}, expected {want}")
    for info in infos:
        print(f"{info.filename}\t{info.file_size} bytes\tflags {info.flag_bits:#06x}")
        if not info.filename.isascii() and not info.flag_bits & 0x800:
            failures.append(f"{info.filename}: name not flagged as UTF-8")
    if folder + "zentrel.exe" in names:
        if z.read(folder + "zentrel.exe") != open(exe_path, "rb").read():
            failures.append("zentrel.exe differs from the built program")
    for name in (folder + "读我.txt", folder + "LICENSE.txt"):
        if name not in names:
            continue
        data = z.read(name)
        if data.count(b"\n") == 0 or data.count(b"\n") != data.count(b"\r\n"):
            failures.append(f"{name}: lines do not all end in CR LF")
        if name.endswith("读我.txt"):
            if not data.startswith(b"\xef\xbb\xbf"):
                failures.append(f"{name}: no UTF-8 mark")
            text = data.decode("utf-8-sig")
            for needed in (version, "撤销", r"%LOCALAPPDATA%\Morlix", "右键菜单", "LICENSE.txt"):
                if needed not in text:
                    failures.append(f"{name}: says nothing of {needed}")

import os
print(f"{zip_path}: {os.path.getsize(zip_path)} bytes")
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
