#!/usr/bin/python3
"""Each module's security facts as ornavue-cli --batch writes them, held to
pefile's reading of the same files: the cross-built fixtures and Wine's PE
modules of both widths.

    tests/security_pefile_test.py BUILD-DIR

Exit 0 when every value agrees, 1 when one does not, 77 (skipped) without
pefile (Debian's python3-pefile) or without any file to read.
"""
import glob
import json
import os
import struct
import subprocess
import sys

try:
    import pefile
except ImportError:
    print("skipped: pefile (python3-pefile) is not installed")
    sys.exit(77)

DEBUG, TLS, LOAD_CONFIG, COM = 6, 9, 10, 14
MITIGATIONS = ["aslr", "high_entropy_va", "dep", "cfg", "safe_seh", "force_integrity",
               "no_seh", "cet", "relocations", "appcontainer"]
SUBSYSTEMS = {1: "native", 2: "windows_gui", 3: "windows_cui", 5: "os2_cui", 7: "posix_cui",
              8: "native_windows", 9: "windows_ce_gui", 10: "efi_application",
              11: "efi_boot_service_driver", 12: "efi_runtime_driver", 13: "efi_rom",
              14: "xbox", 16: "windows_boot_application"}


def directory(pe, index):
    dirs = pe.OPTIONAL_HEADER.DATA_DIRECTORY
    return dirs[index] if index < len(dirs) else None


def present(d):
    return d is not None and d.VirtualAddress != 0 and d.Size != 0


def expected(path):
    """The facts as pefile reads them, in the keys ornavue-cli writes."""
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_TLS"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR"],
    ])
    opt = pe.OPTIONAL_HEADER
    is64 = opt.Magic == 0x20B
    dc = opt.DllCharacteristics
    relocations = present(directory(pe, 5)) and not (pe.FILE_HEADER.Characteristics & 1)
    aslr = bool(dc & 0x40) and relocations

    guard_flags = seh_table = None
    if hasattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG"):
        config = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct
        guard_flags = getattr(config, "GuardFlags", None)
        if hasattr(config, "SEHandlerCount"):
            seh_table = config.SEHandlerTable != 0 and config.SEHandlerCount != 0

    pdb = None
    ex_dll = None
    for entry in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
        kind = entry.struct.Type
        if kind == 2 and pdb is None and entry.entry is not None:
            name = getattr(entry.entry, "PdbFileName", None)
            if name is not None:
                pdb = name.split(b"\0", 1)[0][:1024]
        elif kind == 20 and ex_dll is None:
            at = entry.struct.PointerToRawData
            raw = pe.__data__[at:at + 4]
            if len(raw) == 4:
                ex_dll = struct.unpack("<I", raw)[0]

    callbacks = 0
    if hasattr(pe, "DIRECTORY_ENTRY_TLS") and pe.DIRECTORY_ENTRY_TLS.struct.AddressOfCallBacks:
        rva = pe.DIRECTORY_ENTRY_TLS.struct.AddressOfCallBacks - opt.ImageBase
        width = 8 if is64 else 4
        while callbacks < 4096:
            value = pe.get_qword_at_rva(rva) if is64 else pe.get_dword_at_rva(rva)
            if not value:
                break
            callbacks += 1
            rva += width

    size = len(pe.__data__)
    end = min(opt.SizeOfHeaders, size)
    for s in pe.sections:
        if s.SizeOfRawData:
            end = max(end, s.PointerToRawData + s.SizeOfRawData)
    end = min(end, size)
    certificates = directory(pe, 4)
    if present(certificates) and certificates.VirtualAddress >= end and \
            certificates.VirtualAddress + certificates.Size <= size:
        end = certificates.VirtualAddress + certificates.Size

    security = {
        "aslr": aslr,
        "high_entropy_va": (aslr and bool(dc & 0x20)) if is64 else None,
        "dep": bool(dc & 0x100),
        "cfg": bool(dc & 0x4000) and guard_flags is not None and bool(guard_flags & 0x100),
        "safe_seh": None if is64 else bool(seh_table),
        "force_integrity": bool(dc & 0x80),
        "no_seh": bool(dc & 0x400),
        "cet": ex_dll is not None and bool(ex_dll & 1),
        "relocations": relocations,
        "appcontainer": bool(dc & 0x1000),
    }
    facts = {
        "subsystem": SUBSYSTEMS.get(opt.Subsystem, opt.Subsystem),
        "subsystem_version": "%d.%d" % (opt.MajorSubsystemVersion, opt.MinorSubsystemVersion),
        "pdb": pdb,
        "tls_callbacks": callbacks,
        "overlay": size - end,
    }
    # pefile parses no CLR header: its Flags are the dword 16 bytes in.
    clr = directory(pe, COM)
    if present(clr):
        flags = pe.get_dword_at_rva(clr.VirtualAddress + 16)
        if flags is not None:
            facts["strong_name"] = bool(flags & 8)
    # Without a certificate table, pefile's own idea of where the overlay
    # starts must give the same size.
    if not present(certificates):
        start = pe.get_overlay_data_start_offset()
        facts["overlay (pefile's start)"] = size - start if start is not None else 0
    return security, facts


def written(record, path):
    """The opened module's object of a --batch line."""
    for module in record.get("modules", {}).values():
        if module.get("path") == path:
            return module
    return None


def main():
    build = os.path.abspath(sys.argv[1])
    cli = os.path.join(build, "cli", "ornavue-cli")
    files = sorted(p for p in glob.glob(os.path.join(build, "fixtures", "**", "*"), recursive=True)
                   if p.lower().endswith((".exe", ".dll")) and os.path.isfile(p))
    for folder in ["/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
                   "/usr/lib/x86_64-linux-gnu/wine/i386-windows",
                   "/usr/lib/i386-linux-gnu/wine/i386-windows"]:
        files += sorted(glob.glob(os.path.join(folder, "*.dll")))
    # Only PE images: pefile refuses what ornavue-cli refuses too.
    images = []
    for path in files:
        try:
            images.append((path, expected(path)))
        except pefile.PEFormatError:
            pass
    if not images:
        print("skipped: no PE image to read")
        return 77
    run = subprocess.run([cli, "--batch", "-"], input="".join(p + "\n" for p, _ in images),
                         capture_output=True, text=True, check=False)
    lines = run.stdout.splitlines()
    if len(lines) != len(images):
        print("FAIL %d lines for %d files: %s" % (len(lines), len(images), run.stderr[:400]))
        return 1
    values = agreed = failures = 0
    for (path, (security, facts)), line in zip(images, lines):
        module = written(json.loads(line), path)
        if module is None or "security" not in module:
            print("FAIL %s: no module object with \"security\"" % path)
            failures += 1
            continue
        got_security = module["security"]
        pairs = [("security." + k, got_security.get(k, "absent"), v) for k, v in security.items()]
        got_pdb = module.get("pdb", "absent")
        if "pdb_hex" in module:
            got_pdb = bytes.fromhex(module["pdb_hex"])
        elif isinstance(got_pdb, str):
            got_pdb = got_pdb.encode()
        for key, value in facts.items():
            got = got_pdb if key == "pdb" else module.get(key.split(" ")[0], "absent")
            pairs.append((key, got, value))
        if "strong_name" not in facts and "strong_name" in module:
            pairs.append(("strong_name", module["strong_name"], "absent"))
        for key, got, want in pairs:
            values += 1
            if got == want:
                agreed += 1
            else:
                failures += 1
                if failures <= 20:
                    print("FAIL %s: %s is %r, pefile reads %r" % (path, key, got, want))
    seen = {}
    for _, (security, facts) in images:
        for k, v in security.items():
            if v:
                seen[k] = seen.get(k, 0) + 1
        for k in ("pdb", "tls_callbacks", "overlay", "strong_name"):
            if facts.get(k):
                seen[k] = seen.get(k, 0) + 1
    print("%d files, %d values: %d agree with pefile, %d do not" %
          (len(images), values, agreed, values - agreed))
    print("files where each holds: " + ", ".join("%s %d" % kv for kv in sorted(seen.items())))
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
