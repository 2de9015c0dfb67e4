"""quarn — Structural code fingerprinting and diffing (type stubs)."""
from typing import Literal, NotRequired, TypedDict


ChangeWord = Literal["added", "removed", "modified", "renamed", "formatting_only"]


class EntityRecord(TypedDict):
    """One entity, as index_json returns it."""
    file: str
    name: str
    kind: str
    line_start: int
    line_end: int
    parent: NotRequired[str]
    sig: NotRequired[str]
    meta: NotRequired[list[str]]
    body_hash: NotRequired[str]
    sig_hash: NotRequired[str]
    struct_hash: str
    visibility: NotRequired[str]


class Meta(TypedDict):
    base_ref: str
    head_ref: str
    generated_at: str
    quarn_version: str


class OutputSummary(TypedDict):
    files_changed: int
    patterns: int
    moves: int
    added: int
    removed: int
    modified: int
    renamed: int
    formatting_only: int
    has_breaking: bool
    natural_language: str
    summary_line: NotRequired[str]


class BreakingEntry(TypedDict):
    entity: str
    kind: str
    file: str
    line: int
    reason: str


class OutputPattern(TypedDict):
    id: str
    type: Literal["rename", "body_identical"]
    entity_kind: str
    entity_name: NotRequired[str]
    file_count: int
    files: list[str]
    entities: list[str]


class MoveEntry(TypedDict):
    entity: str
    kind: str
    from_file: str
    to_file: str
    from_line: int
    to_line: int
    breaking: bool
    confidence: float


class FileSummary(TypedDict):
    added: int
    modified: int
    removed: int
    renamed: int
    formatting_only: int


# "from" is a Python keyword, so this record is declared in the functional form.
TokenChange = TypedDict("TokenChange", {
    "type": Literal["value_changed", "identifier_renamed", "param_added", "param_removed"],
    "from": str,
    "to": str,
})


class DiffLine(TypedDict):
    kind: Literal["added", "removed", "context", "separator"]
    text: str


class SnippetContext(TypedDict):
    base_snippet: str
    head_snippet: str
    language: str
    snippet_kind: Literal["signature", "diff", "full"]
    hunks: NotRequired[list[DiffLine]]


class OutputEntity(TypedDict):
    change: ChangeWord
    name: str
    kind: str
    line: int
    line_end: int
    sig_changed: NotRequired[bool]
    body_changed: NotRequired[bool]
    breaking: bool
    breaking_reason: NotRequired[str]
    pattern_ref: NotRequired[str]
    token_changes: list[TokenChange]
    old_name: NotRequired[str]
    context: NotRequired[SnippetContext]


class FileSection(TypedDict):
    file: str
    summary: FileSummary
    entities: list[OutputEntity]


class DiffOutput(TypedDict):
    """The output document that every diff function returns."""
    meta: Meta
    summary: OutputSummary
    breaking: list[BreakingEntry]
    patterns: list[OutputPattern]
    moves: list[MoveEntry]
    files: list[FileSection]


def diff_json(old: str, new: str) -> DiffOutput: ...
def diff_files(old_path: str, new_path: str) -> DiffOutput: ...
def index_json(source: str) -> list[EntityRecord]: ...
def diff_refs(repo_path: str, base_ref: str, head_ref: str) -> DiffOutput: ...
