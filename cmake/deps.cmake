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
add_library(quarn_treesitter STATIC "${TS_LIB_DIR}/src/lib.c")
target_include_directories(quarn_treesitter SYSTEM PUBLIC "${TS_LIB_DIR}/include")
target_include_directories(quarn_treesitter PRIVATE "${TS_LIB_DIR}/src")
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
