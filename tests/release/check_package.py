"""Checks the Windows release archive: exactly the files it should hold; the
DLLs and the hosts are the built ones, each DLL passes the static DLL check
and each file carries the version resource of its machine; the examples are
the source's with Windows line ends; README.txt names what the archive holds.
Usage: check_package.py ZIP --version X.Y --examples DIR --readme FILE
       --x86-plugin DLL --x64-plugin DLL --x86-host EXE --x64-host EXE
       --check-dll SCRIPT --objdump-x86 PATH --objdump-x64 PATH"""

import argparse
import pathlib
import subprocess
import sys
import tempfile
import zipfile

import version_resource


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zip")
    for option in ("--version", "--examples", "--readme", "--x86-plugin", "--x64-plugin", "--x86-host", "--x64-host",
                   "--check-dll", "--objdump-x86", "--objdump-x64"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    failures = []

    archive = pathlib.Path(args.zip)
    if archive.name != f"Ambrelt-{args.version}-windows.zip":
        failures.append(f"the archive is named {archive.name}")
    if not archive.is_file():
        print(f"FAIL: no archive at {archive}: run cpack --preset windows")
        return 1
    with zipfile.ZipFile(archive) as package:
        contents = {info.filename: package.read(info) for info in package.infolist() if not info.is_dir()}

    examples = pathlib.Path(args.examples)
    sources = {f"examples/{path.relative_to(examples).as_posix()}": path
               for path in sorted(examples.rglob("*")) if path.is_file()}
    binaries = {"x86/Ambrelt.dll": ("i386", "dll", args.x86_plugin, args.objdump_x86),
                "x64/Ambrelt.dll": ("amd64", "dll", args.x64_plugin, args.objdump_x64),
                "x86/ambrelt-host.exe": ("i386", "app", args.x86_host, None),
                "x64/ambrelt-host.exe": ("amd64", "app", args.x64_host, None)}
    expected = set(binaries) | set(sources) | {"README.txt"}
    print("archive:", " ".join(sorted(contents)))
    for name in sorted(expected - set(contents)):
        failures.append(f"{name} is missing")
    for name in sorted(set(contents) - expected):
        failures.append(f"{name} should not be there")

    for name, source in sources.items():
        if name in contents and contents[name] != crlf(source.read_bytes()):
            failures.append(f"{name} differs from {source} (with Windows line ends)")

    readme = contents.get("README.txt", b"")
    if readme != pathlib.Path(args.readme).read_bytes():
        failures.append(f"README.txt differs from {args.readme}")
    if readme.count(b"\n") != readme.count(b"\r\n"):
        failures.append("README.txt has lines without Windows line ends")
    text = readme.decode("ascii", errors="replace")
    for mention in [f"Ambrelt {args.version}", "x86\\Ambrelt.dll", "x64\\Ambrelt.dll", "ambrelt-host probe",
                    "ambrelt-host lint", "UserMode.ini", *[pathlib.PurePosixPath(n).name for n in sources]]:
        if mention not in text:
            failures.append(f"README.txt does not mention {mention}")

    with tempfile.TemporaryDirectory() as scratch:
        for name, (machine, kind, built, objdump) in binaries.items():
            if name not in contents:
                continue
            if contents[name] != pathlib.Path(built).read_bytes():
                failures.append(f"{name} is not the built {built}")
            extracted = pathlib.Path(scratch) / name
            extracted.parent.mkdir(parents=True, exist_ok=True)
            extracted.write_bytes(contents[name])
            if objdump:
                check = subprocess.run([args.check_dll, objdump, extracted], capture_output=True, text=True)
                print(check.stdout, end="")
                if check.returncode != 0:
                    failures.append(f"{name} fails the static DLL check")
            found, info = version_resource.problems(extracted, args.version, pathlib.PurePosixPath(name).name,
                                                    kind, machine)
            print(f"{name}: version resource", {k: v for k, v in info.items() if not k.startswith("Fixed.")})
            failures += found

    for failure in failures:
        print(f"FAIL: {failure}")
    print("package: FAILED" if failures else "package: passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
