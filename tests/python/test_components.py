"""Component files end to end: symbols on the lines of the whole file, renames and moves."""
import subprocess

import quarn

OLD_VUE = """<template>
  <button @click="save">Save</button>
</template>

<script setup lang="ts">
import { ref } from 'vue'
export function loadItems(url: string): string[] {
  return [url]
}
const count = ref(0)
</script>
"""

NEW_VUE = OLD_VUE.replace("loadItems", "loadAllItems")


def test_diff_files_reports_a_renamed_function_on_file_lines(tmp_path):
    old = tmp_path / "old" / "List.vue"
    new = tmp_path / "new" / "List.vue"
    old.parent.mkdir()
    new.parent.mkdir()
    old.write_text(OLD_VUE)
    new.write_text(NEW_VUE)
    result = quarn.diff_files(str(old), str(new))
    entities = result["files"][0]["entities"]
    renamed = [e for e in entities if e["change"] == "renamed"]
    assert [(e["name"], e["old_name"], e["line"]) for e in renamed] == [
        ("loadAllItems", "loadItems", 7)]
    assert result["summary"]["has_breaking"] is True


def test_a_function_moved_from_a_component_to_a_module(tmp_path):
    repo = tmp_path / "repo"
    repo.mkdir()
    git = ["git", "-C", str(repo), "-c", "user.name=t", "-c", "user.email=t@t"]
    subprocess.run(git[:3] + ["init", "-q"], check=True)
    (repo / "List.vue").write_text(OLD_VUE)
    subprocess.run(git + ["add", "."], check=True)
    subprocess.run(git + ["commit", "-qm", "one"], check=True)
    moved = "export function loadItems(url: string): string[] {\n  return [url]\n}\n"
    (repo / "items.ts").write_text(moved)
    (repo / "List.vue").write_text(OLD_VUE.replace(moved, ""))
    subprocess.run(git + ["add", "."], check=True)
    subprocess.run(git + ["commit", "-qm", "two"], check=True)
    result = quarn.diff_refs(str(repo), "HEAD~1", "HEAD")
    assert [(m["entity"], m["from_file"], m["to_file"]) for m in result["moves"]] == [
        ("loadItems", "List.vue", "items.ts")]
