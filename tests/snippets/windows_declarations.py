"""The Windows Python and C# examples against a DLL's export table, where no
Windows Python or .NET runs (no Windows CPython or .NET under Wine here).

  windows_declarations.py python SNIPPET.py --bits N --objdump OBJDUMP --dll DLL --work DIR
  windows_declarations.py csharp SNIPPET.cs --bits N --objdump OBJDUMP --dll DLL

python: runs the script with a ctypes whose WinDLL knows only the names the
DLL exports and whose pointers have the DLL's width, so that the name it
looks up, the types it declares and how it reads the last error are checked.
csharp: the declaration the class calls at this pointer width (the compiler
has already seen the whole file) names an exported entry point.
"""
import argparse
import contextlib
import ctypes
import io
import os
import pathlib
import re
import runpy
import shutil
import subprocess
import sys
import types

DLL_NAME = "ZaVerEr3EzoRavad.dll"


def export_names(objdump, dll):
    text = subprocess.run([objdump, "-p", dll], capture_output=True, text=True, check=True).stdout
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) != 2:
        sys.exit(f"{dll}: objdump shows no export names")
    names = []
    for line in table[1].splitlines()[1:]:
        entry = re.match(r"^\s+\[\s*\d+\]\s+(\S+)\s*$", line)
        if not entry:
            break
        names.append(entry.group(1))
    return names


class FakeFunction:
    """Stands in for the DLL's function: false and ERROR_FILE_NOT_FOUND
    when a file is missing, as the DLL answers, true otherwise."""

    def __init__(self, state, real):
        self.state = state
        self.real = real
        self.argtypes = None
        self.restype = None

    def __call__(self, *arguments):
        if tuple(self.argtypes or ()) != (self.real.c_char_p, self.real.c_char_p):
            raise AssertionError(f"argtypes {self.argtypes!r}, not two c_char_p")
        if self.restype is not self.real.c_bool:
            raise AssertionError(f"restype {self.restype!r}, not c_bool (the result is one byte)")
        if len(arguments) != 2 or not all(isinstance(a, bytes) for a in arguments):
            raise AssertionError(f"called with {arguments!r}, not two byte strings")
        paths = [a.decode("utf-8") for a in arguments]
        self.state["paths"].append(paths)
        found = all(os.path.isfile(p) for p in paths)
        self.state["last_error"] = 0 if found else 2
        return found


def fake_ctypes(bits, exports, state):
    real = ctypes

    class WinDLL:
        def __init__(self, name, mode=0, handle=None, use_errno=False, use_last_error=False, winmode=None):
            if os.path.basename(name) != DLL_NAME or not os.path.isabs(name):
                # Python 3.8+ looks for a bare name in the system's folders only.
                raise OSError(f"{name!r}: not an absolute path to {DLL_NAME}")
            if not use_last_error:
                raise AssertionError("WinDLL without use_last_error=True: get_last_error() would read nothing")
            state["use_last_error"] = True

        def __getitem__(self, name):
            if name not in exports:
                raise AttributeError(f"function {name!r} not found (the {bits}-bit DLL exports {exports})")
            state["looked_up"] = name
            return FakeFunction(state, real)

        def __getattr__(self, name):
            if name.startswith("__"):
                raise AttributeError(name)
            return self[name]

    module = types.ModuleType("ctypes")
    module.__dict__.update(real.__dict__)
    module.WinDLL = WinDLL
    module.sizeof = lambda kind: bits // 8 if kind in (real.c_void_p, real.c_char_p) else real.sizeof(kind)
    module.get_last_error = lambda: state["last_error"]
    module.FormatError = lambda code: f"system text for error {code}"
    return module


def check_python(snippet, bits, exports, work):
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    (work / DLL_NAME).write_bytes(b"")
    script = work / "embed.py"
    shutil.copyfile(snippet, script)
    song = "Café 音楽.mp3"
    (work / song).write_bytes(b"\xFF\xFB\x90\x00")
    (work / "cover.png").write_bytes(b"\x89PNG\r\n\x1A\n")

    problems = []
    for case, arguments, succeeds in (("embedding", [song, "cover.png"], True),
                                      ("a missing MP3", ["missing.mp3", "cover.png"], False)):
        state = {"last_error": 0, "paths": []}
        saved = sys.argv, os.getcwd()
        sys.modules["ctypes"] = fake_ctypes(bits, exports, state)
        sys.argv = [str(script)] + arguments
        os.chdir(work)
        errors = io.StringIO()
        code = 0
        try:
            with contextlib.redirect_stderr(errors):
                runpy.run_path(str(script), run_name="__main__")
        except SystemExit as stop:
            code = stop.code if isinstance(stop.code, int) else (print(stop.code, file=errors) or 1)
        except Exception as error:  # the check's report, not a crash of the suite
            code = f"{type(error).__name__}: {error}"
        finally:
            sys.modules["ctypes"], sys.argv = ctypes, saved[0]
            os.chdir(saved[1])
        said = errors.getvalue()
        if state.get("looked_up") not in exports:
            problems.append(f"{case}: looked up {state.get('looked_up')!r}; the {bits}-bit DLL exports {exports}")
        if state["paths"] != [arguments]:
            problems.append(f"{case}: passed {state['paths']!r}, not {arguments!r} in UTF-8")
        if succeeds and code not in (0, None):
            problems.append(f"{case}: ended with {code!r}: {said!r}")
        if not succeeds and (code in (0, None) or f"{arguments[0]} is unchanged" not in said
                             or "error 2" not in said):
            problems.append(f"{case}: ended with {code!r} and said {said!r}, not the reason")
    return problems


def check_csharp(snippet, bits, exports):
    text = pathlib.Path(snippet).read_text(encoding="utf-8")
    choice = re.search(r"IntPtr\.Size\s*==\s*4\s*\?\s*(\w+)\s*\(.*?\)\s*:\s*(\w+)\s*\(", text, re.S)
    if not choice:
        return ["the class does not pick its declaration by IntPtr.Size == 4 ? A(...) : B(...)"]
    method = choice.group(1) if bits == 32 else choice.group(2)
    declaration = re.search(r"\[DllImport\(([^\]]*)\)\]\s*(?:\[[^\]]*\]\s*)*static\s+extern\s+bool\s+"
                            + re.escape(method) + r"\s*\(", text, re.S)
    if not declaration:
        return [f"no [DllImport] declaration of {method}, which a {bits}-bit process calls"]
    attribute = declaration.group(1)
    problems = []
    library = re.match(r'\s*"([^"]*)"', attribute)
    entry = re.search(r'EntryPoint\s*=\s*"([^"]*)"', attribute)
    if not library or library.group(1) != DLL_NAME:
        problems.append(f"{method}: loads {library.group(1) if library else None!r}, not {DLL_NAME}")
    if not entry or entry.group(1) not in exports:
        problems.append(f"{method}: entry point {entry.group(1) if entry else None!r}; "
                        f"the {bits}-bit DLL exports {exports}")
    if not re.search(r"SetLastError\s*=\s*true", attribute):
        problems.append(f"{method}: without SetLastError = true, GetLastWin32Error() reads nothing")
    if re.search(r"CallingConvention\.(Cdecl|ThisCall|FastCall)", attribute):
        problems.append(f"{method}: not the DLL's calling convention (stdcall on x86)")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("language", choices=("python", "csharp"))
    parser.add_argument("snippet")
    parser.add_argument("--bits", type=int, choices=(32, 64), required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--dll", required=True)
    parser.add_argument("--work", type=pathlib.Path)
    arguments = parser.parse_args()
    exports = export_names(arguments.objdump, arguments.dll)
    if arguments.language == "python":
        problems = check_python(arguments.snippet, arguments.bits, exports, arguments.work)
    else:
        problems = check_csharp(arguments.snippet, arguments.bits, exports)
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
