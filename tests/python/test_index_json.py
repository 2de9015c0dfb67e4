"""index_json through the installed module: calling conventions, results and errors."""
import json

import pytest

import quarn

ENTITY_KEYS = ["file", "name", "kind", "line_start", "line_end", "parent", "sig", "meta",
               "body_hash", "sig_hash", "struct_hash", "visibility"]


def test_module_surface_and_docstrings():
    assert quarn.__doc__ == "quarn \u2014 Structural code fingerprinting and diffing"
    assert quarn.index_json.__text_signature__ == "(source)"
    assert quarn.index_json.__doc__.startswith("Index a JSON string and return entities")
    public = [name for name in dir(quarn) if not name.startswith("__")]
    assert set(public) <= {"diff_json", "diff_files", "index_json", "diff_refs"}


def test_entities_keep_key_order_and_leave_absent_keys_out():
    source = '{\n  "server": {\n    "port": 8080\n  },\n  "_gen": 1\n}\n'
    entities = quarn.index_json(source)
    assert [e["name"] for e in entities] == ["server", "port", "_gen"]
    server, port, gen = entities
    assert list(server) == ["file", "name", "kind", "line_start", "line_end", "sig",
                            "body_hash", "sig_hash", "struct_hash"]
    assert server["file"] == "input.json"
    assert (server["line_start"], server["line_end"]) == (2, 4)
    assert port["parent"] == "server" and port["sig"] == '"port": number'
    assert gen["meta"] == ["derived"]
    for entity in entities:
        assert [k for k in ENTITY_KEYS if k in entity] == list(entity)
        assert len(entity["struct_hash"]) == 16


def test_keyword_call_and_minified_input():
    minified = json.dumps({"name": "svc", "port": 1, "tags": ["a", "b"], "owner": {"team": "x" * 40}})
    assert len(minified) > 80
    entities = quarn.index_json(source=minified)
    assert quarn.index_json(minified) == entities
    # Pretty-printed before indexing, so members sit on their own lines.
    assert len({e["line_start"] for e in entities}) > 1


@pytest.mark.parametrize("source", ["[]", "{}", "3", '"text"'])
def test_documents_without_entities(source):
    assert quarn.index_json(source) == []


@pytest.mark.parametrize("source", ["", "{", "\ufeff{}", '{"a": "\\ud800"}', "{\"a\": 1}\x00",
                                    "[" * 100_000, '{"a": "\ud800"}'])
def test_bad_json_raises_value_error_with_the_reader_message(source):
    with pytest.raises(ValueError) as info:
        quarn.index_json(source)
    message = str(info.value)
    assert message.startswith("JSON parse error: ")
    assert len(message) > len("JSON parse error: ")


@pytest.mark.parametrize("argument", [None, b"{}", 3])
def test_non_str_argument_is_a_type_error_naming_the_parameter(argument):
    with pytest.raises(TypeError) as info:
        quarn.index_json(argument)
    assert "'source'" in str(info.value)
    if argument is None:
        assert str(info.value) == "index_json() argument 'source' must be str, not None"


def test_missing_and_extra_arguments():
    with pytest.raises(TypeError):
        quarn.index_json()
    with pytest.raises(TypeError):
        quarn.index_json("{}", "{}")
    with pytest.raises(TypeError):
        quarn.index_json(text="{}")
