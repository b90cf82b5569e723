"""The JSON Schema of --json (doc/json-schema.json), with a real validator:
Debian's python3-jsonschema, for the system's python3."""
import json
import os

import jsonschema

_validator = None


def validator(source_dir):
    global _validator
    if _validator is None:
        with open(os.path.join(source_dir, "doc", "json-schema.json"), encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
        _validator = jsonschema.Draft202012Validator(schema)
    return _validator


def validate(source_dir, doc, what):
    """Raises AssertionError with every error found in doc."""
    errors = sorted(validator(source_dir).iter_errors(doc), key=lambda e: list(e.path))
    if errors:
        raise AssertionError("%s does not follow the schema:\n%s" % (
            what, "\n".join("  %s: %s" % ("/".join(str(p) for p in e.path), e.message)
                            for e in errors[:20])))
