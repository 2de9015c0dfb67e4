// The CPython module `quarn`: argument conversion, error conversion, and results handed to
// Python through json.loads. The only file that includes Python.h.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>
#include <optional>
#include <string>

#include "json_index.h"

namespace {

// Converts a str argument to UTF-8 bytes. Texts keep lone surrogates as bytes (the reader then
// rejects them as invalid UTF-8); paths and refs use the file-system encoding so that a path
// Python decoded with surrogateescape maps back to its original bytes.
enum class ArgEncoding { Text, Path };

std::optional<std::string> str_argument(PyObject* object, const char* function,
                                        const char* parameter, ArgEncoding encoding) {
  if (!PyUnicode_Check(object)) {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be str, not %.200s", function, parameter,
                 object == Py_None ? "None" : Py_TYPE(object)->tp_name);
    return std::nullopt;
  }
  PyObject* bytes = encoding == ArgEncoding::Path
                        ? PyUnicode_EncodeFSDefault(object)
                        : PyUnicode_AsEncodedString(object, "utf-8", "surrogatepass");
  if (bytes == nullptr) return std::nullopt;
  std::string out(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
  Py_DECREF(bytes);
  return out;
}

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
  PyObject* json_module = PyImport_ImportModule("json");
  if (json_module == nullptr) return nullptr;
  PyObject* text = PyUnicode_DecodeUTF8(json_text.data(),
                                        static_cast<Py_ssize_t>(json_text.size()), "replace");
  PyObject* result = nullptr;
  if (text != nullptr) {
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
    return body();
  } catch (const std::bad_alloc&) {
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
  static const char* keywords[] = {"source", nullptr};
  PyObject* source_object = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:index_json", const_cast<char**>(keywords),
                                   &source_object)) {
    return nullptr;
  }
  return guarded([&]() -> PyObject* {
    std::optional<std::string> source =
        str_argument(source_object, "index_json", "source", ArgEncoding::Text);
    if (!source) return nullptr;
    std::optional<std::string> normalized = normalize_json_source(*source);
    Result<std::vector<Entity>> entities =
        parse_json_file(normalized ? *normalized : *source, "input.json");
    if (!entities) return raise_value_error(entities.error());
    return json_loads(entities_to_json(*entities));
  });
}

PyDoc_STRVAR(index_json_doc,
             "index_json(source)\n--\n\nIndex a JSON string and return entities as a list of "
             "dicts.\n\nArgs:\n    source: The JSON string to index\n\nReturns:\n    A list of "
             "entity dicts with name, kind, parent, line_start, line_end, etc.");

PyMethodDef kMethods[] = {
    {"index_json", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(index_json)),
     METH_VARARGS | METH_KEYWORDS, index_json_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "quarn",
    "quarn \xE2\x80\x94 Structural code fingerprinting and diffing",
    -1,
    kMethods,
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_quarn(void) { return PyModule_Create(&kModule); }
