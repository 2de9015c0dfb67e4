// The CPython module `quarn`: argument conversion, error conversion, and results handed to
// Python through json.loads. The only file that includes Python.h.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>
#include <optional>
#include <string>

#include "drivers/diff.h"
#include "documents/json_index.h"
#include "output/output.h"

namespace {

// Converts a str argument to UTF-8 bytes. Texts keep lone surrogates as bytes (the reader then
// rejects them as invalid UTF-8); paths and refs use the file-system encoding so that a path
// Python decoded with surrogateescape maps back to its original bytes.
enum class ArgEncoding { Text, Path };

// On failure returns nothing with a Python exception set. The TypeError text follows CPython's own
// wording and names None explicitly.
std::optional<std::string> str_argument(PyObject* object, const char* function,
                                        const char* parameter, ArgEncoding encoding) {
  if (!PyUnicode_Check(object)) {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be str, not %.200s", function, parameter,
                 object == Py_None ? "None" : Py_TYPE(object)->tp_name);
    return std::nullopt;
  }
  PyObject* bytes = nullptr;
  if (encoding == ArgEncoding::Path) {
    // Path encoding uses the file-system encoding, which turns surrogateescape characters back
    // into their bytes.
    bytes = PyUnicode_EncodeFSDefault(object);
    // A surrogate that surrogateescape cannot map back is kept as bytes, so the call fails
    // with its own message (no such file, unknown ref) instead of a UnicodeEncodeError.
    if (bytes == nullptr && PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) PyErr_Clear();
  }
  // Text arguments arrive here with no bytes and no error; a Path whose encode failed with
  // anything other than UnicodeEncodeError keeps its error and skips this fallback.
  if (bytes == nullptr && !PyErr_Occurred()) {
    bytes = PyUnicode_AsEncodedString(object, "utf-8", "surrogatepass");
  }
  if (bytes == nullptr) return std::nullopt;
  // The explicit length keeps embedded NUL bytes.
  std::string out(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
  Py_DECREF(bytes);
  return out;
}

// Always returns nullptr so callers can return its result directly. "replace" lets a message with
// invalid UTF-8 still become a str; if decoding fails anyway, that error stays set.
PyObject* raise_value_error(const std::string& message) {
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()),
                                        "replace");
  if (text == nullptr) return nullptr;
  PyErr_SetObject(PyExc_ValueError, text);
  Py_DECREF(text);
  return nullptr;
}

// The common tail: compact JSON text -> json.loads(text).
PyObject* json_loads(const std::string& json_text) {
  // The json module is imported on every call and released below on every path after a successful
  // import.
  PyObject* json_module = PyImport_ImportModule("json");
  if (json_module == nullptr) return nullptr;
  // Invalid UTF-8 in the serialised text becomes replacement characters rather than an error.
  PyObject* text = PyUnicode_DecodeUTF8(json_text.data(),
                                        static_cast<Py_ssize_t>(json_text.size()), "replace");
  PyObject* result = nullptr;
  if (text != nullptr) {
    // The "O" format passes the str as the single argument; the result is a new reference, or null
    // with the exception from loads set.
    result = PyObject_CallMethod(json_module, "loads", "O", text);
    Py_DECREF(text);
  }
  Py_DECREF(json_module);
  return result;
}

// Runs a function body so that no C++ exception ever reaches the interpreter.
template <typename Body>
PyObject* guarded(Body body) {
  try {
    // Python errors are reported by returning nullptr with an exception set; only C++ exceptions
    // are caught here.
    return body();
  } catch (const std::bad_alloc&) {
    // bad_alloc becomes MemoryError; other standard exceptions become SystemError carrying what(),
    // and anything else a bare SystemError.
    return PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_Format(PyExc_SystemError, "quarn internal error: %s", error.what());
    return nullptr;
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "quarn internal error");
    return nullptr;
  }
}

PyObject* index_json(PyObject*, PyObject* args, PyObject* kwargs) {
  // Lets each argument be passed by position or by keyword.
  static const char* keywords[] = {"source", nullptr};
  PyObject* source_object = nullptr;
  // "O" accepts any object so str_argument raises its own TypeError, including for None.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:index_json", const_cast<char**>(keywords),
                                   &source_object)) {
    return nullptr;
  }
  return guarded([&]() -> PyObject* {
    std::optional<std::string> source =
        str_argument(source_object, "index_json", "source", ArgEncoding::Text);
    if (!source) return nullptr;
    // When normalisation gives nothing, the source is indexed as given.
    std::optional<std::string> normalized = normalize_json_source(*source);
    Result<JsonEntityList> entities =
        index_json_entities(normalized ? *normalized : *source, "input.json");
    if (!entities) return raise_value_error(entities.error());
    return json_loads(json_entities_to_json(*entities));
  });
}

// The three diff functions share their tail: build the document, serialise it, json.loads.
PyObject* diff_result_to_python(const Result<DiffResult>& result) {
  // A failed diff becomes a ValueError carrying the error text.
  if (!result) return raise_value_error(result.error());
  DiffOutput output = DiffOutput::from_result(*result, kWithContext, kContextLines);
  return json_loads(diff_output_to_json(output));
}

// Turns verbose output off and keeps the source texts in the result.
DiffOptions module_diff_options() {
  DiffOptions options;
  options.verbose = false;
  options.keep_sources = true;
  return options;
}

PyObject* diff_json(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"old", "new", nullptr};
  PyObject *old_object = nullptr, *new_object = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:diff_json", const_cast<char**>(keywords),
                                   &old_object, &new_object)) {
    return nullptr;
  }
  return guarded([&]() -> PyObject* {
    // Arguments are converted in order; a failed conversion returns before the next one is tried.
    std::optional<std::string> old_text = str_argument(old_object, "diff_json", "old", ArgEncoding::Text);
    if (!old_text) return nullptr;
    std::optional<std::string> new_text = str_argument(new_object, "diff_json", "new", ArgEncoding::Text);
    if (!new_text) return nullptr;
    // The converted texts are moved into compute_json_diff, as they are not used afterwards.
    return diff_result_to_python(compute_json_diff(std::move(*old_text), std::move(*new_text)));
  });
}

PyObject* diff_files(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"old_path", "new_path", nullptr};
  PyObject *old_object = nullptr, *new_object = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:diff_files", const_cast<char**>(keywords),
                                   &old_object, &new_object)) {
    return nullptr;
  }
  return guarded([&]() -> PyObject* {
    std::optional<std::string> old_path =
        str_argument(old_object, "diff_files", "old_path", ArgEncoding::Path);
    if (!old_path) return nullptr;
    std::optional<std::string> new_path =
        str_argument(new_object, "diff_files", "new_path", ArgEncoding::Path);
    if (!new_path) return nullptr;
    return diff_result_to_python(compute_file_diff(*old_path, *new_path, module_diff_options()));
  });
}

PyObject* diff_refs(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"repo_path", "base_ref", "head_ref", nullptr};
  PyObject *repo_object = nullptr, *base_object = nullptr, *head_object = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO:diff_refs", const_cast<char**>(keywords),
                                   &repo_object, &base_object, &head_object)) {
    return nullptr;
  }
  return guarded([&]() -> PyObject* {
    std::optional<std::string> repo = str_argument(repo_object, "diff_refs", "repo_path", ArgEncoding::Path);
    if (!repo) return nullptr;
    // Refs are converted like paths, so a ref Python decoded with surrogateescape keeps its
    // original bytes.
    std::optional<std::string> base = str_argument(base_object, "diff_refs", "base_ref", ArgEncoding::Path);
    if (!base) return nullptr;
    std::optional<std::string> head = str_argument(head_object, "diff_refs", "head_ref", ArgEncoding::Path);
    if (!head) return nullptr;
    return diff_result_to_python(compute_diff(*repo, *base, *head, module_diff_options()));
  });
}

// A first line "name(args)" followed by "--" and a blank line is the CPython convention from which
// the function's text signature is taken.
PyDoc_STRVAR(diff_json_doc,
             "diff_json(old, new)\n--\n\nDiff two JSON strings and return a structured result as a "
             "Python dict.\n\nArgs:\n    old: The old JSON string\n    new: The new JSON string\n\n"
             "Returns:\n    A dict with the diff result (same structure as `quarn diff --json`)");

PyDoc_STRVAR(diff_files_doc,
             "diff_files(old_path, new_path)\n--\n\nDiff two files and return a structured result "
             "as a Python dict.\n\nArgs:\n    old_path: Path to the old file\n    new_path: Path "
             "to the new file\n\nReturns:\n    A dict with the diff result (same structure as "
             "`quarn diff --json`)");

PyDoc_STRVAR(index_json_doc,
             "index_json(source)\n--\n\nIndex a JSON string and return entities as a list of "
             "dicts.\n\nArgs:\n    source: The JSON string to index\n\nReturns:\n    A list of "
             "entity dicts with name, kind, parent, line_start, line_end, etc.");

PyDoc_STRVAR(diff_refs_doc,
             "diff_refs(repo_path, base_ref, head_ref)\n--\n\nDiff two files using git refs and "
             "return a structured result.\n\nArgs:\n    repo_path: Path to the git repository "
             "root\n    base_ref: Base git ref (e.g., \"HEAD~1\", \"main\")\n    head_ref: Head "
             "git ref (e.g., \"HEAD\", \"feature-branch\")\n\nReturns:\n    A dict with the diff "
             "result");

// Casts a three-argument keyword function to PyCFunction through void(*)(void); METH_KEYWORDS in
// the table makes CPython call it with the kwargs argument.
template <PyObject* (*Function)(PyObject*, PyObject*, PyObject*)>
PyCFunction as_method() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(Function));
}

// The all-null entry ends the table; CPython stops reading methods there.
PyMethodDef kMethods[] = {
    {"diff_json", as_method<diff_json>(), METH_VARARGS | METH_KEYWORDS, diff_json_doc},
    {"diff_files", as_method<diff_files>(), METH_VARARGS | METH_KEYWORDS, diff_files_doc},
    {"index_json", as_method<index_json>(), METH_VARARGS | METH_KEYWORDS, index_json_doc},
    {"diff_refs", as_method<diff_refs>(), METH_VARARGS | METH_KEYWORDS, diff_refs_doc},
    {nullptr, nullptr, 0, nullptr},
};

// A size of -1 means the module keeps no per-module state.
PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "quarn",
    "quarn \xE2\x80\x94 Structural code fingerprinting and diffing",
    -1,
    kMethods,
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

// CPython finds this entry point by the module name, so it must stay PyInit_ followed by "quarn".
PyMODINIT_FUNC PyInit_quarn(void) { return PyModule_Create(&kModule); }
