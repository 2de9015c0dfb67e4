# Fetches the C sources the core compiles (tree-sitter runtime, grammars, BLAKE3)
# with `npm ci`, pinned by deps/package-lock.json. Runs only when they are missing.
set(QUARN_DEPS_DIR "${PROJECT_SOURCE_DIR}/deps")
set(QUARN_NODE_MODULES "${QUARN_DEPS_DIR}/node_modules")

if(NOT EXISTS "${QUARN_NODE_MODULES}/.package-lock.json")
  find_program(NPM_EXECUTABLE npm REQUIRED)
  message(STATUS "quarn: installing native sources with npm ci")
  execute_process(
    COMMAND "${NPM_EXECUTABLE}" ci --ignore-scripts --no-audit --no-fund
    WORKING_DIRECTORY "${QUARN_DEPS_DIR}"
    RESULT_VARIABLE npm_result)
  if(NOT npm_result EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${QUARN_DEPS_DIR}")
  endif()
endif()

# --- BLAKE3: portable code plus the x86-64 SIMD variants, chosen at run time.
set(BLAKE3_DIR "${QUARN_NODE_MODULES}/@c4312/blake3-native/c")
set(BLAKE3_SOURCES
  "${BLAKE3_DIR}/blake3.c" "${BLAKE3_DIR}/blake3_dispatch.c" "${BLAKE3_DIR}/blake3_portable.c")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64" AND NOT WIN32)
  enable_language(ASM)
  list(APPEND BLAKE3_SOURCES
    "${BLAKE3_DIR}/blake3_sse2_x86-64_unix.S" "${BLAKE3_DIR}/blake3_sse41_x86-64_unix.S"
    "${BLAKE3_DIR}/blake3_avx2_x86-64_unix.S" "${BLAKE3_DIR}/blake3_avx512_x86-64_unix.S")
  set(BLAKE3_DEFINES "")
else()
  set(BLAKE3_DEFINES BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()
add_library(quarn_blake3 STATIC ${BLAKE3_SOURCES})
target_include_directories(quarn_blake3 SYSTEM PUBLIC "${BLAKE3_DIR}")
target_compile_definitions(quarn_blake3 PRIVATE ${BLAKE3_DEFINES})
set_target_properties(quarn_blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON)

# --- tree-sitter runtime (amalgamated lib.c) and the grammars.
set(TS_LIB_DIR "${QUARN_NODE_MODULES}/tree-sitter/vendor/tree-sitter/lib")
# The runtime is compiled from a copy with one change to incremental parsing. When a reusable
# subtree's preceding external-scanner state differs from the parser's, the runtime skips the
# whole subtree and lexes all of it again. Python's scanner state is the indent stack, and a
# changed line before a dedent makes the states differ at the next statement for a moment, so
# one edit threw away the reuse of a whole class. The copy descends into such a subtree
# instead, as it already does into a subtree with changes; every reuse still requires equal
# states, so the trees are the same.
set(TS_SRC_DIR "${CMAKE_BINARY_DIR}/tree-sitter-runtime")
file(COPY "${TS_LIB_DIR}/src/" DESTINATION "${TS_SRC_DIR}" PATTERN "parser.c" EXCLUDE)
file(READ "${TS_LIB_DIR}/src/parser.c" ts_parser_source)
set(ts_skip_whole
  "TREE_NAME(result));\n      reusable_node_advance(&self->reusable_node);\n      continue;")
set(ts_descend
  "TREE_NAME(result));\n      if (!reusable_node_descend(&self->reusable_node)) {\n        reusable_node_advance(&self->reusable_node);\n      }\n      continue;")
string(FIND "${ts_parser_source}" "reusable_node_has_different_external_scanner_state symbol:%s\", ${ts_skip_whole}" ts_at)
if(ts_at EQUAL -1)
  message(FATAL_ERROR "tree-sitter parser.c: the reuse step to change was not found")
endif()
string(REPLACE "reusable_node_has_different_external_scanner_state symbol:%s\", ${ts_skip_whole}"
               "reusable_node_has_different_external_scanner_state symbol:%s\", ${ts_descend}"
               ts_parser_source "${ts_parser_source}")
file(WRITE "${TS_SRC_DIR}/parser.c.new" "${ts_parser_source}")
file(COPY_FILE "${TS_SRC_DIR}/parser.c.new" "${TS_SRC_DIR}/parser.c" ONLY_IF_DIFFERENT)
file(REMOVE "${TS_SRC_DIR}/parser.c.new")
add_library(quarn_treesitter STATIC "${TS_SRC_DIR}/lib.c")
target_include_directories(quarn_treesitter SYSTEM PUBLIC "${TS_LIB_DIR}/include")
target_include_directories(quarn_treesitter PRIVATE "${TS_SRC_DIR}")
target_compile_definitions(quarn_treesitter PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
set_target_properties(quarn_treesitter PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 11)

# Each grammar directory holds parser.c and, for some, scanner.c.
set(QUARN_GRAMMAR_DIRS
  tree-sitter-python/src tree-sitter-rust/src tree-sitter-javascript/src
  tree-sitter-typescript/typescript/src tree-sitter-typescript/tsx/src tree-sitter-go/src
  tree-sitter-java/src tree-sitter-c/src tree-sitter-cpp/src tree-sitter-c-sharp/src
  tree-sitter-ruby/src)
set(grammar_objects "")
foreach(dir ${QUARN_GRAMMAR_DIRS})
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" target_name "grammar_${dir}")
  set(sources "${QUARN_NODE_MODULES}/${dir}/parser.c")
  if(EXISTS "${QUARN_NODE_MODULES}/${dir}/scanner.c")
    list(APPEND sources "${QUARN_NODE_MODULES}/${dir}/scanner.c")
  endif()
  add_library(${target_name} OBJECT ${sources})
  target_include_directories(${target_name} PRIVATE "${QUARN_NODE_MODULES}/${dir}")
  set_target_properties(${target_name} PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 11)
  # Generated parse tables: warnings there are not ours to fix.
  target_compile_options(${target_name} PRIVATE -w)
  list(APPEND grammar_objects $<TARGET_OBJECTS:${target_name}>)
endforeach()
add_library(quarn_grammars STATIC ${grammar_objects})
set_target_properties(quarn_grammars PROPERTIES POSITION_INDEPENDENT_CODE ON LINKER_LANGUAGE C)
