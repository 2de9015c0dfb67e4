// The entity record's JSON form with every optional field present.
#include <gtest/gtest.h>

#include "index/entity.h"

namespace {

// struct_hash is the one fingerprint always present, yet it keeps its place between sig_hash
// and visibility.
TEST(EntityJson, AllFieldsInDeclarationOrder) {
  Entity e;
  e.file = "src/app.py";
  e.name = "Worker.run";
  e.kind = "method";
  e.line_start = 3;
  e.line_end = 5;
  e.parent = "Worker";
  e.sig = "def run(self):";
  e.meta = std::vector<std::string>{"property", "cached"};
  e.body_hash = "b";
  e.sig_hash = "s";
  e.struct_hash = "h";
  e.visibility = "public";
  EXPECT_EQ(entities_to_json({e}),
            "[{\"file\":\"src/app.py\",\"name\":\"Worker.run\",\"kind\":\"method\","
            "\"line_start\":3,\"line_end\":5,\"parent\":\"Worker\",\"sig\":\"def run(self):\","
            "\"meta\":[\"property\",\"cached\"],\"body_hash\":\"b\",\"sig_hash\":\"s\","
            "\"struct_hash\":\"h\",\"visibility\":\"public\"}]");
  EXPECT_EQ(entities_to_json({}), "[]");
}

}  // namespace
