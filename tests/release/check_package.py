"""Checks the Windows release archive: exactly the files it should hold; the
DLLs and the hosts are the built ones, each DLL passes the static DLL check
and each file carries the version resource of its machine; the examples are
the source's with Windows line ends; README.txt is the user guide as plain
text and names what the archive holds.
Usage: check_package.py ZIP --version X.Y --examples DIR --readme FILE
       --x86-plugin DLL --x64-plugin DLL --x86-host EXE --x64-host EXE
       --check-dll SCRIPT --objdump-x86 PATH --objdump-x64 PATH
       [--user-guide MARKDOWN]   (default: docs/user-guide.md of this source)"""

import argparse
import pathlib
import re
import subprocess
import sys
import tempfile
import zipfile

import version_resource


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def words(text):
    return re.findall(r"[A-Za-z0-9]+", text)


def guide_problems(readme, guide_path, version):
    """README.txt must be the user guide's text: the same words in the same
    order (a link keeps its text, not its target; the title gains the
    version), in ASCII for Notepad, with no markdown marker left."""
    try:
        text = readme.decode("ascii")
    except UnicodeDecodeError as error:
        return [f"README.txt is not plain ASCII: {error}"]
    problems = []
    lines = text.splitlines()
    if not lines or f"version {version}" not in lines[0]:
        problems.append(f"README.txt's first line does not name version {version}")
    for marker in ("`", "**", "]("):
        if marker in text:
            problems.append(f"README.txt still holds the markdown marker {marker}")
    if any(line.startswith("#") for line in lines):
        problems.append("README.txt still holds a markdown heading")

    guide = re.sub(r"\]\([^)]*\)", "]", pathlib.Path(guide_path).read_text(encoding="utf-8"))
    title, _, body = guide.partition("\n")
    expected = words(title) + words(f"version {version}") + words(body)
    found = words(text)
    if found != expected:
        at = next((i for i, (a, b) in enumerate(zip(found, expected)) if a != b), min(len(found), len(expected)))
        problems.append(f"README.txt is not {guide_path} as text: from word {at} it reads "
                        f"{' '.join(found[at:at + 8])!r}, the guide {' '.join(expected[at:at + 8])!r}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zip")
    for option in ("--version", "--examples", "--readme", "--x86-plugin", "--x64-plugin", "--x86-host", "--x64-host",
                   "--check-dll", "--objdump-x86", "--objdump-x64"):
        parser.add_argument(option, required=True)
    parser.add_argument("--user-guide", default=pathlib.Path(__file__).resolve().parents[2] / "docs" / "user-guide.md")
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
    failures += guide_problems(readme, args.user_guide, args.version)
    text = readme.decode("ascii", errors="replace")
    for mention in ["x86\\Ambrelt.dll", "x64\\Ambrelt.dll", "x86\\ambrelt-host.exe", "x64\\ambrelt-host.exe",
                    "ambrelt-host probe", "ambrelt-host lint", "UserMode.ini", *[pathlib.PurePosixPath(n).name for n in sources]]:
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
