#!/usr/bin/env python3
"""Checks JSON text on standard input against the command line's JSON Schema.

usage: validate.py SCHEMA [DEFINITION]
Every non-empty line of the input is one document (JSON Lines). Without DEFINITION a line must
match the schema's root (any command's document); with it, the schema's $defs/DEFINITION.
Exit status 0 when every line matches; otherwise each mismatch is printed and the status is 1.
"""
import json
import sys

import jsonschema


def main():
    schema = json.load(open(sys.argv[1], encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    if len(sys.argv) > 2:
        schema = {**schema, "$ref": "#/$defs/" + sys.argv[2]}
        schema.pop("oneOf", None)
    validator = jsonschema.Draft202012Validator(schema, format_checker=jsonschema.FormatChecker())
    lines = [line for line in sys.stdin.read().split("\n") if line.strip()]
    if not lines:
        print("no document", file=sys.stderr)
        return 1
    failed = False
    for number, line in enumerate(lines, 1):
        try:
            document = json.loads(line)
        except ValueError as e:
            print(f"line {number}: not JSON: {e}", file=sys.stderr)
            failed = True
            continue
        for error in validator.iter_errors(document):
            print(f"line {number}: {'/'.join(map(str, error.absolute_path))}: {error.message}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
