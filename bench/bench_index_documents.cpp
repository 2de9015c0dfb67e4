// Times the YAML, TOML and Markdown indexers on generated documents of 5-10 MB (or on files
// given as arguments) and the share of that time spent in the reader alone.
#include <libfyaml.h>

// With exceptions off, toml::parse returns a parse_result holding either the table or the error
// instead of throwing, so the reader timing below needs no try block.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <cstdio>
#include <string>

#include "documents/markdown_index.h"
#include "documents/toml_index.h"
#include "documents/yaml_index.h"
#include "index_bench.h"

namespace {

// Processor seconds of the best of three runs, so that other work on the machine counts less.
constexpr int kRuns = 3;

// A Kubernetes "List" of Deployments and Services: keys inside its items are not entities.
std::string manifest_list(size_t target) {
  std::string text = "apiVersion: v1\nkind: List\nmetadata:\n  resourceVersion: \"\"\nitems:\n";
  // The size is checked before each item is appended, so the text overshoots `target` by less than
  // one item. A `target` at or below the header's length yields the header alone.
  for (int n = 0; text.size() < target; ++n) {
    std::string name = "app-" + std::to_string(n);
    // Each item nests its keys under `items`, and its literal block scalar `command: |` spans two
    // lines. Replicas cycle through 1 to 5, since `n % 5 + 1` gives 1 for n=0 and 5 for n=4.
    text += "- apiVersion: apps/v1\n  kind: Deployment\n  metadata:\n    name: " + name +
            "\n    labels: {app: " + name + ", tier: backend}\n  spec:\n    replicas: " +
            std::to_string(n % 5 + 1) + "\n    template:\n      spec:\n        containers:\n" +
            "        - name: main\n          image: registry/" + name + ":1.0\n" +
            "          args: [\"--port\", \"8080\"]\n          env:\n          - name: MODE\n" +
            "            value: production\n          command: |\n            run --fast\n" +
            "            --log=info\n";
  }
  return text;
}

// The same services as one mapping of mappings, so every key is an entity.
std::string keyed_services(size_t target) {
  std::string text = "version: \"3.9\"\nservices:\n";
  for (int n = 0; text.size() < target; ++n) {
    std::string name = "svc" + std::to_string(n);
    // Anchor `&lN` and alias `*lN` carry the service number, so every anchor name is distinct and
    // each `deploy.labels` aliases its own service's labels.
    text += "  " + name + ":\n    image: registry/" + name + ":1.0\n    restart: always\n" +
            "    ports: [\"80" + std::to_string(n % 10) + ":80\"]\n    environment:\n" +
            "      MODE: production\n      RETRIES: " + std::to_string(n % 7) + "\n" +
            "    healthcheck:\n      test: [\"CMD\", \"true\"]\n      interval: 30s\n" +
            "    labels: &l" + std::to_string(n) + "\n      team: core\n" +
            "    deploy:\n      labels: *l" + std::to_string(n) + "\n";
  }
  return text;
}

std::string toml_document(size_t target) {
  std::string text = "[package]\nversion = \"0.1.0\"\nname = \"big\"\nedition = \"2021\"\n\n";
  // Every table name and bin name carries `n`. TOML rejects a table defined twice, so repeated
  // names would make the document fail to parse instead of growing.
  for (int n = 0; text.size() < target; ++n) {
    std::string name = "crate" + std::to_string(n);
    text += "[dependencies." + name + "]\nversion = \"1." + std::to_string(n % 30) +
            "\"\nfeatures = [\n  \"std\",\n  \"derive\",\n]\noptional = true\n" +
            "point = { x = " + std::to_string(n) + ", y = 2 }\ndoc = \"\"\"\nline one\nline two\n\"\"\"\n\n" +
            "[[bin]]\nname = \"" + name + "\"\npath = \"src/" + name + ".rs\"\n\n";
  }
  return text;
}

std::string markdown_document(size_t target) {
  // The document opens with a front-matter block between `---` lines. Each chapter also ends with
  // a `---` thematic break, which appears mid-document, not at the start.
  std::string text = "---\ntitle: Big\ntags:\n  a: 1\n---\n# Manual\n\n";
  for (int n = 0; text.size() < target; ++n) {
    text += "## Chapter " + std::to_string(n) + "\n\nSome text about chapter " + std::to_string(n) +
            " that runs\nover two lines.\n\n### Example\n\n```rust\nfn main() {\n    println!(\"" +
            std::to_string(n) + "\");\n}\n```\n\n| key | value |\n|-----|------:|\n| a | 1 |\n| b | 2 |\n\n" +
            "- one\n- two\n  continued\n1. three\n\n> quoted\n> text\n\n---\n\n";
  }
  return text;
}

// Pulls parser events one by one without building a document, freeing each as it goes. The loop
// ends when fy_parser_parse returns null. The event count is returned.
size_t read_yaml_events(const std::string& text) {
  fy_parse_cfg cfg{};
  cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 | FYPCF_JSON_NONE);
  fy_parser* parser = fy_parser_create(&cfg);
  fy_parser_set_string(parser, text.data(), text.size());
  size_t events = 0;
  while (fy_event* event = fy_parser_parse(parser)) {
    ++events;
    fy_parser_event_free(parser, event);
  }
  fy_parser_destroy(parser);
  return events;
}

void report(const char* name, const std::string& text, double total, double reader, size_t entities) {
  // Decimal megabytes. For example, 10,000,000 bytes indexed in 2.0 s give 10.00 MB and 5.0 MB/s.
  // A reader time of 0.5 s prints 25.0%. A reader time of 0 prints 0.0% instead of dividing.
  double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("%-22s %6.2f MB  %8zu entities  %7.3f s  %6.1f MB/s  reader %5.1f%%\n", name, mb,
              entities, total, mb / total, reader > 0 ? 100.0 * reader / total : 0.0);
}

void bench_yaml(const char* name, const std::string& text) {
  size_t entities = 0;
  // Every one of the kRuns runs overwrites `entities`, so the last run's count is reported. A
  // failing parse prints its error once per run.
  double total = index_bench::best_of(kRuns, [&] {
    Result<std::vector<Entity>> r = parse_yaml_file(text, "doc.yaml");
    entities = r ? r->size() : 0;
    if (!r) std::printf("%s: %s\n", name, r.error().c_str());
  });
  // The reader is timed in its own best-of pass over the same text, so its share is a ratio of two
  // separate minima.
  double reader = index_bench::best_of(kRuns, [&] { read_yaml_events(text); });
  report(name, text, total, reader, entities);
}

void bench_toml(const char* name, const std::string& text) {
  size_t entities = 0;
  double total = index_bench::best_of(kRuns, [&] {
    Result<std::vector<Entity>> r = parse_toml_file(text, "doc.toml");
    entities = r ? r->size() : 0;
    if (!r) std::printf("%s: %s\n", name, r.error().c_str());
  });
  double reader = index_bench::best_of(kRuns, [&] { toml::parse_result parsed = toml::parse(text); });
  report(name, text, total, reader, entities);
}

void bench_markdown(const char* name, const std::string& text) {
  size_t entities = 0;
  double total = index_bench::best_of(kRuns, [&] { entities = parse_markdown_file(text, "doc.md").size(); });
  // No reader: the line pass is the whole indexer.
  report(name, text, total, 0, entities);
}

// The length check comes first because `s.size() - suffix.size()` would wrap around for a string
// shorter than the suffix.
bool has_suffix(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Each argument is dispatched by extension: `.toml` to TOML, `.md` and `.markdown` to Markdown,
  // and everything else, `.yml` or not, to YAML. The exit status is 0 whatever the parse results.
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::string path = argv[i], text = index_bench::read_file(argv[i]);
      if (has_suffix(path, ".toml")) bench_toml(argv[i], text);
      else if (has_suffix(path, ".md") || has_suffix(path, ".markdown")) bench_markdown(argv[i], text);
      else bench_yaml(argv[i], text);
    }
    return 0;
  }
  // Generated sizes: 10 MB for both YAML shapes and Markdown, 5 MB for TOML.
  bench_yaml("yaml manifest list", manifest_list(10'000'000));
  bench_yaml("yaml keyed services", keyed_services(10'000'000));
  bench_toml("toml dependencies", toml_document(5'000'000));
  bench_markdown("markdown manual", markdown_document(10'000'000));
  return 0;
}
