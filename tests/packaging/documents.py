#!/usr/bin/env python3
"""The README, the pages of docs/, the manual page and --help say what the program does.

Each row of CHECKS is one promise a machine can verify:
  - the manual page renders without groff warnings, also read from the sources with
    `man ./man/quendal-cfg.1` as the README shows;
  - every option and verb that --help lists is in the manual page, and the other way round;
  - every example command of the README, of each page of docs/ and of the manual page runs
    as written, in order, in a scratch directory holding the sample image, with the exit
    code it states (a trailing "# exit N", else 0) and, where the example shows output,
    that output;
  - every example command that --help (and each verb's --help) shows, and every command
    line of the README, of docs/ and of the manual page that pipes keys into the dialogue,
    runs with exit code 0: keys written for the screens of another parameter table run
    out before the last field, so a parameter added or taken away fails them until they
    are updated;
  - every parameter that --help lists from the parameter table is named in the README and
    in the manual page;
  - every link of the README and of docs/ to a file or a heading leads to one;
  - the README's dependency table names every package of tools/setup-packages;
  - the README and docs/testing.md name every fuzz target of fuzz/.

An example command is a line that starts with "$ " in a ```console block of a Markdown file
or in an .nf block of the manual page; the lines after it, up to the next "$ " line or the
end of the block, are its standard output.

Usage: documents.py BINARY SOURCE_DIR
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

BINARY, SOURCE = sys.argv[1], sys.argv[2]
README = os.path.join(SOURCE, "README.md")
DOCS = sorted(glob.glob(os.path.join(SOURCE, "docs", "*.md")))
SETUP = os.path.join(SOURCE, "tools", "setup-packages")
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


def markdown_examples(path):
    """(command, expected output lines or None) from the console blocks of a Markdown file."""
    blocks = re.findall(r"^```console\n(.*?)^```", open(path).read(), re.M | re.S)
    return [example for block in blocks for example in examples_of(block.splitlines())]


def check_page_from_sources():
    env = dict(os.environ, MANWIDTH="80")
    done = run(["man", "-P", "cat", "./man/quendal-cfg.1"], cwd=SOURCE, env=env)
    if done.returncode != 0 or not re.search(r"NAME\s+quendal-cfg\s+-\s+set the parameters", done.stdout):
        return [f"man ./man/quendal-cfg.1 in the sources exits {done.returncode}: {done.stderr.strip()!r}"]
    return []


def heading_anchor(heading):
    """The anchor a Markdown renderer gives a heading: lower case, blanks as dashes."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def check_links():
    failures = []
    for path in [README, *DOCS]:
        text = open(path).read()
        text_outside_code = re.sub(r"^```.*?^```", "", text, flags=re.M | re.S)
        for target in re.findall(r"\]\(([^)\s]+)\)", text_outside_code):
            if re.match(r"^[a-z]+:", target):
                continue
            file, _, anchor = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
            name = os.path.relpath(path, SOURCE)
            if not os.path.exists(linked):
                failures.append(f"{name} links to {target}, which does not exist")
            elif anchor:
                headings = re.findall(r"^#+ (.*)$", open(linked).read(), re.M)
                if anchor not in {heading_anchor(h) for h in headings}:
                    failures.append(f"{name} links to {target}: no such heading")
    return failures


def check_fuzz_targets():
    """Every fuzz target is named where the README and docs/testing.md list them."""
    targets = [os.path.basename(f)[:-4] for f in sorted(glob.glob(os.path.join(SOURCE, "fuzz", "fuzz_*.cpp")))]
    failures = [] if targets else ["no fuzz target found"]
    for path in (README, os.path.join(SOURCE, "docs", "testing.md")):
        text = open(path).read() if os.path.exists(path) else ""
        failures += [f"{os.path.relpath(path, SOURCE)} does not name the fuzz target {t}"
                     for t in targets if f"`{t}`" not in text]
    return failures


def check_dependency_table():
    packages = run([SETUP, "--list", "all"]).stdout.split()
    if not packages:
        return ["tools/setup-packages --list all lists nothing"]
    readme = open(README).read()
    table = readme[readme.find("## Dependencies"):]
    named = set(re.findall(r"`([^`]+)`", "\n".join(l for l in table.splitlines() if l.startswith("|"))))
    return [f"the README's dependency table does not name the package {p}" for p in packages if p not in named]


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


def run_examples(name, examples, optional=False):
    if not examples:
        return [] if optional else [f"{name} has no example command"]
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


def help_examples():
    """The example commands of --help and of each verb's: indented lines that run the program."""
    texts = [help_text()] + [help_text(v) for v in sorted(help_verbs(help_text()))]
    return [(m.group(1), None) for text in texts
            for m in re.finditer(r"^  (\S.*\bquendal-cfg\b.*)$", text, re.M)]


def piped_dialogues(lines):
    """Command lines that pipe keys into the dialogue: '... | quendal-cfg' without a verb."""
    return [(line.strip(), None) for line in lines
            if re.search(r"\|\s*quendal-cfg(\s*$|\s*[>#])", line) and not line.startswith("$ ")]


def documented_dialogues():
    lines = [unroff(l) for block in re.findall(r"^\.nf\n(.*?)^\.fi", open(PAGE).read(), re.M | re.S)
             for l in block.splitlines()]
    for path in [README, *DOCS]:
        for block in re.findall(r"^```(?:sh|console)\n(.*?)^```", open(path).read(), re.M | re.S):
            lines += block.splitlines()
    return piped_dialogues(lines)


def table_parameters():
    """The parameter names that --help lists from the parameter table (phase1 .. phase8 as both)."""
    text = help_text()
    section = text[text.find("\nParameters"):]
    names = []
    for m in re.finditer(r"^  (\w+)(?: \.\. (\w+))?  ", section, re.M):
        names += [n for n in m.groups() if n]
    return names


def check_parameters_named():
    names = table_parameters()
    if not names:
        return ["--help lists no parameters"]
    readme, page = open(README).read(), rendered_page()
    failures = []
    for name in names:
        word = re.compile(r"(?<![\w-])" + re.escape(name) + r"(?![\w-])")
        for document, text in (("the README", readme), ("the manual page", page)):
            if not word.search(text):
                failures.append(f"{document} does not name the parameter {name}")
    return failures


CHECKS = [
    ("the manual page renders cleanly", check_groff_warnings),
    ("--help and the manual page list the same options and verbs", check_options_and_verbs),
    ("the manual page reads from the sources", check_page_from_sources),
    ("the README's examples run as written", lambda: run_examples("README", markdown_examples(README))),
    *[(f"the examples of docs/{os.path.basename(d)} run as written",
       lambda d=d: run_examples(f"docs/{os.path.basename(d)}", markdown_examples(d), optional=True)) for d in DOCS],
    ("the links of the README and of docs/ lead somewhere", check_links),
    ("the README's dependency table names every package of the setup script", check_dependency_table),
    ("the README and docs/testing.md name every fuzz target", check_fuzz_targets),
    ("the manual page's examples run as written", lambda: run_examples("manual page", page_examples())),
    ("--help's examples run as written", lambda: run_examples("--help", help_examples())),
    ("the keys piped into the dialogue in the documents fit its screens",
     lambda: run_examples("the documents", documented_dialogues())),
    ("the README and the manual page name every parameter of the table", check_parameters_named),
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
