#!/usr/bin/python3
"""Checks every line of a file of JSON lines against a JSON Schema.

Usage: check_json_lines.py SCHEMA LINES
Prints one line per line that is not JSON or breaks the schema ("LINE: what is wrong") and exits
1 when there is any, 0 when every line holds; prints the "type" of every line it read, one per
line, after "types:" so a caller can tell which kinds it saw.
"""
import json
import sys

import jsonschema


def main():
    with open(sys.argv[1], encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)
    failures = []
    types = []
    with open(sys.argv[2], encoding="utf-8") as lines:
        for number, text in enumerate(lines, start=1):
            text = text.rstrip("\n")
            try:
                line = json.loads(text)
            except json.JSONDecodeError as error:
                failures.append(f"{number}: not JSON ({error}): {text}")
                continue
            for error in validator.iter_errors(line):
                failures.append(f"{number}: {error.message}: {text}")
            types.append(str(line.get("type")) if isinstance(line, dict) else "")
    for failure in failures:
        print(failure)
    print("types:")
    for kind in types:
        print(kind)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
