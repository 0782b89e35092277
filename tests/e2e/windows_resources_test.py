#!/usr/bin/python3
"""The Windows build names itself: its version resource (what Explorer's
Properties show) and its manifest are read back from the .exe, and the
version in both, and in -version under Wine, is the one project() declares.

Debian's own Python on purpose: pefile is a Debian package."""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

try:
    import pefile
except ImportError:
    print("skipped: python3-pefile is not installed")
    sys.exit(77)

exe = os.environ["LF_BINARY"]
src = os.environ["LF_SOURCE_DIR"]
build = os.environ["LF_BUILD_DIR"]
if not os.path.isfile(exe):
    print(f"skipped: {exe} is not built")
    sys.exit(77)

failures = []


def expect(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
    declared = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", f.read(), re.M).group(1)
numbers = [int(n) for n in declared.split(".")] + [0] * (4 - len(declared.split(".")))

pe = pefile.PE(exe)
resources = {entry.id: entry for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries}
RT_VERSION, RT_MANIFEST = 16, 24
expect(RT_VERSION in resources and RT_MANIFEST in resources, f"resource types: {sorted(resources)}")

# The fixed part, which Windows compares, and the strings, which it shows.
fixed = pe.VS_FIXEDFILEINFO[0]
got = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF]
expect(got == numbers, f"file version {got}, want {numbers}")
got = [fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
       fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF]
expect(got == numbers, f"product version {got}, want {numbers}")
expect(fixed.FileType == 1, f"file type {fixed.FileType}, want an application (1)")

strings = {}
for info in pe.FileInfo[0]:
    for table in getattr(info, "StringTable", []):
        strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
want = {
    "CompanyName": "Tarvik",
    "ProductName": "LAN Finder",
    "FileDescription": "Tarvik Pylo LAN Finder",
    "FileVersion": declared,
    "ProductVersion": declared,
    "OriginalFilename": "lan-finder.exe",
}
for key, value in want.items():
    expect(strings.get(key) == value, f"{key} is {strings.get(key)!r}, want {value!r}")

# The manifest: one, with resource id 1 (the one a program's loader reads).
manifests = resources[RT_MANIFEST].directory.entries if RT_MANIFEST in resources else []
expect([m.id for m in manifests] == [1], f"manifest ids {[m.id for m in manifests]}")
if manifests:
    data = manifests[0].directory.entries[0].data.struct
    root = ET.fromstring(pe.get_data(data.OffsetToData, data.Size))
    ns = {
        "v1": "urn:schemas-microsoft-com:asm.v1",
        "v3": "urn:schemas-microsoft-com:asm.v3",
        "compat": "urn:schemas-microsoft-com:compatibility.v1",
        "ws2019": "http://schemas.microsoft.com/SMI/2019/WindowsSettings",
    }
    identity = root.find("v1:assemblyIdentity", ns)
    expect(identity is not None and identity.get("version") == ".".join(map(str, numbers)),
           f"assembly version {identity.get('version') if identity is not None else None}")
    level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", ns)
    expect(level is not None and level.get("level") == "asInvoker" and level.get("uiAccess") == "false",
           f"execution level {level.attrib if level is not None else None}")
    page = root.find("v3:application/v3:windowsSettings/ws2019:activeCodePage", ns)
    expect(page is not None and page.text == "UTF-8", f"active code page {page.text if page is not None else None}")
    systems = [s.get("Id") for s in root.findall("compat:compatibility/compat:application/compat:supportedOS", ns)]
    expect("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" in systems, f"supported systems {systems} lack Windows 10")

# And the program itself says the same under Wine, on standard output.
if subprocess.run(["which", "wine"], capture_output=True).returncode == 0:
    run = subprocess.run([os.path.join(src, "dev", "wine-run"), exe, "-version"], capture_output=True,
                         timeout=120, stdin=subprocess.DEVNULL)
    expect(run.returncode == 0 and run.stdout == f"lan-finder {declared}\n".encode() and run.stderr == b"",
           f"-version under Wine: status {run.returncode}, {run.stdout!r}, {run.stderr!r}")

print(f"{1 - bool(failures)} passed, {int(bool(failures))} failed")
sys.exit(1 if failures else 0)
