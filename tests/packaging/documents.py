#!/usr/bin/env python3
"""The README, the manual page and --help say what the program does.

Each row of CHECKS is one promise a machine can verify:
  - the manual page renders without groff warnings;
  - every option and verb that --help lists is in the manual page, and the other way round;
  - every example command of the README and of the manual page runs as written, in order,
    in a scratch directory holding the sample image, with the exit code it states
    (a trailing "# exit N", else 0) and, where the example shows output, that output.

An example command is a line that starts with "$ " in a ```console block of the README or
in an .nf block of the manual page; the lines after it, up to the next "$ " line or the end
of the block, are its standard output.

Usage: documents.py BINARY SOURCE_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

BINARY, SOURCE = sys.argv[1], sys.argv[2]
README = os.path.join(SOURCE, "README.md")
PAGE = os.path.join(SOURCE, "man", "quendal-cfg.1")
SAMPLE = os.path.join(SOURCE, "data", "QUEN-DAL.HEX")
EXAMPLE_TIMEOUT = 20


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=EXAMPLE_TIMEOUT, **kwargs)


def help_text(*verb):
    return run([BINARY, *verb, "--help"]).stdout


def rendered_page():
    env = dict(os.environ, MANWIDTH="80")
    return run(["groff", "-man", "-Tutf8", "-P-cbou", PAGE], env=env).stdout


def page_sections(text):
    """Section name -> body of the rendered manual page."""
    sections, name = {}, None
    for line in text.splitlines():
        if re.match(r"^[A-Z][A-Z ]+$", line):
            name = line.strip()
            sections[name] = []
        elif name:
            sections[name].append(line)
    return {k: "\n".join(v) for k, v in sections.items()}


OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def help_verbs(text):
    """The verbs of the help text: first words of the lines of its commands section."""
    verbs, inside = set(), False
    for line in text.splitlines():
        if re.match(r"^\S.*:\s*$", line):
            inside = re.search(r"command|verb", line, re.I) is not None
            continue
        m = re.match(r"^  (\w[\w-]*)\b", line)
        if inside and m:
            verbs.add(m.group(1))
    return verbs


def page_verbs(sections):
    """The verbs of the manual page: the terms of its COMMANDS section."""
    body = sections.get("COMMANDS", "")
    return {m.group(1) for m in re.finditer(r"^ {7}(\w[\w-]*)\b", body, re.M)}


def check_groff_warnings():
    warnings = run(["groff", "-ww", "-z", "-man", PAGE]).stderr.strip()
    return [f"groff warns: {warnings}"] if warnings else []


def check_options_and_verbs():
    top = help_text()
    verbs = help_verbs(top)
    helps = top + "".join(help_text(v) for v in sorted(verbs))
    sections = page_sections(rendered_page())
    page = "\n".join(sections.get(s, "") for s in ("SYNOPSIS", "OPTIONS", "COMMANDS"))
    failures = []
    for kind, in_help, in_page in (
        ("option", set(OPTION.findall(helps)), set(OPTION.findall(page))),
        ("verb", verbs, page_verbs(sections)),
    ):
        failures += [f"--help lists the {kind} {x}, the manual page does not" for x in sorted(in_help - in_page)]
        failures += [f"the manual page lists the {kind} {x}, --help does not" for x in sorted(in_page - in_help)]
    return failures


def readme_examples():
    """(command, expected output lines or None) from the README's console blocks."""
    blocks = re.findall(r"^```console\n(.*?)^```", open(README).read(), re.M | re.S)
    return [example for block in blocks for example in examples_of(block.splitlines())]


def unroff(line):
    for escape, text in (("\\e", "\\"), ("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\&", "")):
        line = line.replace(escape, text)
    return line


def page_examples():
    blocks = re.findall(r"^\.nf\n(.*?)^\.fi", open(PAGE).read(), re.M | re.S)
    return [example for block in blocks for example in examples_of([unroff(l) for l in block.splitlines()])]


def examples_of(lines):
    examples = []
    for line in lines:
        if line.startswith("$ "):
            examples.append([line[2:], []])
        elif examples:
            examples[-1][1].append(line)
    return [(command, output or None) for command, output in examples]


def stated_exit(command):
    m = re.search(r"#\s*exit (\d+)\s*$", command)
    return int(m.group(1)) if m else 0


def run_examples(name, examples):
    if not examples:
        return [f"{name} has no example command"]
    failures = []
    scratch = tempfile.mkdtemp(prefix="quendal-documents-")
    try:
        shutil.copy(SAMPLE, os.path.join(scratch, "QUEN-DAL.HEX"))
        env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(BINARY)) + os.pathsep + os.environ["PATH"],
                   HOME=scratch, LC_ALL="C.UTF-8")
        env.pop("NO_COLOR", None)
        for command, output in examples:
            # A session of its own: no controlling terminal, as in a script.
            done = subprocess.run(["sh", "-c", command], cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=EXAMPLE_TIMEOUT,
                                  start_new_session=True)
            if done.returncode != stated_exit(command):
                failures.append(f"{name}: `{command}` exits {done.returncode}, not {stated_exit(command)}"
                                f" (stderr: {done.stderr.strip()!r})")
            if output is not None and done.stdout.rstrip("\n").splitlines() != output:
                failures.append(f"{name}: `{command}` prints\n{done.stdout}instead of\n" + "\n".join(output))
    finally:
        shutil.rmtree(scratch)
    return failures


CHECKS = [
    ("the manual page renders cleanly", check_groff_warnings),
    ("--help and the manual page list the same options and verbs", check_options_and_verbs),
    ("the README's examples run as written", lambda: run_examples("README", readme_examples())),
    ("the manual page's examples run as written", lambda: run_examples("manual page", page_examples())),
]


def main():
    if shutil.which("groff") is None:
        print("SKIP: groff missing")
        return 77
    failed = 0
    for name, check in CHECKS:
        failures = check()
        print(("FAIL: " if failures else "ok: ") + name)
        for failure in failures:
            print("  " + failure)
        failed += bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
